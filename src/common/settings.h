// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

// Everything config.ini holds. Defaults are the device's documented constants, so that
// nothing is hidden in the code; a missing file or key reads as its default.
struct Settings {
    // [system]
    QString language = QStringLiteral("ENG");
    bool remote = false;
    QString codepage = QStringLiteral("UTF-8");
    // [network]
    int port = 5000;
    int discoveryPort = 5001;
    int readTimeoutMs = 5000;
    int connectTimeoutMs = 5000;
    int maxDevices = 65536;  // rows of the discovered-device list
    // [mqtt]
    QString mqttHost = QStringLiteral("localhost");
    int mqttPort = 61613;
    QString mqttUser = QStringLiteral("user");
    QString mqttPassword = QStringLiteral("582917");
    bool mqttTls = false;
    QString mqttCaFile;
    // [firmware]: how long a device may take to answer again after an update
    int verifySeconds = 120;

    static Settings load(const QString& path);
};

// config.ini beside the program (or in ONDRA_HOME) when that folder is writable and the
// program is not an installed one, otherwise $XDG_CONFIG_HOME/ondra/config.ini.
QString DefaultConfigPath();
