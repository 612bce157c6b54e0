// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QObject>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "fleet/fleet_jobs.h"
#include "fleet/fleet_run.h"

// A fleet run for a front end with an event loop (the Devices page, the gateway): the run
// on a thread of its own, its reports and the jobs' notes gathered and handed to the
// owner's thread in batches (every 100 ms), progress, a stop flag that starts no new
// device. One run at a time. QtCore only.
class AsyncFleetRun : public QObject {
    Q_OBJECT
  public:
    // Reports and notes of the targets, by their index in the run's list, on the owner's
    // thread.
    using ReportFn = std::function<void(size_t index, const DeviceReport& report)>;
    using NoteFn = std::function<void(size_t index, const RolloutNote& note)>;

    explicit AsyncFleetRun(QObject* parent = nullptr);
    // Stops and waits for the devices under way.
    ~AsyncFleetRun() override;

    // Runs `job` on `targets` with sessions from `settings` (a target whose broker cannot
    // be reached is reported failed with the reason). False when a run is under way.
    bool start(const Settings& settings, std::vector<FleetTarget> targets, FleetRunner::Job job,
               FleetRunOptions options, ReportFn onReport, NoteFn onNote = {});
    // Starts no new device; those under way finish.
    void stop();
    bool running() const { return thread_.joinable(); }

    // From a job on a worker thread: how far device `index` is.
    void note(size_t index, const RolloutNote& note);
    // note() as a rollout job's callback.
    RolloutNoteFn noteSink() {
        return [this](size_t index, const RolloutNote& n) { note(index, n); };
    }

  signals:
    // How many of the targets have been reported.
    void progress(int done, int total);
    void finished();

  private:
    void flush();

    std::unique_ptr<FleetRun> run_;
    std::thread thread_;
    std::atomic<bool> done_{false};
    std::mutex mutex_;
    std::vector<std::pair<size_t, DeviceReport>> reports_;
    std::vector<std::pair<size_t, RolloutNote>> notes_;
    ReportFn onReport_;
    NoteFn onNote_;
    int total_ = 0;
    int reported_ = 0;
    QTimer tick_;
};
