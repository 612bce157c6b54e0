// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

#include "fleet/fleet_jobs.h"
#include "protocol/connection_target.h"

class QWidget;

// The small dialogs of the Devices page. Their texts come from the main window's language
// file; each returns false when cancelled.

// The main language file's text `key` for a count `n`: for one, the text under
// `key`_1 when the language has it (a language without plurals need not), else `key`;
// `one` and `many` stand in when the file has neither.
QString countedText(const QString& language, const char* key, int n, const char* one,
                    const char* many);

// "Set...": print mode, restart period, receive time-out, each sent only when ticked.
bool askDeviceSettings(QWidget* parent, const QString& language, DeviceSettingsChange& change);

// "Add...": one address (ADDRESS[:PORT]) or MQTT device number, or a list file in the
// --hosts format (`listFile` set then).
bool askNewDevice(QWidget* parent, const QString& language, Way& way, QString& text,
                  QString& listFile);

// "Update...": the firmware file and after how many failures no new device is started
// (0: never stop), for `count` devices named by `names`. Cancel is the default button.
bool askUpdate(QWidget* parent, const QString& language, int count, const QString& names,
               QString& path, int& stopAfter);
