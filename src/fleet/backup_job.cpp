// SPDX-License-Identifier: Apache-2.0
#include "fleet/backup_job.h"

#include "protocol/device_reply.h"
#include "protocol/device_session.h"

namespace {

// One query's reply as an object; false with `why` when none came or it is no object.
bool ask_object(DeviceSession& d, Way way, bool (DeviceSession::*query)(Way, std::string&),
                const char* what, QJsonObject& out, std::string& why) {
    std::string reply;
    (d.*query)(way, reply);
    if (reply.empty()) {
        why = std::string(what) + ": " +
              (d.outcome().reason.empty() ? "no reply" : d.outcome().reason);
        return false;
    }
    const DeviceReply r = read_device_reply(reply, d.codePage());
    if (!r.isObject()) {
        why = std::string(what) + ": the reply is not a JSON object";
        return false;
    }
    out = r.object;
    return true;
}

}  // namespace

FleetRunner::Job make_backup_job(BackupFile& file, Way way) {
    return [&file, way](DeviceSession& d, const FleetTarget& t) {
        DeviceReport r;
        const Way w = way;
        QJsonObject system;
        QJsonObject network;
        if (!ask_object(d, w, &DeviceSession::get_system_info, "system information", system,
                        r.error) ||
            !ask_object(d, w, &DeviceSession::get_network_info, "network information", network,
                        r.error)) {
            return r;
        }
        QJsonObject entry{{"target", QString::fromStdString(t.label())},
                          {"way", way == Way::Mqtt ? "mqtt" : "net"}};
        if (t.port != 0) entry.insert("port", t.port);
        entry.insert("system", system);
        entry.insert("network", network);
        file.add(entry);
        r.ok = true;
        r.extra.emplace_back("name", system.value("name"));
        return r;
    };
}
