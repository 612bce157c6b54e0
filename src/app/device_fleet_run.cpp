// SPDX-License-Identifier: Apache-2.0
#include "app/device_fleet_run.h"

#include <memory>
#include <unordered_map>

#include "fleet/fleet_sessions.h"
#include "links/broker_hub.h"
#include "links/link_config.h"
#include "links/linked_session.h"
#include "links/mqtt_link.h"

namespace {

// Interval of the GUI-thread timer that drains the batches of reports and notes, so a report
// reaches the page about a tenth of a second after its device ends.
constexpr int kFlushMs = 100;

// What tells the targets of a run apart.
std::string target_key(const FleetTarget& t) {
    return t.address + "|" + t.deviceNo + "|" + std::to_string(t.port);
}

// A worker's sessions: the fleet's for addresses and device numbers, and the USB link for
// the target that names neither.
class PageWorkerSession : public WorkerSession {
  public:
    // settings_ is held by reference, so the Settings given must outlive this session; start
    // passes the run's own settings_ member.
    PageWorkerSession(const Settings& settings, BrokerHub* hub, const CodePage& codePage)
        : settings_(settings), fleet_(settings, 0, hub, codePage) {}

    DeviceSession& aim(const FleetTarget& t) override {
        // A target with neither an address nor a device number is the USB one; its link is made on
        // first use and reused for every later USB target this worker gets.
        if (!t.address.empty() || !t.deviceNo.empty()) return fleet_.aim(t);
        if (!usb_)
            usb_ =
                std::make_unique<LinkedSession>(settings_, ConnectionTarget{Way::Usb, {}, 0, {}});
        return usb_->session();
    }

  private:
    const Settings& settings_;
    FleetWorkerSession fleet_;
    std::unique_ptr<LinkedSession> usb_;
};

}  // namespace

// The timer stays stopped until start; flush stops it once the run is done.
DeviceFleetRun::DeviceFleetRun(QObject* parent) : QObject(parent) {
    tick_.setInterval(kFlushMs);
    connect(&tick_, &QTimer::timeout, this, &DeviceFleetRun::flush);
}

DeviceFleetRun::~DeviceFleetRun() {
    // The runner reads stop_, so no new device starts; joining is required because destroying a
    // joinable std::thread terminates the program.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

bool DeviceFleetRun::start(const Settings& settings, std::vector<FleetTarget> targets, Job job,
                           int jobs, ReportFn onReport, NoteFn onNote, int stopAfter) {
    // thread_ stays joinable until flush joins it, so start refuses even after the worker has
    // returned but before the next tick.
    if (thread_.joinable()) return false;
    stop_ = false;
    done_ = false;
    // Copied because the worker thread and every worker session read settings_ for the whole run.
    settings_ = settings;
    onReport_ = std::move(onReport);
    onNote_ = std::move(onNote);
    total_ = static_cast<int>(targets.size());
    reported_ = 0;
    emit progress(0, total_);
    thread_ =
        std::thread([this, targets = std::move(targets), job = std::move(job), jobs, stopAfter] {
            CodePage codePage;
            CodePage::byName(settings_.codepage.toStdString(), codePage);
            // Called on worker threads, hence the lock; flush swaps the batch out on the GUI
            // thread.
            const auto sink = [this](size_t index, const DeviceReport& report) {
                std::lock_guard lock(mutex_);
                reports_.emplace_back(index, report);
            };
            // Device numbers go through one broker connection that all workers share.
            std::vector<std::string> deviceNos;
            for (const FleetTarget& t : targets)
                if (!t.deviceNo.empty()) deviceNos.push_back(t.deviceNo);
            std::unique_ptr<BrokerHub> hub;
            std::string error;
            // The broker is used only if some target has a device number; when connecting fails,
            // the hub is dropped and its error is kept for those targets' reports.
            if (!deviceNos.empty()) {
                hub = std::make_unique<BrokerHub>(mqttConfig(settings_, {}));
                if (hub->connect(error)) {
                    hub->expect(deviceNos);
                } else {
                    hub.reset();
                }
            }
            std::vector<FleetTarget> served;
            std::vector<size_t> indexOf;
            // Device-number targets without a broker are reported as failed at once and never
            // reach the runner; address and USB targets still run.
            for (size_t i = 0; i < targets.size(); ++i) {
                if (!targets[i].deviceNo.empty() && !hub) {
                    DeviceReport r;
                    r.target = targets[i].label();
                    r.error = error;
                    sink(i, r);
                    continue;
                }
                // served[k] came from targets[indexOf[k]]: with targets [A(device number), B, C]
                // and no broker, served is [B, C] and indexOf is [1, 2], so the runner's report 0
                // goes to index 1.
                served.push_back(targets[i]);
                indexOf.push_back(i);
            }
            // Null when no target has a device number; hub is declared before runner, so it
            // outlives every worker session that points to it.
            BrokerHub* hubPtr = hub.get();
            FleetRunner runner(
                [this, hubPtr, codePage] {
                    return std::make_unique<PageWorkerSession>(settings_, hubPtr, codePage);
                },
                jobs, stopAfter);
            runner.setStopFlag(&stop_);
            // The job is told the target's index in the caller's list.
            std::unordered_map<std::string, size_t> indexByKey;
            for (size_t i = 0; i < served.size(); ++i)
                indexByKey.emplace(target_key(served[i]), indexOf[i]);
            runner.run(
                served,
                [&job, &indexByKey](DeviceSession& d, const FleetTarget& t) {
                    return job(d, indexByKey.at(target_key(t)));
                },
                [&](size_t i, const DeviceReport& r) { sink(indexOf[i], r); });
            // The thread still destroys runner and hub after this; the join in flush waits for
            // that too.
            done_ = true;
        });
    tick_.start();
    return true;
}

void DeviceFleetRun::note(size_t index, const QString& text) {
    std::lock_guard lock(mutex_);
    notes_.emplace_back(index, text);
}

void DeviceFleetRun::flush() {
    // Read before taking the batch: a run that is done has put all its reports in it.
    const bool done = done_.load();
    std::vector<std::pair<size_t, DeviceReport>> reports;
    std::vector<std::pair<size_t, QString>> notes;
    {
        std::lock_guard lock(mutex_);
        reports.swap(reports_);
        notes.swap(notes_);
    }
    // Notes are handed over before the reports of the same batch, so a device's last note never
    // lands after its report.
    if (onNote_)
        for (const auto& [index, text] : notes) onNote_(index, text);
    for (const auto& [index, report] : reports) {
        if (onReport_) onReport_(index, report);
        // Counts every report, including those failed without a broker, so the count reaches
        // total_.
        ++reported_;
    }
    if (!reports.empty()) emit progress(reported_, total_);
    if (!done) return;
    // Once done, the thread has returned or is just returning, so this join on the GUI thread
    // waits briefly at most.
    tick_.stop();
    thread_.join();
    emit finished();
}
