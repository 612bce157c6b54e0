// SPDX-License-Identifier: Apache-2.0
#include "cli/fleet_run.h"

#include <sys/resource.h>

#include <QJsonObject>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <unordered_map>

#include "cli/cli_settings.h"
#include "cli/fleet_command.h"
#include "cli/fleet_output.h"
#include "cli/fleet_targets.h"
#include "cli/print_error.h"
#include "common/settings.h"
#include "fleet/backup_job.h"
#include "fleet/fleet_runner.h"
#include "fleet/fleet_sessions.h"
#include "fleet/recording_links.h"
#include "fleet/restore_plan.h"
#include "fleet/rollout_options.h"
#include "links/link_config.h"
#include "protocol/device_reply.h"
#include "protocol/firmware_operation.h"

namespace {

// A rollout: each device updated with the file read once (`info`), then checked for its
// new version; the same operation as a single update with --verify.
FleetRunner::Job rollout_job(const FirmwareInfo& info, const CodePage& codePage, int waitSeconds) {
    const std::string deviceName = codePage.fromUnicode(
        QString::fromLocal8Bit(info.name.data(), static_cast<qsizetype>(info.name.size())));
    return [&info, deviceName, waitSeconds](DeviceSession& d, const FleetTarget&) {
        FirmwareOperation update(rollout_options(info, deviceName, Way::Net, waitSeconds));
        update.setInfo(info);
        const FirmwareOutcome& out = update.run(d);
        DeviceReport r;
        r.ok = out.ok();
        if (!r.ok) r.error = out.text();
        r.reply = out.decisiveReply();
        if (out.beforeKnown) {
            r.extra.emplace_back("software_before", QString::fromStdString(out.versionBefore));
        }
        if (!out.versionAfter.empty()) {
            r.extra.emplace_back("software_after", QString::fromStdString(out.versionAfter));
        }
        return r;
    };
}

// Each worker holds a connection: raise the soft limit on open files where --jobs needs it.
void allow_descriptors(rlim_t need) {
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur >= need) return;
    lim.rlim_cur = std::min(need, lim.rlim_max);
    setrlimit(RLIMIT_NOFILE, &lim);
}

// What tells targets apart: a list may name one address with two ports.
std::string target_key(const FleetTarget& t) {
    return t.label() + ":" + std::to_string(t.port);
}

// Whether the command can be built at all (not too long, arguments the session takes):
// tried on links that reach no device, so that a bad one stops the run before anything
// is sent.
bool command_builds(const FleetRunner::Job& job, const CodePage& codePage, std::string& error) {
    RecordingLinks links;
    DeviceSession session(links, codePage);
    job(session, FleetTarget{});
    const CommandOutcome& out = session.outcome();
    if (out.status == CommandStatus::TooLong || out.status == CommandStatus::BadArgument) {
        error = out.reason;
        return false;
    }
    return true;
}

// Restore --by-name: asks every target its name, then gives each target whose name is
// its own (no other target answers to it) the settings of the entry of that name.
int restore_by_name(FleetRunner& runner, const std::vector<FleetTarget>& targets,
                    const std::vector<BackupEntry>& entries, const CliOptions& o,
                    const CodePage& codePage, FleetOutput& out) {
    std::map<QString, const BackupEntry*> byName;
    for (const BackupEntry& e : entries) byName.emplace(e.name(), &e);

    std::vector<QString> names(targets.size());
    std::vector<std::string> errors(targets.size());
    runner.run(
        targets,
        [](DeviceSession& d, const FleetTarget&) {
            const CommandOutcome asked = d.run([](DeviceSession& s, std::string& ret) {
                return s.get_system_info(s.target().way, ret);
            });
            return reply_report(asked, d.codePage());
        },
        [&](size_t i, const DeviceReport& r) {
            names[i] = read_device_reply(r.reply, codePage)
                           .object.value(QStringLiteral("name"))
                           .toString();
            errors[i] = r.ok ? std::string() : r.error;
            if (r.ok && names[i].isEmpty()) errors[i] = "the device reports no name";
        });
    std::map<QString, int> holders;
    for (size_t i = 0; i < targets.size(); ++i) {
        if (errors[i].empty()) ++holders[names[i]];
    }

    std::vector<FleetTarget> matched;
    std::vector<const BackupEntry*> entryOf;
    for (size_t i = 0; i < targets.size(); ++i) {
        DeviceReport r;
        r.target = targets[i].label();
        r.port = targets[i].port;
        const auto entry = byName.find(names[i]);
        if (!errors[i].empty()) {
            r.error = "asking its name: " + errors[i];
        } else if (entry == byName.end()) {
            r.error = "no entry for the name \"" + names[i].toStdString() + "\" in the backup";
        } else if (holders[names[i]] > 1) {
            r.error = std::to_string(holders[names[i]]) + " targets answer to the name \"" +
                      names[i].toStdString() + "\"; none of them was restored";
        } else {
            matched.push_back(targets[i]);
            entryOf.push_back(entry->second);
            continue;
        }
        out.report(r);
    }
    std::unordered_map<std::string, const BackupEntry*> entryByTarget;
    for (size_t i = 0; i < matched.size(); ++i) entryByTarget[target_key(matched[i])] = entryOf[i];
    const bool withNetwork = o.fleet.withNetwork;
    const bool dryRun = o.fleet.dryRun;
    runner.run(
        matched,
        [&](DeviceSession& d, const FleetTarget& t) {
            std::vector<RestoreStep> steps;
            std::string error;
            const BackupEntry& entry = *entryByTarget.at(target_key(t));
            restore_steps(entry, withNetwork, codePage, steps, error);
            const Way way = d.target().way;
            DeviceReport r =
                dryRun ? dry_run_report(steps, way, codePage) : apply_steps(d, way, steps);
            r.extra.emplace_back("name", entry.name());
            return r;
        },
        [&out](size_t, const DeviceReport& r) { out.report(r); });
    return out.finish();
}

}  // namespace

