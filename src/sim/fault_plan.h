// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fault_mode.h"

// What a connection does once its reply is out.
enum class AfterReply {
    Finish,           // shut the write side and let the client close first
    Close,            // close at once
    Hold,             // keep the connection open, silent
    ReceiveFirmware,  // take the firmware bytes that follow
    Reboot,           // close and reboot the device
};

// How the fault modes' delays are set (ondra-sim's --slow-ms and --split-ms).
struct FaultTiming {
    int slowMs = 1500;
    int splitMs = 300;
};

// The bytes of one reply as they go out: each piece after its delay from the moment the
// reply is ready, and what follows them.
struct ReplyPlan {
    struct Piece {
        std::string bytes;
        int64_t delayMs = 0;
    };
    std::vector<Piece> pieces;
    AfterReply after = AfterReply::Finish;
};

// The reply text `reply` framed and bent by `mode`: sent whole, late, in two pieces, with
// a header that announces 16 bytes more than follow, replaced by text that is not JSON,
// or not at all (silent holds the connection, close drops it). A reboot stays a reboot
// whatever the mode, so that a device can always be restarted.
ReplyPlan plan_reply(FaultMode mode, const FaultTiming& timing, const std::string& reply,
                     AfterReply after);
