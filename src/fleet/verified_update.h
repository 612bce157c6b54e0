// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <string>

#include "protocol/firmware_flow.h"

// One device's part of a rollout: the software version it reports first, the firmware
// flow, then the version check (the device answers again, with another version).
struct VerifiedUpdate {
    UpdateOutcome update;
    std::string versionBefore;
    std::string versionAfter;
    bool ok = false;
    std::string reason;  // why not ok, in words for the user
};

// How long the device may take to come back with its new version.
constexpr int kVerifyWaitMs = 120000;

VerifiedUpdate verified_update(DeviceSession& session, int32_t way, const FirmwareImage& image,
                               const std::string& deviceName, int verifyWaitMs = kVerifyWaitMs);

// The software version in a get_system_info reply (8-bit text in `codePage`); false when
// the reply is no JSON object with "software".
bool software_version(const std::string& reply, const CodePage& codePage, std::string& version);
