// SPDX-License-Identifier: Apache-2.0
// The fleet runner's stop flag: once set, no device is started; the ones under way finish
// and the rest are reported as not started, in list order.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "fleet/fleet_runner.h"
#include "fleet/recording_links.h"
#include "protocol/device_session.h"

namespace {

// Sessions on links that reach no device: the jobs here send nothing.
class OfflineSession : public WorkerSession {
  public:
    OfflineSession() : session_(links_) {}
    DeviceSession& aim(const FleetTarget&) override { return session_; }

  private:
    RecordingLinks links_;
    DeviceSession session_;
};

std::vector<FleetTarget> targets(int n) {
    std::vector<FleetTarget> out;
    for (int i = 1; i <= n; ++i) out.push_back({Way::Net, "127.0.0." + std::to_string(i), 0, {}});
    return out;
}

}  // namespace

TEST(FleetRunnerStop, StartsNoDeviceOnceTheFlagIsSet) {
    // One worker, the flag set by the third device's job: three ran, seven did not.
    std::atomic<bool> stop{false};
    FleetRunner runner([] { return std::make_unique<OfflineSession>(); }, 1);
    runner.addStopFlag(&stop);
    std::atomic<int> started{0};
    std::mutex mutex;
    std::vector<DeviceReport> reports(10);
    std::vector<bool> seen(10, false);
    runner.run(
        targets(10),
        [&](DeviceSession&, const FleetTarget&, size_t) {
            if (++started == 3) stop = true;
            DeviceReport r;
            r.verdict = Verdict::Answered;
            return r;
        },
        [&](size_t i, const DeviceReport& r) {
            std::lock_guard lock(mutex);
            reports[i] = r;
            seen[i] = true;
        });
    EXPECT_EQ(started.load(), 3);
    for (size_t i = 0; i < 10; ++i) {
        ASSERT_TRUE(seen[i]) << i;
        EXPECT_EQ(reports[i].target, "127.0.0." + std::to_string(i + 1));
        EXPECT_EQ(reports[i].ok(), i < 3) << i;
        EXPECT_EQ(reports[i].skipped(), i >= 3) << i;
        if (i >= 3) {
            EXPECT_EQ(reports[i].error, "not started: stopped");
        }
    }
}

TEST(FleetRunnerStop, AFlagSetBeforehandStartsNothing) {
    std::atomic<bool> stop{true};
    FleetRunner runner([] { return std::make_unique<OfflineSession>(); }, 4);
    runner.addStopFlag(&stop);
    int skipped = 0;
    bool ran = false;
    runner.run(
        targets(6),
        [&](DeviceSession&, const FleetTarget&, size_t) {
            ran = true;
            return DeviceReport{};
        },
        [&](size_t, const DeviceReport& r) { skipped += r.skipped() ? 1 : 0; });
    EXPECT_FALSE(ran);
    EXPECT_EQ(skipped, 6);
}
