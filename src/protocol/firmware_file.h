// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "protocol/device_session.h"

// What a firmware file is announced as: its name (without the folder, as the file system
// has it), its size and its byte sum (the `crc` of set_update).
struct FirmwareInfo {
    std::string path;
    std::string name;
    int64_t size = 0;
    int32_t crc = 0;
};

// The block buffer a file is read through, made on first use and not zeroed. The passes
// over one file share it, so the send pass touches no fresh memory (a first touch of each
// page costs a page fault).
class FirmwareBlock {
  public:
    static constexpr size_t kSize = size_t{1} << 20;
    uint8_t* data();

  private:
    std::unique_ptr<uint8_t[]> bytes_;
};

// Reads `path` once through `block` for `info`: a regular file of at most 2^31-1 bytes.
// False with `error` saying why in words for the user ("cannot open /x.bin: No such file
// or directory", "/tmp is not a regular file").
bool read_firmware_info(const std::string& path, FirmwareInfo& info, std::string& error,
                        FirmwareBlock& block);
bool read_firmware_info(const std::string& path, FirmwareInfo& info, std::string& error);

// The send pass over a file whose figures were taken before: hands the file out a block at
// a time from one buffer, sums what it hands out, and refuses to hand out the last block
// when the file no longer has the announced size and byte sum. So the bytes that reach
// the device are exactly the bytes announced, or the transfer ends short of its end.
class FirmwareReader : public FirmwareSource {
  public:
    static constexpr size_t kBlockSize = FirmwareBlock::kSize;

    // Reads through `block` when given (the buffer the figures were taken with), else
    // through its own.
    explicit FirmwareReader(const FirmwareInfo& info, FirmwareBlock* block = nullptr);
    ~FirmwareReader() override;
    FirmwareReader(const FirmwareReader&) = delete;
    FirmwareReader& operator=(const FirmwareReader&) = delete;

    // Opens the file; false with `error` in words for the user.
    bool open(std::string& error);

    int64_t size() const override { return info_.size; }
    bool next(const uint8_t*& data, size_t& n) override;
    // Why next() failed: the file could not be read, or it is not the file announced.
    const std::string& error() const { return error_; }
    // next() failed because the file changed since its figures were taken.
    bool changed() const { return changed_; }

  private:
    bool fail(const std::string& why, bool changed);

    FirmwareInfo info_;
    int fd_ = -1;
    FirmwareBlock ownBlock_;
    uint8_t* buf_ = nullptr;
    int64_t handedOut_ = 0;
    uint32_t sum_ = 0;
    std::string error_;
    bool changed_ = false;
};

// Byte sum of `n` bytes, wrapping modulo 2^32: get_crc for buffers of any size.
uint32_t byte_sum(const uint8_t* p, size_t n);
