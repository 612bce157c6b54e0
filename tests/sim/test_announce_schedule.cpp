// SPDX-License-Identifier: Apache-2.0
// The announcement schedule: devices spread evenly over each period.

#include <gtest/gtest.h>

#include "sim/announce_schedule.h"

namespace {

struct Step {
    double now;
    std::vector<size_t> due;
    double next;  // negative: no more
};

void run(size_t count, double periodSeconds, double start, const std::vector<Step>& steps) {
    AnnounceSchedule schedule(count, periodSeconds);
    schedule.start(start);
    for (const auto& s : steps) {
        std::vector<size_t> due;
        const double next = schedule.take(s.now, due);
        EXPECT_EQ(due, s.due) << count << " devices, at " << s.now << " ms";
        EXPECT_DOUBLE_EQ(next, s.next) << count << " devices, at " << s.now << " ms";
    }
}

}  // namespace

TEST(AnnounceSchedule, FourDevicesShareEachSecond) {
    run(4, 1.0, 0,
        {
            {0, {0}, 250},
            {249, {}, 250},
            {600, {1, 2}, 750},
            {1000, {3, 0}, 1250},  // the second round begins at 1000
            // Far behind: the round is finished, then a fresh one starts now.
            {10000, {1, 2, 3, 0}, 10250},
        });
}

TEST(AnnounceSchedule, PeriodZeroIsOneRoundOnly) {
    run(3, 0, 100,
        {
            {100, {0}, 100 + 1000.0 / 3},
            {5000, {1, 2}, -1},
            {9000, {}, -1},
        });
}

TEST(AnnounceSchedule, NoDevicesNothingDue) {
    run(0, 1.0, 0, {{0, {}, -1}});
}
