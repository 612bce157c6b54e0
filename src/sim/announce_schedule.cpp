// SPDX-License-Identifier: Apache-2.0
#include "announce_schedule.h"

AnnounceSchedule::AnnounceSchedule(size_t count, double periodSeconds)
    : count_(count),
      periodMs_((periodSeconds > 0 ? periodSeconds : 1.0) * 1000.0),
      repeat_(periodSeconds > 0) {}

void AnnounceSchedule::start(double nowMs) {
    roundStart_ = nowMs;
    cursor_ = 0;
}

double AnnounceSchedule::take(double nowMs, std::vector<size_t>& due) {
    if (count_ == 0) return -1;
    const double step = periodMs_ / static_cast<double>(count_);
    while (true) {
        while (cursor_ < count_ && roundStart_ + static_cast<double>(cursor_) * step <= nowMs) {
            due.push_back(cursor_++);
        }
        if (cursor_ < count_) break;
        if (!repeat_) return -1;
        roundStart_ += periodMs_;
        cursor_ = 0;
        if (roundStart_ + periodMs_ < nowMs) roundStart_ = nowMs;  // fell far behind
        if (roundStart_ > nowMs) break;
    }
    return roundStart_ + static_cast<double>(cursor_) * step;
}
