// SPDX-License-Identifier: Apache-2.0
#include "fleet/async_fleet_run.h"

namespace {

constexpr int kFlushMs = 100;

}  // namespace

AsyncFleetRun::AsyncFleetRun(QObject* parent) : QObject(parent) {
    tick_.setInterval(kFlushMs);
    connect(&tick_, &QTimer::timeout, this, &AsyncFleetRun::flush);
}

AsyncFleetRun::~AsyncFleetRun() {
    stop();
    if (thread_.joinable()) thread_.join();
}

void AsyncFleetRun::stop() {
    if (run_) run_->stop();
}

bool AsyncFleetRun::start(const Settings& settings, std::vector<FleetTarget> targets,
                          FleetRunner::Job job, FleetRunOptions options, ReportFn onReport,
                          NoteFn onNote) {
    if (thread_.joinable()) return false;
    done_ = false;
    run_ = std::make_unique<FleetRun>(settings, options);
    onReport_ = std::move(onReport);
    onNote_ = std::move(onNote);
    total_ = static_cast<int>(targets.size());
    reported_ = 0;
    emit progress(0, total_);
    thread_ = std::thread([this, targets = std::move(targets), job = std::move(job)] {
        run_->run(targets, job, [this](size_t index, const DeviceReport& report) {
            std::lock_guard lock(mutex_);
            reports_.emplace_back(index, report);
        });
        done_ = true;
    });
    tick_.start();
    return true;
}

void AsyncFleetRun::note(size_t index, const RolloutNote& note) {
    std::lock_guard lock(mutex_);
    notes_.emplace_back(index, note);
}

void AsyncFleetRun::flush() {
    // Read before taking the batch: a run that is done has put all its reports in it.
    const bool done = done_.load();
    std::vector<std::pair<size_t, DeviceReport>> reports;
    std::vector<std::pair<size_t, RolloutNote>> notes;
    {
        std::lock_guard lock(mutex_);
        reports.swap(reports_);
        notes.swap(notes_);
    }
    if (onNote_)
        for (const auto& [index, n] : notes) onNote_(index, n);
    for (const auto& [index, report] : reports) {
        if (onReport_) onReport_(index, report);
        ++reported_;
    }
    if (!reports.empty()) emit progress(reported_, total_);
    if (!done) return;
    tick_.stop();
    thread_.join();
    emit finished();
}
