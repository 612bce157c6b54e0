// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <chrono>
#include <string>

#include "protocol/firmware_file.h"
#include "protocol/firmware_operation.h"

// One device's part of a rollout: the file read once (`info`) under `deviceName` (8-bit
// text), the version before required, then the wait of up to `waitSeconds` for another.
inline FirmwareOptions rollout_options(const FirmwareInfo& info, const std::string& deviceName,
                                       Way way, int waitSeconds) {
    FirmwareOptions options;
    options.way = way;
    options.path = info.path;
    options.deviceName = deviceName;
    options.before = VersionBefore::Require;
    options.waitForVersion = true;
    options.waitLimit = std::chrono::seconds(waitSeconds);
    return options;
}
