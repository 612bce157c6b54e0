// SPDX-License-Identifier: Apache-2.0
#include "fleet/fleet_run.h"

#include "fleet/fleet_sessions.h"
#include "links/broker_hub.h"
#include "links/link_config.h"

FleetRun::FleetRun(Settings settings, FleetRunOptions options)
    : settings_(std::move(settings)), options_(options) {
    CodePage::byName(settings_.codepage.toStdString(), codePage_);
}

FleetRun::~FleetRun() = default;

bool FleetRun::connect(const std::vector<FleetTarget>& targets, std::string& error) {
    if (connected_) {
        error = hubError_;
        return hubError_.empty();
    }
    connected_ = true;
    std::vector<std::string> deviceNos;
    for (const FleetTarget& t : targets) {
        if (t.way == Way::Mqtt) deviceNos.push_back(t.deviceNo);
    }
    if (deviceNos.empty() || options_.offline) return true;
    auto hub = std::make_unique<BrokerHub>(mqttConfig(settings_, {}));
    if (!hub->connect(hubError_)) {
        if (hubError_.empty()) hubError_ = "the broker cannot be reached";
        error = hubError_;
        return false;
    }
    hub->expect(deviceNos);
    hub_ = std::move(hub);
    return true;
}

void FleetRun::run(const std::vector<FleetTarget>& targets, const FleetRunner::Job& job,
                   const FleetRunner::Sink& sink) {
    std::string ignored;  // said in the reports of the device numbers
    if (!connected_) connect(targets, ignored);

    // Device numbers without the broker fail at once; the rest are served.
    std::vector<FleetTarget> served;
    std::vector<size_t> indexOf;
    for (size_t i = 0; i < targets.size(); ++i) {
        if (targets[i].way == Way::Mqtt && !hubError_.empty()) {
            DeviceReport r;
            r.target = targets[i].label();
            r.port = targets[i].port;
            r.error = hubError_;
            sink(i, r);
            continue;
        }
        served.push_back(targets[i]);
        indexOf.push_back(i);
    }
    BrokerHub* hub = hub_.get();
    const Settings& settings = settings_;
    const CodePage& codePage = codePage_;
    // Port 0: the settings' port, for targets that name none.
    FleetRunner runner(
        [&settings, hub, &codePage] {
            return std::make_unique<FleetWorkerSession>(settings, 0, hub, codePage);
        },
        options_.jobs, options_.stopAfter);
    runner.addStopFlag(&stop_);
    if (options_.stop) runner.addStopFlag(options_.stop);
    runner.run(
        served,
        [&](DeviceSession& d, const FleetTarget& t, size_t i) { return job(d, t, indexOf[i]); },
        [&](size_t i, const DeviceReport& r) { sink(indexOf[i], r); });
}
