// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QJsonObject>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "common/code_page.h"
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

// One setting command of a restore.
struct RestoreStep {
    std::string what;  // "name", "printmode" ...
    std::function<bool(DeviceSession&, Way way, std::string& ret)> send;
    bool needsResultOne = false;  // set_remote: the device says 1 when it took them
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

// Sends the steps one after another, each reply checked; stops at the first that fails.
DeviceReport apply_steps(DeviceSession& session, Way way, const std::vector<RestoreStep>& steps);

// What the steps would send, as the report of a dry run ("commands": the command
// objects, app keys shown as "***").
DeviceReport dry_run_report(const std::vector<RestoreStep>& steps, Way way,
                            const CodePage& codePage);
