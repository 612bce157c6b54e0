// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <poll.h>

#include <cerrno>
#include <chrono>

// Bounded waits on a file descriptor, shared by the links that talk to devices.
namespace pollwait {

using Clock = std::chrono::steady_clock;

inline int remainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for `events` until the deadline, through signals; 0 on time-out, otherwise poll's
// revents (POLLERR when poll itself failed).
inline short waitFor(int fd, short events, Clock::time_point deadline) {
    while (true) {
        pollfd p{fd, events, 0};
        const int r = poll(&p, 1, remainingMs(deadline));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return POLLERR;
        return r == 0 ? 0 : p.revents;
    }
}

}  // namespace pollwait
