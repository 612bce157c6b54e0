// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "common/code_page.h"
#include "common/settings.h"
#include "fleet/command_catalogue.h"
#include "fleet/fleet_runner.h"

class BrokerHub;

// How a fleet run goes, beyond its settings.
struct FleetRunOptions {
    int jobs = kDefaultFleetJobs;  // devices served at once
    int stopAfter = 0;             // start no new device after this many failed; 0: never
    bool offline = false;          // the jobs send nothing (a dry run): no broker connection
    const std::atomic<bool>* stop = nullptr;  // the caller's flag (a signal's), as stop()
};

// One run on many devices, the same for every front end: one broker connection shared by
// all workers when any target is a device number (mqttConfig(settings, {})), worker
// sessions (network, MQTT through that connection, the USB link for a target that names
// neither), the runner, a stop flag (and the caller's, when given). Reports reach the sink as each
// device finishes, with the target's index in the caller's list; the job is given the same index.
class FleetRun {
  public:
    FleetRun(Settings settings, FleetRunOptions options);
    ~FleetRun();
    FleetRun(const FleetRun&) = delete;
    FleetRun& operator=(const FleetRun&) = delete;

    // Connects to the broker when any of `targets` is a device number (once per run
    // object; every device number of `targets` is expected). False with `error` when the
    // broker cannot be reached: a front end may stop there with nothing sent; run() then
    // reports every device number as failed with that reason.
    bool connect(const std::vector<FleetTarget>& targets, std::string& error);

    // Runs `job` on every target (connecting first when connect() was not called) and
    // returns once all are reported; those never started are reported skipped. May be
    // called again with other targets (a second pass).
    void run(const std::vector<FleetTarget>& targets, const FleetRunner::Job& job,
             const FleetRunner::Sink& sink);

    // Starts no new device; those under way finish. From any thread.
    void stop() { stop_ = true; }

    const Settings& settings() const { return settings_; }
    const CodePage& codePage() const { return codePage_; }

  private:
    const Settings settings_;
    const FleetRunOptions options_;
    CodePage codePage_;
    std::unique_ptr<BrokerHub> hub_;
    bool connected_ = false;  // connect() has been tried
    std::string hubError_;    // why the broker could not be reached
    std::atomic<bool> stop_{false};
};
