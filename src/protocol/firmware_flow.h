// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <string>

#include "protocol/device_session.h"
#include "protocol/device_reply.h"

// A firmware file as read once: the bytes that are announced (size, byte sum) are the
// bytes that are sent.
struct FirmwareImage {
    std::string name;   // the file's name without its folder, as the file system has it
    std::string bytes;  // the whole contents
    int32_t crc = 0;    // byte sum of `bytes`

    int32_t size() const { return static_cast<int32_t>(bytes.size()); }
};

// Reads `path` into `image`: a regular file of at most 2^31-1 bytes. False with `error`
// saying why in words for the user ("cannot open /x.bin: No such file or directory",
// "/tmp is not a regular file").
bool load_firmware(const std::string& path, FirmwareImage& image, std::string& error);

enum class UpdateResult {
    Done,              // the device accepted the file and reports success
    NotSupported,      // the way cannot carry firmware (MQTT); nothing sent
    LinkNotOpened,     // the link could not be opened; nothing sent
    AnnounceRefused,   // the device refused the announcement; no data sent
    AnnounceNoAnswer,  // no answer, or none that says yes or no; no data sent
    TransferFailed,    // the link failed while the data went out
    FinalRefused,      // the device reports that the update failed
    FinalNoAnswer,     // no final answer that says yes or no
};

struct UpdateOutcome {
    UpdateResult result = UpdateResult::Done;
    std::string reason;         // the link's words, or what went wrong
    std::string announceReply;  // the answer to the announcement, as it came
    std::string finalReply;     // the answer after the data, as it came
    UpdateVerdict announceVerdict = UpdateVerdict::NoAnswer;

    bool ok() const { return result == UpdateResult::Done; }
    bool dataSent() const {
        return result == UpdateResult::Done || result == UpdateResult::TransferFailed ||
               result == UpdateResult::FinalRefused || result == UpdateResult::FinalNoAnswer;
    }
};

// The whole update: announce `image` under `deviceName` (8-bit text in the session's code
// page), judge the answer, send the bytes with `progress` when accepted, judge the final
// reply. Exactly image.size() bytes go out, or the result says they did not.
UpdateOutcome run_firmware_update(DeviceSession& session, int32_t way, const FirmwareImage& image,
                                  const std::string& deviceName, const ProgressFn& progress = {});
