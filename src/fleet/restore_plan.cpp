// SPDX-License-Identifier: Apache-2.0
#include "fleet/restore_plan.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "common/byte_order_mark.h"
#include "common/parse.h"
#include "common/strict_json.h"
#include "fleet/device_report.h"
#include "fleet/recording_links.h"
#include "fleet/secret_fields.h"
#include "protocol/device_reply.h"
#include "protocol/device_session.h"

namespace {

enum class Found { Absent, Ok, Bad };

// A member as text: a string as it stands, a number in decimal.
Found text_of(const QJsonObject& o, const char* key, QString& out) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined()) return Found::Absent;
    if (v.isString()) {
        out = v.toString();
    } else if (v.isDouble()) {
        out = QString::number(v.toDouble(), 'g', 17);
    } else {
        return Found::Bad;
    }
    return Found::Ok;
}

// A member as a whole 32-bit number: a JSON number or a string of decimal digits.
Found integer_of(const QJsonObject& o, const char* key, int32_t& out) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined()) return Found::Absent;
    if (v.isDouble()) {
        const double d = v.toDouble();
        if (d != std::floor(d) || d < INT32_MIN || d > INT32_MAX) return Found::Bad;
        out = static_cast<int32_t>(d);
        return Found::Ok;
    }
    if (!v.isString()) return Found::Bad;
    return parse_int32(v.toString().toStdString(), out) ? Found::Ok : Found::Bad;
}

// Builds the steps, noting the first bad member.
class Planner {
  public:
    Planner(const CodePage& codePage, std::vector<RestoreStep>& steps, std::string& error)
        : codePage_(codePage), steps_(steps), error_(error) {}

    bool ok() const { return error_.empty(); }

    std::string device(const QString& text) const { return codePage_.fromUnicode(text); }

    void fail(const std::string& member, const std::string& why) {
        if (error_.empty()) error_ = member + " " + why;
    }

    std::optional<QString> text(const QJsonObject& o, const std::string& path, const char* key,
                                bool required) {
        QString v;
        switch (text_of(o, key, v)) {
            case Found::Ok:
                return v;
            case Found::Bad:
                fail(path + key, "is not text");
                break;
            case Found::Absent:
                if (required) fail(path + key, "is missing");
                break;
        }
        return std::nullopt;
    }

    std::optional<int32_t> integer(const QJsonObject& o, const std::string& path, const char* key,
                                   bool required, int32_t min = INT32_MIN,
                                   int32_t max = INT32_MAX) {
        int32_t v = 0;
        switch (integer_of(o, key, v)) {
            case Found::Ok:
                if (v >= min && v <= max) return v;
                fail(path + key,
                     "must be from " + std::to_string(min) + " to " + std::to_string(max));
                break;
            case Found::Bad:
                fail(path + key, "is not a whole number");
                break;
            case Found::Absent:
                if (required) fail(path + key, "is missing");
                break;
        }
        return std::nullopt;
    }

    // A nested object; absent gives nullopt, another shape an error.
    std::optional<QJsonObject> object(const QJsonObject& o, const char* key, bool required) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isObject()) return v.toObject();
        if (!v.isUndefined()) {
            fail(key, "is not an object");
        } else if (required) {
            fail(key, "is missing");
        }
        return std::nullopt;
    }

    // A step, its values held to the row's ranges and checks as any other sender's.
    void add(CommandId id, std::vector<CommandArg> args) {
        const CommandRow& row = command_row(id);
        if (const auto problem = check_arguments(row, args, codePage_)) {
            if (error_.empty()) error_ = std::string(row.setting) + ": " + problem->message;
            return;
        }
        steps_.push_back({&row, std::move(args)});
    }
    // A text argument, from Unicode into the device code page.
    CommandArg deviceArg(const QString& text) const { return {device(text), 0}; }

  private:
    const CodePage& codePage_;
    std::vector<RestoreStep>& steps_;
    std::string& error_;
};

}  // namespace

