// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "app/device_fleet_run.h"
#include "common/code_page.h"

class BackupFile;
struct BackupEntry;
struct FirmwareInfo;

// The work the Devices page gives each selected device, written on the fleet's pieces.
// Reports carry what the page shows in extra members: "verdict" (answered, noreply,
// refused, notjson, failed) and, for details, "name", "mac", "software".

// get_system_info, judged: the details when the device answered.
DeviceFleetRun::Job details_job();

// The settings of the "Set" dialog, each optional; sent in this order, each reply checked.
struct DeviceSettingsChange {
    std::optional<int> printmode;
    std::optional<int> reboot;
    std::optional<int> recvtimeout;
    bool empty() const { return !printmode && !reboot && !recvtimeout; }
};
DeviceFleetRun::Job settings_job(const DeviceSettingsChange& change);

// A restart: done once sent (the device need not answer).
DeviceFleetRun::Job reboot_job();

// System and network information of each device into `file` (kept alive by the caller).
DeviceFleetRun::Job backup_job(BackupFile& file);

// The settings of `entries[index]` to its device (the entries outlive the run).
DeviceFleetRun::Job restore_job(const std::vector<BackupEntry>& entries, const CodePage& codePage);

// How far an update is, in the page's words: bytes sent of the size, and the wait for
// the new version. Called on the workers.
struct UpdateWords {
    std::function<QString(int64_t sent, int64_t total)> bytes;
    QString waiting;
};

// The firmware operation on each device (the file read once, `info`), then the wait for a
// new version; the run's notes tell the page how each device is getting on.
DeviceFleetRun::Job update_job(const FirmwareInfo& info, const std::string& deviceName,
                               int waitSeconds, UpdateWords words, DeviceFleetRun& run);
