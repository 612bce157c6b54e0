// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <atomic>

// While it lives, SIGINT and SIGTERM no longer end the process: the first of them sets
// flag() (from the handler: a lock-free atomic store, nothing else), which a long job
// watches to stop at its next step. The same signal again ends the process as before, for
// a job that does not get to look.
class StopSignals {
  public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    const std::atomic<bool>& flag() const;
    // The signal that came, or 0.
    int caught() const;
    // The shell's status for a process ended by that signal: 128 + its number.
    int exitStatus() const { return 128 + caught(); }
};
