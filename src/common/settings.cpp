// SPDX-License-Identifier: Apache-2.0
#include "common/settings.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "common/ini_file.h"
#include "common/sfunc.h"

namespace {

// The ini reader returns `def` when the key is absent.
QString readText(const QString& text, const char* section, const char* key, const QString& def) {
    return ini::readFromText(text, QLatin1String(section), QLatin1String(key), def);
}

// An integer setting; a value that is not an integer counts as absent.
long long readInt(const QString& text, const char* section, const char* key, long long def) {
    bool found = false;
    const QString v =
        ini::readFromText(text, QLatin1String(section), QLatin1String(key), QString(), &found);
    // An absent key gives the default.
    if (!found) return def;
    bool ok = false;
    const long long n = ini::parseInteger(v, &ok);
    // A present value that is not an integer also gives the default.
    return ok ? n : def;
}

// Values outside 1..max fall back to the default. For a port, both 0 and 70000 keep the default.
int readPositive(const QString& text, const char* section, const char* key, int def, int max) {
    const long long v = readInt(text, section, key, def);
    return (v > 0 && v <= max) ? static_cast<int>(v) : def;
}

}  // namespace

// Loading starts from a default-built Settings, and each key that is missing or out of range keeps
// that field's default.
Settings Settings::load(const QString& path) {
    Settings s;
    QString text;
    QFile f(path);
    // A file that cannot be opened leaves the text empty, so every setting keeps its default and
    // no error is raised.
    if (f.open(QIODevice::ReadOnly)) text = QString::fromUtf8(f.readAll());

    s.language = readText(text, "system", "language", s.language);
    // Any nonzero integer turns this flag on. A value that is not an integer reads as 0, which
    // leaves it off.
    s.remote = readInt(text, "system", "remote", 0) != 0;
    s.codepage = readText(text, "system", "codepage", s.codepage);

    s.port = readPositive(text, "network", "port", s.port, 65535);
    s.discoveryPort = readPositive(text, "network", "discovery_port", s.discoveryPort, 65535);
    // Both timeouts are in milliseconds, capped at 3600000, which is one hour.
    s.readTimeoutMs = readPositive(text, "network", "read_timeout_ms", s.readTimeoutMs, 3600000);
    s.connectTimeoutMs =
        readPositive(text, "network", "connect_timeout_ms", s.connectTimeoutMs, 3600000);
    s.maxDevices = readPositive(text, "network", "max_devices", s.maxDevices, 16777216);

    s.mqttHost = readText(text, "mqtt", "host", s.mqttHost);
    s.mqttPort = readPositive(text, "mqtt", "port", s.mqttPort, 65535);
    s.mqttUser = readText(text, "mqtt", "user", s.mqttUser);
    s.mqttPassword = readText(text, "mqtt", "password", s.mqttPassword);
    s.mqttTls = readInt(text, "mqtt", "tls", 0) != 0;
    s.mqttCaFile = readText(text, "mqtt", "cafile", s.mqttCaFile);

    // Capped at 86400 seconds, which is one day.
    s.verifySeconds = readPositive(text, "firmware", "verify_seconds", s.verifySeconds, 86400);
    return s;
}

QString DefaultConfigPath() {
    // The program's path is joined to "config.ini" with no separator added.
    const QString besideProgram = GetApplicationPath();
    // An installed program keeps its settings out of bin/ even when it could write there
    // (run by root); ONDRA_HOME still names the folder it is told to use.
    const bool installed =
        qEnvironmentVariableIsEmpty("ONDRA_HOME") && !InstalledDataPath().isEmpty();
    // Settings sit beside the program only when it is not installed and that place can be written
    // to.
    if (!installed && QFileInfo(besideProgram).isWritable())
        return besideProgram + QStringLiteral("config.ini");
    // Otherwise they go in an "ondra" folder under Qt's generic per-user config location.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/ondra/config.ini");
}
