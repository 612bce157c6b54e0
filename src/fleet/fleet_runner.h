// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "fleet/device_report.h"
#include "fleet/target_list.h"

class DeviceSession;

// One worker's way to its devices: a session of its own, pointed at one device at a time.
class WorkerSession {
  public:
    virtual ~WorkerSession() = default;
    // The session, now aimed at `target`.
    virtual DeviceSession& aim(const FleetTarget& target) = 0;
};

// Serves a list of targets with a few worker threads, each with its own session made once
// and reused for every device it takes: memory does not grow with the number of devices.
// Devices are taken in list order; reports go to the sink as each device finishes.
class FleetRunner {
  public:
    using SessionFactory = std::function<std::unique_ptr<WorkerSession>()>;
    // What each device gets; `index` is the target's in the run's list.
    using Job = std::function<DeviceReport(DeviceSession& session, const FleetTarget& target,
                                           size_t index)>;
    // Called from the workers, one report at a time per worker; `index` is the target's.
    using Sink = std::function<void(size_t index, const DeviceReport& report)>;

    FleetRunner(SessionFactory sessions, int jobs, int stopAfter = 0)
        : sessions_(std::move(sessions)), jobs_(jobs), stopAfter_(stopAfter) {}

    // A flag another thread may set to end the run early: no device is started once any
    // such flag is set; devices under way finish. Must outlive run().
    void addStopFlag(const std::atomic<bool>* stop) { stops_.push_back(stop); }

    // Runs `job` on every target (until --stop-after, when set, is reached, or the stop
    // flag is set) and returns once all are done. Targets never started are reported as
    // skipped, in list order.
    void run(const std::vector<FleetTarget>& targets, const Job& job, const Sink& sink);

  private:
    SessionFactory sessions_;
    int jobs_;
    int stopAfter_;  // 0: never stop
    std::vector<const std::atomic<bool>*> stops_;
};