bool restore_steps(const BackupEntry& entry, bool withNetwork, const CodePage& codePage,
                   std::vector<RestoreStep>& steps, std::string& error) {
    error.clear();
    Planner p(codePage, steps, error);
    const QJsonObject& s = entry.system;

    if (const auto name = p.text(s, "", "name", false))
        p.add(CommandId::SetName, {p.deviceArg(*name)});
    const struct {
        const char* key;
        CommandId id;
    } numbers[] = {{"printmode", CommandId::SetPrintmode},
                   {"reboot", CommandId::SetReboot},
                   {"recvtimeout", CommandId::SetRecvtimeout}};
    for (const auto& n : numbers) {
        if (const auto v = p.integer(s, "", n.key, false)) p.add(n.id, {CommandArg{{}, *v}});
    }

    std::vector<CommandArg> ports;
    int portsSeen = 0;
    for (int i = 0; i < 4; ++i) {
        const std::string key = "usb" + std::to_string(i);
        if (const auto usb = p.object(s, key.c_str(), false)) {
            ++portsSeen;
            if (const auto port = p.integer(*usb, key + ".", "port", true, 0, 65535))
                ports.push_back(CommandArg{{}, *port});
        }
    }
    if (portsSeen != 0 && portsSeen != 4) p.fail("usb0 to usb3", "are not all there");
    if (ports.size() == 4) p.add(CommandId::SetUsbPorts, std::move(ports));

    const auto mqtt = p.object(s, "mqtt", false);
    const auto veltra = p.object(s, "veltra", false);
    if (mqtt.has_value() != veltra.has_value()) {
        p.fail("mqtt and veltra", "go together; one of them is missing");
    } else if (mqtt) {
        std::vector<CommandArg> v;
        for (const auto& [service, path] : {std::pair{*mqtt, "mqtt."}, {*veltra, "veltra."}}) {
            for (const char* key : {"appid", "appkey", "dvsno", "server_url"}) {
                v.push_back(p.deviceArg(p.text(service, path, key, true).value_or(QString())));
            }
        }
        p.add(CommandId::SetRemote, std::move(v));
    }

    if (withNetwork) {
        const auto eth0 = p.object(s, "eth0", true);
        const auto mac = eth0 ? p.text(*eth0, "eth0.", "mac", true) : std::nullopt;
        const auto net = p.object(entry.network, "eth0", true);
        const auto dhcp = net ? p.integer(*net, "network eth0.", "dhcp", true, 0, 1) : std::nullopt;
        std::vector<CommandArg> addressing{CommandArg{{}, dhcp.value_or(0)}};
        if (net) {
            for (const char* key : {"ip", "mask", "gateway", "dns"})
                addressing.push_back(
                    p.deviceArg(p.text(*net, "network eth0.", key, true).value_or(QString())));
        }
        if (mac) p.add(CommandId::SetMac, {p.deviceArg(*mac)});
        if (net && dhcp) p.add(CommandId::SetEth0, std::move(addressing));
    }
    if (p.ok() && steps.empty()) error = "holds no setting to restore";
    return p.ok() && !steps.empty();
}

namespace {

// Whether every step builds into a command a packet can carry (a 5,000-byte name or app
// key cannot), tried on links that reach no device.
bool steps_build(const std::vector<RestoreStep>& steps, Way way, const CodePage& codePage,
                 std::string& error) {
    RecordingLinks links;
    DeviceSession session(links, codePage);
    for (const RestoreStep& step : steps) {
        const CommandOutcome out =
            session.run([&](DeviceSession& s, std::string& ret) { return step.send(s, way, ret); });
        if (out.status == CommandStatus::TooLong || out.status == CommandStatus::BadArgument) {
            error = step.what() + ": " + out.reason;
            return false;
        }
    }
    return true;
}

// `o` as it reads back once a backup file holds it. Qt's reader and writer disagree on a
// U+FEFF that starts a string (the writer keeps it, the reader drops it as a byte order
// mark), so an entry read, backed up again and read once more would differ; this makes
// the first reading the one every later one gives.
QJsonObject as_written(const QJsonObject& o) {
    return QJsonDocument::fromJson(QJsonDocument(o).toJson(QJsonDocument::Compact)).object();
}

// One entry of the file, its members checked for type and range; false with `why`.
bool read_entry(const QJsonValue& value, bool withNetwork, const CodePage& codePage, BackupEntry& e,
                std::string& target, std::string& why) {
    if (!value.isObject()) {
        why = "is not an object";
        return false;
    }
    const QJsonObject o = value.toObject();
    const QJsonValue targetValue = o.value(QStringLiteral("target"));
    if (!targetValue.isString()) {
        why = "target must be text";
        return false;
    }
    target = targetValue.toString().toStdString();
    // A missing way is the network; anything but the two words is refused, not guessed.
    const QJsonValue way = o.value(QStringLiteral("way"));
    if (way.isUndefined() || way == QJsonValue(QStringLiteral("net"))) {
        e.way = Way::Net;
        e.target = FleetTarget{Way::Net, target, 0, {}};
        if (!is_host_text(target)) {
            why = "target \"" + target + "\" is not an IPv4 address or host name";
            return false;
        }
    } else if (way == QJsonValue(QStringLiteral("mqtt"))) {
        e.way = Way::Mqtt;
        e.target = FleetTarget{Way::Mqtt, {}, 0, target};
        if (!is_device_no_text(target)) {
            why = "target \"" + target + "\" cannot be used as an MQTT topic";
            return false;
        }
    } else {
        why = "way must be \"net\" or \"mqtt\"";
        return false;
    }
    if (o.contains(QStringLiteral("port"))) {
        const QJsonValue port = o.value(QStringLiteral("port"));
        const double p = port.isDouble() ? port.toDouble() : 0;
        if (p != std::floor(p) || p < 1 || p > 65535) {
            why = "port must be a number from 1 to 65535";
            return false;
        }
        e.target.port = static_cast<int>(p);
    }
    for (const auto& [key, member] :
         {std::pair{"system", &e.system}, std::pair{"network", &e.network}}) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isUndefined() && !v.isObject()) {
            why = std::string(key) + " is not an object";
            return false;
        }
        *member = as_written(v.toObject());
    }
    std::vector<RestoreStep> steps;
    return restore_steps(e, withNetwork, codePage, steps, why) &&
           steps_build(steps, e.way, codePage, why);
}

}  // namespace

