// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "protocol/packet.h"

// Collects one framed command from bytes arriving in any chunking and checks it with
// check_packet (start mark 0xAA55), refusing a bad header before its text arrives.
class CommandReader {
  public:
    enum class Status { NeedMore, Complete, Malformed };

    // Takes bytes from `data`; `consumed` says how many belonged to the command (the rest
    // may be firmware data that followed it).
    Status feed(const char* data, size_t n, size_t& consumed);

    Status status() const { return status_; }
    bool started() const { return !buffer_.empty(); }
    // The JSON text once Complete; why it was refused once Malformed.
    const std::string& json() const { return json_; }
    const std::string& error() const { return error_; }

  private:
    Status refuse(const char* why);

    Status status_ = Status::NeedMore;
    std::string buffer_;
    std::string json_;
    std::string error_;
};

// Counts and sums the raw firmware bytes that follow an accepted announcement.
class FirmwareReceiver {
  public:
    explicit FirmwareReceiver(uint32_t expected = 0) : expected_(expected) {}
    // Takes at most what is still expected; returns how many bytes it took.
    size_t take(const char* data, size_t n);
    bool done() const { return received_ == expected_; }
    uint32_t sum() const { return sum_; }
    uint32_t received() const { return received_; }
    uint32_t expected() const { return expected_; }

  private:
    uint32_t expected_;
    uint32_t received_ = 0;
    uint32_t sum_ = 0;
};
