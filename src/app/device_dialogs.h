// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

#include "fleet/fleet_jobs.h"
#include "protocol/connection_target.h"

class QWidget;

// The small dialogs of the Devices page. Their texts come from the main window's language
// file; each returns false when cancelled.

// "Set...": print mode, restart period, receive time-out, each sent only when ticked.
bool askDeviceSettings(QWidget* parent, const QString& language, DeviceSettingsChange& change);

// "Add...": one address (ADDRESS[:PORT]) or MQTT device number, or a list file in the
// --hosts format (`listFile` set then).
bool askNewDevice(QWidget* parent, const QString& language, Way& way, QString& text,
                  QString& listFile);

// "Update...": the firmware file and after how many failures no new device is started
// (0: never stop).
bool askUpdate(QWidget* parent, const QString& language, int count, QString& path, int& stopAfter);
