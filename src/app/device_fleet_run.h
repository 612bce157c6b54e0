// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "common/settings.h"
#include "fleet/fleet_runner.h"

// Drives one FleetRunner run for the Devices page: the run on a thread of its own, its
// reports and the jobs' notes gathered and handed to the GUI thread in batches, a stop
// flag that starts no new device. One run at a time.
class DeviceFleetRun : public QObject {
    Q_OBJECT
  public:
    // Reports of the targets, by their index in the run's list, on the GUI thread.
    using ReportFn = std::function<void(size_t index, const DeviceReport& report)>;
    using NoteFn = std::function<void(size_t index, const QString& note)>;
    // What each device gets; `index` is the target's in the run's list.
    using Job = std::function<DeviceReport(DeviceSession& session, size_t index)>;

    explicit DeviceFleetRun(QObject* parent = nullptr);
    // Stops and waits for the devices under way.
    ~DeviceFleetRun() override;

    // Runs `job` on `targets`, `jobs` at a time, with sessions from `settings` (a broker
    // connection when a target is a device number; the USB link for the USB target).
    // False when a run is under way.
    bool start(const Settings& settings, std::vector<FleetTarget> targets, Job job, int jobs,
               ReportFn onReport, NoteFn onNote, int stopAfter = 0);
    // Starts no new device; those under way finish.
    void stop() { stop_ = true; }
    bool running() const { return thread_.joinable(); }

    // From a job on a worker thread: how far device `index` is ("1.2 MB sent").
    void note(size_t index, const QString& text);

  signals:
    // How many of the targets have been reported.
    void progress(int done, int total);
    void finished();

  private:
    void flush();

    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
    std::mutex mutex_;
    std::vector<std::pair<size_t, DeviceReport>> reports_;
    std::vector<std::pair<size_t, QString>> notes_;
    ReportFn onReport_;
    NoteFn onNote_;
    Settings settings_;
    int total_ = 0;
    int reported_ = 0;
    QTimer tick_;
};
