// SPDX-License-Identifier: Apache-2.0
#include "app/device_jobs.h"

#include <QJsonObject>

#include "fleet/backup_job.h"
#include "fleet/restore_plan.h"
#include "fleet/rollout_options.h"
#include "protocol/device_reply.h"
#include "protocol/device_session.h"
#include "protocol/firmware_operation.h"

namespace {

// The page reads the verdict from this extra pair.
void set_verdict(DeviceReport& r, const char* verdict) {
    r.extra.emplace_back("verdict", QString::fromLatin1(verdict));
}

// A failed report from the outcome of the command that did not bring an answer.
DeviceReport no_answer(const CommandOutcome& outcome) {
    DeviceReport r;
    r.error = outcome.reason;
    // A command that did not fail but brought no answer is told apart as "noreply".
    set_verdict(r, outcome.failed() ? "failed" : "noreply");
    return r;
}

Way way_of(const DeviceSession& d) {
    return d.target().way;
}

}  // namespace

DeviceFleetRun::Job details_job() {
    return [](DeviceSession& d, size_t) {
        // Every command is sent over the way of the session's own target.
        const Way way = way_of(d);
        const CommandOutcome out = d.run(
            [way](DeviceSession& s, std::string& ret) { return s.get_system_info(way, ret); });
        if (!out.answered()) return no_answer(out);
        // The reply text is decoded with the session's code page before it is read as JSON.
        const DeviceReply reply = read_device_reply(out.reply, d.codePage());
        DeviceReport r;
        if (reply.refused()) {
            r.error = reply.error;
            set_verdict(r, "refused");
            return r;
        }
        if (!reply.isObject()) {
            r.error = "the reply is not a JSON object";
            set_verdict(r, "notjson");
            return r;
        }
        // Numbers are written with 17 significant digits, so 12345 stays "12345" and large values
        // keep full precision; a missing value gives an empty text.
        const auto text = [](const QJsonValue& v) {
            return v.isDouble() ? QString::number(v.toDouble(), 'g', 17) : v.toString();
        };
        r.ok = true;
        set_verdict(r, "answered");
        r.extra.emplace_back("name", text(reply.object.value(QStringLiteral("name"))));
        // The MAC is read from the "eth0" object; without it toObject gives an empty object and
        // the MAC is empty.
        r.extra.emplace_back("mac", text(reply.object.value(QStringLiteral("eth0"))
                                             .toObject()
                                             .value(QStringLiteral("mac"))));
        r.extra.emplace_back("software", text(reply.object.value(QStringLiteral("software"))));
        return r;
    };
}

DeviceFleetRun::Job settings_job(const DeviceSettingsChange& change) {
    // Steps are built once, when the job is made, in the order printmode, reboot, recvtimeout, and
    // copied into the job, so `change` need not outlive the run.
    std::vector<RestoreStep> steps;
    // Binds a DeviceSession setter and the value it is to send into a step that any session can
    // run.
    const auto step = [&steps](const char* what,
                               bool (DeviceSession::*set)(Way, std::string&, int32_t),
                               int32_t value) {
        steps.push_back({what,
                         [set, value](DeviceSession& d, Way way, std::string& ret) {
                             return (d.*set)(way, ret, value);
                         },
                         false});
    };
    if (change.printmode) step("printmode", &DeviceSession::set_printmode, *change.printmode);
    if (change.reboot) step("reboot", &DeviceSession::set_autoreboot, *change.reboot);
    if (change.recvtimeout)
        step("recvtimeout", &DeviceSession::set_recvtimeout, *change.recvtimeout);
    return [steps](DeviceSession& d, size_t) {
        DeviceReport r = apply_steps(d, way_of(d), steps);
        set_verdict(r, r.ok ? "answered" : "failed");
        return r;
    };
}

DeviceFleetRun::Job reboot_job() {
    return [](DeviceSession& d, size_t) {
        const Way way = way_of(d);
        const CommandOutcome out =
            d.run([way](DeviceSession& s, std::string& ret) { return s.system_reboot(way, ret); });
        DeviceReport r;
        // A restart counts as done once it did not fail, even if the device sent no answer.
        r.ok = !out.failed();
        if (!r.ok) r.error = out.reason;
        set_verdict(r, r.ok ? "sent" : "failed");
        return r;
    };
}

DeviceFleetRun::Job backup_job(BackupFile& file) {
    // Both backup jobs are made up front; each device uses the MQTT one when its session goes over
    // MQTT and the Net one otherwise, USB included.
    const FleetRunner::Job net = make_backup_job(file, Way::Net);
    const FleetRunner::Job mqtt = make_backup_job(file, Way::Mqtt);
    return [net, mqtt](DeviceSession& d, size_t) {
        // The FleetRunner jobs take a target, so one is rebuilt from the session's connection
        // target.
        FleetTarget t;
        const ConnectionTarget& c = d.target();
        t.address = c.address;
        t.port = c.port;
        t.deviceNo = c.deviceNo;
        DeviceReport r = c.way == Way::Mqtt ? mqtt(d, t) : net(d, t);
        set_verdict(r, r.ok ? "answered" : "failed");
        return r;
    };
}

DeviceFleetRun::Job restore_job(const std::vector<BackupEntry>& entries, const CodePage& codePage) {
    // entries is captured by reference and indexed by the target's index in the run's list, so the
    // targets and entries must line up index by index.
    return [&entries, codePage](DeviceSession& d, size_t index) {
        std::vector<RestoreStep> steps;
        std::string ignored;  // checked when the file was read
        restore_steps(entries[index], false, codePage, steps, ignored);
        DeviceReport r = apply_steps(d, way_of(d), steps);
        set_verdict(r, r.ok ? "answered" : "failed");
        return r;
    };
}

DeviceFleetRun::Job update_job(const FirmwareInfo& info, const std::string& deviceName,
                               int waitSeconds, UpdateWords words, DeviceFleetRun& run) {
    // info and run are captured by reference and must outlive the run; the name and words are
    // copied into each job.
    return [&info, deviceName, waitSeconds, words, &run](DeviceSession& d, size_t index) {
        FirmwareOperation update(rollout_options(info, deviceName, way_of(d), waitSeconds));
        update.setInfo(info);
        // A note per hundredth of the file: the page shows the latest in each tick anyway.
        int64_t noted = -1;
        update.setProgress([&](int64_t sent, int64_t total) {
            // The sent share in whole hundredths: 512000 of 2048000 gives 25; a total of 0 gives
            // 100, so at most 101 notes go out per device.
            const int64_t step = total > 0 ? sent * 100 / total : 100;
            if (step == noted) return;
            noted = step;
            run.note(index, words.bytes(sent, total));
        });
        DeviceReport r;
        // The wait for the new version happens only after the file was read and sent; the outcome
        // is read in every case.
        if (update.readFile() && update.transfer(d)) {
            run.note(index, words.waiting);
            update.waitForVersion(d);
        }
        const FirmwareOutcome& out = update.outcome();
        r.ok = out.ok();
        if (!r.ok) r.error = out.text();
        // The earlier version is reported only when it was learnt, the new one only when not
        // empty.
        if (out.beforeKnown)
            r.extra.emplace_back("software_before", QString::fromStdString(out.versionBefore));
        if (!out.versionAfter.empty())
            r.extra.emplace_back("software_after", QString::fromStdString(out.versionAfter));
        set_verdict(r, r.ok ? "updated" : "failed");
        return r;
    };
}
