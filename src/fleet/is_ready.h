// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>

// The connection state `isready`. Pages, "Refresh" and the command buttons act only on
// DeviceChosen.
enum class IsReady : int32_t {
    NeverConnected = 0,  // before the first connection flow
    DeviceChosen = 1,    // a device has been chosen
    FlowRunning = 7,     // the connection flow's dialogs are under way
};