int run_fleet(const CliOptions& o) {
    const Settings settings = load_cli_settings(o);
    CodePage codePage;
    CodePage::byName(settings.codepage.toStdString(), codePage);
    const FleetOptions& f = o.fleet;
    const std::string& command = o.command;

    // What each device gets, checked before anything is sent.
    FleetRunner::Job job;
    FirmwareInfo firmware;
    BackupFile backup;
    std::vector<BackupEntry> entries;
    std::string error;
    std::string doneWord = "answered";
    if (command == "update") {
        if (!read_firmware_info(o.args[0], firmware, error)) {
            print_error(error);
            return kExitUsage;
        }
        job = rollout_job(firmware, codePage, o.verifySeconds.value_or(settings.verifySeconds));
        doneWord = "updated";
    } else if (command == "backup") {
        doneWord = "backed up";
    } else if (command == "restore") {
        if (!read_backup(o.args[0], f.withNetwork, codePage, entries, error)) {
            print_error(error + "; nothing was sent");
            return kExitUsage;
        }
        doneWord = f.dryRun ? "planned" : "restored";
    } else {
        if (!make_command_job(o, codePage, job, error) || !command_builds(job, codePage, error)) {
            print_error(error + "; nothing was sent");
            return kExitUsage;
        }
        if (command == "reboot") doneWord = "sent";
    }

    std::vector<FleetTarget> targets;
    const bool byAddress = command == "restore" && !f.byName;
    if (byAddress) {
        for (const BackupEntry& e : entries) targets.push_back(e.target);
    } else if (const int status = gather_targets(o, settings, targets); status != kExitOk) {
        return status;
    }
    if (command == "backup") {
        if (!backup.open(o.args[0], error)) {
            print_error(error + "; nothing was sent");
            return kExitUsage;
        }
        for (const std::string& gone : backup.removedTemporaries()) {
            print_error("removed " + gone + ", left by a backup that was stopped");
        }
        job = make_backup_job(backup, o.way);
    }

    // Sessions: one per worker, over the network, and for device numbers through one
    // broker connection that all workers share.
    const bool overBroker = std::any_of(targets.begin(), targets.end(),
                                        [](const FleetTarget& t) { return !t.deviceNo.empty(); });
    std::unique_ptr<BrokerHub> hub;
    if (overBroker && !(byAddress && f.dryRun)) {
        hub = std::make_unique<BrokerHub>(mqttConfig(settings, {}));
        if (!hub->connect(error)) {
            print_error(error + "; nothing was sent");
            return kExitNoLink;
        }
        std::vector<std::string> deviceNos;
        for (const FleetTarget& t : targets) {
            if (!t.deviceNo.empty()) deviceNos.push_back(t.deviceNo);
        }
        hub->expect(deviceNos);
    }
    BrokerHub* hubPtr = hub.get();
    // Port 0: the settings' port, which holds --port when it was given.
    const FleetRunner::SessionFactory sessions = [&settings, hubPtr, codePage] {
        return std::make_unique<FleetWorkerSession>(settings, 0, hubPtr, codePage);
    };

    const int jobs = f.jobs.value_or(command == "update" ? kDefaultUpdateJobs : kDefaultFleetJobs);
    allow_descriptors(static_cast<rlim_t>(jobs) + 64);
    FleetRunner runner(sessions, jobs, f.stopAfter.value_or(0));
    FleetOutput out(codePage, targets.size(), doneWord, command == "update");
    if (command == "restore" && f.byName) {
        return restore_by_name(runner, targets, entries, o, codePage, out);
    }
    std::unordered_map<std::string, const BackupEntry*> entryByTarget;
    if (byAddress) {
        for (const BackupEntry& e : entries) entryByTarget[target_key(e.target)] = &e;
        const bool withNetwork = f.withNetwork;
        const bool dryRun = f.dryRun;
        job = [&entryByTarget, withNetwork, dryRun, codePage](DeviceSession& d,
                                                              const FleetTarget& t) {
            const BackupEntry& e = *entryByTarget.at(target_key(t));
            std::vector<RestoreStep> steps;
            std::string ignored;  // checked when the file was read
            restore_steps(e, withNetwork, codePage, steps, ignored);
            const Way way = e.way;
            return dryRun ? dry_run_report(steps, way, codePage) : apply_steps(d, way, steps);
        };
    }
    runner.run(targets, job, [&out](size_t, const DeviceReport& r) { out.report(r); });
    const int status = out.finish();
    if (command == "backup") {
        // A run in which no device answered (the network down) keeps the last good backup.
        if (out.succeeded() == 0) {
            print_error("no device was backed up; " + o.args[0] + " was left as it was");
            return kExitNoReply;
        }
        if (!backup.commit(error)) {
            print_error(error);
            return kExitNoReply;
        }
        std::fprintf(stderr, "backup written to %s\n", o.args[0].c_str());
    }
    return status;
}
