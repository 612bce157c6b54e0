// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QJsonObject>
#include <QString>
#include <string>
#include <vector>

#include "common/code_page.h"
#include "fleet/command_catalogue.h"
#include "fleet/fleet_runner.h"
#include "fleet/target_list.h"
#include "protocol/connection_target.h"

class DeviceSession;

// One device of a backup file.
struct BackupEntry {
    FleetTarget target;  // where it was read from
    Way way = Way::Net;
    QJsonObject system;   // get_system_info
    QJsonObject network;  // get_network_info
    QString name() const { return system.value(QStringLiteral("name")).toString(); }
};

// One setting command of a restore (or of any change of settings): a settings row of the
// catalogue and the values it sends.
struct RestoreStep {
    const CommandRow* row = nullptr;
    std::vector<CommandArg> args;

    // The setting's name in reports: "name", "printmode" ...
    std::string what() const { return row->setting; }
    bool send(DeviceSession& session, Way way, std::string& ret) const {
        return row->call(session, way, ret, args);
    }
};

// Reads and checks a whole backup file before anything is sent: every entry must name
// its device and hold settings of the right shape (with `withNetwork`, eth0 addressing
// and MAC too). False with `error` naming the entry and member at fault.
bool read_backup(const std::string& path, bool withNetwork, const CodePage& codePage,
                 std::vector<BackupEntry>& entries, std::string& error);

// The commands that give a device the settings of `entry`, in the order they go out:
// name, print mode, restart period, receive time-out, USB ports, remote parameters, and
// with `withNetwork` the MAC and the eth0 addressing last (they may cut the connection).
// Settings the entry does not hold are left out. False with `error` on a bad member.
bool restore_steps(const BackupEntry& entry, bool withNetwork, const CodePage& codePage,
                   std::vector<RestoreStep>& steps, std::string& error);

// Sends the steps one after another, each reply checked as its row says (a refusal fails
// every step; set_remote must say 1); stops at the first that fails. Answered, or Failed
// with the step and why; "restored" lists the steps taken either way.
DeviceReport apply_steps(DeviceSession& session, Way way, const std::vector<RestoreStep>& steps);

// What the steps would send, as the report of a dry run (Planned; `commands`: the command
// objects, app keys shown as "***").
DeviceReport dry_run_report(const std::vector<RestoreStep>& steps, Way way,
                            const CodePage& codePage);