bool read_backup(const std::string& path, bool withNetwork, const CodePage& codePage,
                 std::vector<BackupEntry>& entries, std::string& error) {
    QFile file(QString::fromLocal8Bit(path.c_str()));
    if (!file.open(QIODevice::ReadOnly)) {
        error = "cannot read " + path + ": " + file.errorString().toStdString();
        return false;
    }
    const QByteArray all = file.readAll();
    const std::string_view text =
        without_byte_order_mark(std::string_view(all.constData(), static_cast<size_t>(all.size())));
    const QByteArray bytes(text.data(), static_cast<qsizetype>(text.size()));
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    const JsonFault fault = strict_json_fault(text.data(), text.size());
    if (fault != JsonFault::None || !doc.isObject() ||
        !doc.object().value(QStringLiteral("devices")).isArray()) {
        // Where the general reader stopped says most, except for a text nested too deeply.
        error = path + " is not a backup of ondractl" +
                (fault == JsonFault::TooDeep ? ": " + json_fault_reason(fault)
                 : doc.isNull() ? ": " + parseError.errorString().toStdString() + " at byte " +
                                      std::to_string(parseError.offset)
                 : fault != JsonFault::None ? ": " + json_fault_reason(fault)
                                            : std::string());
        return false;
    }
    const QJsonArray devices = doc.object().value(QStringLiteral("devices")).toArray();
    if (devices.isEmpty()) {
        error = path + " holds no devices";
        return false;
    }
    std::unordered_set<std::string> seen;
    std::vector<BackupEntry> read;  // handed over only when every entry is sound
    for (qsizetype i = 0; i < devices.size(); ++i) {
        const std::string where = path + ": entry " + std::to_string(i + 1) + ": ";
        BackupEntry e;
        std::string target;
        std::string why;
        if (!read_entry(devices[i], withNetwork, codePage, e, target, why)) {
            error = where + (target.empty() ? "" : "(" + target + ") ") + why;
            return false;
        }
        // Each device gets one line and one set of settings; two entries for one
        // device would leave it to chance which of them wins.
        if (!seen.insert(e.target.label() + ":" + std::to_string(e.target.port)).second) {
            error = where + "(" + target + ") names a device an earlier entry names";
            return false;
        }
        read.push_back(std::move(e));
    }
    entries = std::move(read);
    return true;
}

DeviceReport apply_steps(DeviceSession& d, Way way, const std::vector<RestoreStep>& steps) {
    DeviceReport r;
    r.restored.emplace();
    for (const RestoreStep& step : steps) {
        const CommandOutcome out =
            d.run([&](DeviceSession& s, std::string& ret) { return step.send(s, way, ret); });
        const DeviceReport one = command_report(*step.row, out, d.codePage());
        if (one.ok()) {
            r.restored->push_back(step.what());
            continue;
        }
        r.error = step.what() + ": " + one.error;
        return r;
    }
    r.verdict = Verdict::Answered;
    return r;
}

DeviceReport dry_run_report(const std::vector<RestoreStep>& steps, Way way,
                            const CodePage& codePage) {
    RecordingLinks links;
    DeviceSession session(links, codePage);
    QJsonArray commands;
    for (const RestoreStep& step : steps) {
        links.clear();
        std::string ignored;
        step.send(session, way, ignored);
        for (const std::string& text : links.texts()) {
            const std::string utf8 = codePage.toUtf8(text);
            const QJsonDocument doc = QJsonDocument::fromJson(
                QByteArray(utf8.data(), static_cast<qsizetype>(utf8.size())));
            // Commands are built as JSON objects; anything else is not shown (it could
            // hold a key unmasked).
            commands.append(doc.isObject() ? masked_secrets(doc.object())
                                           : QJsonValue(QStringLiteral("(not JSON)")));
        }
    }
    DeviceReport r;
    r.verdict = Verdict::Planned;
    r.commands = std::move(commands);
    return r;
}
