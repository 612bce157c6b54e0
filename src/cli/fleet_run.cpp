// SPDX-License-Identifier: Apache-2.0
#include "cli/fleet_run.h"

#include <sys/resource.h>

#include <QString>
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <optional>

#include "cli/cli_settings.h"
#include "cli/fleet_output.h"
#include "cli/fleet_targets.h"
#include "cli/print_error.h"
#include "cli/stop_signals.h"
#include "common/settings.h"
#include "fleet/backup_file.h"
#include "fleet/fleet_jobs.h"
#include "fleet/fleet_run.h"
#include "fleet/restore_by_name.h"
#include "fleet/restore_plan.h"
#include "protocol/firmware_file.h"

namespace {

// Each worker holds a connection: raise the soft limit on open files where --jobs needs it.
void allow_descriptors(rlim_t need) {
    // Nothing changes when getrlimit fails or the soft limit already covers `need`; otherwise the
    // soft limit is raised to `need`, capped at the hard limit, and a failing setrlimit is
    // ignored. For example, 200 jobs give a need of 264, so a soft limit of 256 with a hard limit
    // of 4096 becomes 264.
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur >= need) return;
    lim.rlim_cur = std::min(need, lim.rlim_max);
    setrlimit(RLIMIT_NOFILE, &lim);
}

}  // namespace

// Each step checks what it needs before anything reaches a device: the job's input, then the
// targets, then the connection. The first step that fails returns its own exit status.
int run_fleet(const CliOptions& o) {
    const Settings settings = load_cli_settings(o);
    CodePage codePage;
    // The return value is ignored, so a code page that iconv does not know leaves `codePage` as
    // UTF-8.
    CodePage::byName(settings.codepage.toStdString(), codePage);
    const FleetOptions& f = o.fleet;
    const CommandRow& row = *find_command(o.command);  // parse_cli knows every name

    // What each device gets, checked before anything is sent.
    FleetRunner::Job job;
    FirmwareInfo firmware;
    BackupFile backup;
    std::vector<BackupEntry> entries;
    std::string error;
    // A rollout stopped by Ctrl-C or a TERM starts no new device and stops the transfers
    // under way between two chunks.
    std::optional<StopSignals> stopSignals;
    // Only an update installs StopSignals, so only a rollout can be stopped by a signal.
    if (row.kind == CommandKind::Update) {
        if (!read_firmware_info(o.args[0], firmware, error)) {
            print_error(error);
            return kExitUsage;
        }
        // The firmware's name comes in local 8-bit text and is sent in the device code page.
        const std::string deviceName = codePage.fromUnicode(QString::fromLocal8Bit(
            firmware.name.data(), static_cast<qsizetype>(firmware.name.size())));
        stopSignals.emplace();
        job = rollout_job(firmware, deviceName, o.verifySeconds.value_or(settings.verifySeconds),
                          {}, &stopSignals->flag());
    } else if (row.kind == CommandKind::Restore) {
        // Only the entries are read here; the job is built later, because a restore by name and a
        // restore by address take different paths.
        if (!read_backup(o.args[0], f.withNetwork, codePage, entries, error)) {
            print_error(error + "; nothing was sent");
            return kExitUsage;
        }
    } else if (row.kind != CommandKind::Backup) {
        std::vector<CommandArg> args;
        if (!read_arguments(row, o.args, codePage, args, error, std::cin) ||
            !command_builds(row, args, o.way, codePage, error)) {
            print_error(error + "; nothing was sent");
            return kExitUsage;
        }
        job = command_job(row, std::move(args));
    }

    std::vector<FleetTarget> targets;
    // A restore without --by-name takes its targets from the backup entries themselves, in entry
    // order; every other command gathers them from the options.
    const bool byAddress = row.kind == CommandKind::Restore && !f.byName;
    if (byAddress) {
        for (const BackupEntry& e : entries) targets.push_back(e.target);
    } else if (const int status = gather_targets(o, settings, targets); status != kExitOk) {
        return status;
    }
    if (row.kind == CommandKind::Backup) {
        // The backup file is opened only after the targets are known, so a target list that fails
        // returns before this.
        if (!backup.open(o.args[0], error)) {
            print_error(error + "; nothing was sent");
            return kExitUsage;
        }
        for (const std::string& gone : backup.removedTemporaries()) {
            print_error("removed " + gone + ", left by a backup that was stopped");
        }
        job = backup_job(backup);
    }

    FleetRunOptions runOptions;
    runOptions.jobs = f.jobs.value_or(row.defaultJobs());
    runOptions.stopAfter = f.stopAfter.value_or(0);
    // Only a dry-run restore by address runs offline.
    runOptions.offline = byAddress && f.dryRun;
    if (stopSignals) runOptions.stop = &stopSignals->flag();
    FleetRun run(settings, runOptions);
    if (!run.connect(targets, error)) {
        print_error(error + "; nothing was sent");
        return kExitNoLink;
    }
    // One descriptor per worker plus 64 spare.
    allow_descriptors(static_cast<rlim_t>(runOptions.jobs) + 64);
    // Only an update lists each failed device in the summary.
    FleetOutput out(codePage, targets.size(), row.doneWord(f.dryRun),
                    row.kind == CommandKind::Update);
    const RestoreOptions restoreOptions{f.withNetwork, f.dryRun, false};
    // A restore by name runs through its own loop and returns the summary's status; the backup
    // handling below never applies to it.
    if (row.kind == CommandKind::Restore && f.byName) {
        restore_by_name(run, targets, entries, restoreOptions,
                        [&out](size_t, const DeviceReport& r) { out.report(r); });
        return out.finish();
    }
    if (byAddress) {
        std::vector<const BackupEntry*> entryOf;
        // These point into `entries`, which outlives the run, in the same order as the targets
        // taken from them above.
        for (const BackupEntry& e : entries) entryOf.push_back(&e);
        job = restore_job(std::move(entryOf), restoreOptions, codePage);
    }
    run.run(targets, job, [&out](size_t, const DeviceReport& r) { out.report(r); });
    const int status = out.finish();
    // The summary is already printed; a caught signal replaces its status with 128 plus the
    // signal's number.
    if (stopSignals && stopSignals->caught() != 0) return stopSignals->exitStatus();
    if (row.kind == CommandKind::Backup) {
        // NoDevice and Failed both return kExitNoReply, and NoDevice leaves the file as it was.
        // Only Kept reports the path and returns the summary's status.
        switch (backup.finish(error)) {
            case BackupFile::End::NoDevice:
                print_error(error + "; " + o.args[0] + " was left as it was");
                return kExitNoReply;
            case BackupFile::End::Failed:
                print_error(error);
                return kExitNoReply;
            case BackupFile::End::Kept:
                break;
        }
        std::fprintf(stderr, "backup written to %s\n", o.args[0].c_str());
    }
    return status;
}
