// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

// The numeric defaults, named once: Settings starts from them, and so does every link
// configured without settings (tests, the simulator's peers).
namespace setting_defaults {
inline constexpr int kPort = 5000;
inline constexpr int kDiscoveryPort = 5001;
inline constexpr int kReadTimeoutMs = 5000;
inline constexpr int kConnectTimeoutMs = 5000;
inline constexpr int kMaxDevices = 65536;
inline constexpr int kMqttPort = 61613;
inline constexpr int kVerifySeconds = 120;
}  // namespace setting_defaults

// Everything config.ini holds. Defaults are the device's documented constants, so that
// nothing is hidden in the code; a missing file or key reads as its default.
struct Settings {
    // [system]
    QString language = QStringLiteral("ENG");
    bool remote = false;
    QString codepage = QStringLiteral("UTF-8");
    // [network]
    int port = setting_defaults::kPort;
    int discoveryPort = setting_defaults::kDiscoveryPort;
    int readTimeoutMs = setting_defaults::kReadTimeoutMs;
    int connectTimeoutMs = setting_defaults::kConnectTimeoutMs;
    int maxDevices = setting_defaults::kMaxDevices;  // rows of the discovered-device list
    // [mqtt]
    QString mqttHost = QStringLiteral("localhost");
    int mqttPort = setting_defaults::kMqttPort;
    QString mqttUser = QStringLiteral("user");
    QString mqttPassword = QStringLiteral("582917");
    bool mqttTls = false;
    QString mqttCaFile;
    // [firmware]: how long a device may take to answer again after an update
    int verifySeconds = setting_defaults::kVerifySeconds;

    static Settings load(const QString& path);
};

// config.ini beside the program (or in ONDRA_HOME) when that folder is writable and the
// program is not an installed one, otherwise $XDG_CONFIG_HOME/ondra/config.ini.
QString DefaultConfigPath();
