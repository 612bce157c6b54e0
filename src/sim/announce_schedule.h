// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <vector>

// When each of `count` devices announces itself: device k of a round is due at
// roundStart + k * period / count, so that many devices spread their datagrams evenly over
// each period instead of sending them in one burst. A period of 0 means one round only
// (at start-up). Times are milliseconds on any steady clock.
class AnnounceSchedule {
  public:
    AnnounceSchedule(size_t count, double periodSeconds);

    // The first round begins at `nowMs`.
    void start(double nowMs);
    // Appends to `due` the devices whose turn has come by `nowMs`, in order, and returns
    // when the next one is due; negative when none is (the one round is over). A schedule
    // that fell a whole period behind starts a fresh round rather than catch up.
    double take(double nowMs, std::vector<size_t>& due);

  private:
    size_t count_;
    double periodMs_;
    bool repeat_;
    double roundStart_ = 0;
    size_t cursor_ = 0;  // the next device of the round
};
