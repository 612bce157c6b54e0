// SPDX-License-Identifier: Apache-2.0
#include "fleet/fleet_runner.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>

void FleetRunner::run(const std::vector<FleetTarget>& targets, const Job& job, const Sink& sink) {
    std::mutex mutex;
    size_t next = 0;  // the next target to start
    int failures = 0;
    bool stopped = false;
    bool stoppedByFlag = false;

    // The next target to serve, or false when there is none or the run has stopped.
    const auto take = [&](size_t& index) {
        std::lock_guard lock(mutex);
        if (stopped || next >= targets.size()) return false;
        if (std::any_of(stops_.begin(), stops_.end(), [](auto* s) { return s->load(); })) {
            stoppedByFlag = true;
            return false;
        }
        index = next++;
        return true;
    };
    const auto finished = [&](const DeviceReport& report) {
        if (report.ok() || stopAfter_ <= 0) return;
        std::lock_guard lock(mutex);
        if (++failures >= stopAfter_) stopped = true;
    };
    const auto work = [&] {
        std::unique_ptr<WorkerSession> session;
        size_t index = 0;
        while (take(index)) {
            if (!session) session = sessions_();
            const FleetTarget& target = targets[index];
            DeviceReport report = job(session->aim(target), target, index);
            report.target = target.label();
            report.port = target.port;
            sink(index, report);
            finished(report);
        }
    };

    const size_t workers = std::min(targets.size(), static_cast<size_t>(std::max(jobs_, 1)));
    std::vector<std::thread> threads;
    threads.reserve(workers);
    for (size_t i = 0; i < workers; ++i) threads.emplace_back(work);
    for (std::thread& t : threads) t.join();

    const std::string why =
        stoppedByFlag ? std::string("not started: stopped")
                      : "not started: " + std::to_string(stopAfter_) + " failed (--stop-after)";
    for (size_t i = next; i < targets.size(); ++i) {
        DeviceReport report;
        report.target = targets[i].label();
        report.port = targets[i].port;
        report.verdict = Verdict::Skipped;
        report.error = why;
        sink(i, report);
    }
}
