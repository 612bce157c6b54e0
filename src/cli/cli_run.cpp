// SPDX-License-Identifier: Apache-2.0
#include "cli/cli_run.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>

#include "cli/fleet_run.h"
#include "cli/terminal_text.h"
#include "common/settings.h"
#include "links/discovery_listener.h"
#include "links/link_set.h"
#include "links/linked_session.h"
#include "protocol/device_reply.h"
#include "protocol/firmware_operation.h"

namespace {

void printError(const std::string& text) {
    std::fprintf(stderr, "ondractl: %s\n", text.c_str());
}

// The settings file (--config, or the window's), with the command line's overrides.
Settings load_settings(const CliOptions& o) {
    Settings s = Settings::load(o.config.empty() ? DefaultConfigPath()
                                                 : QString::fromLocal8Bit(o.config.c_str()));
    CodePage known;
    if (!CodePage::byName(s.codepage.toStdString(), known)) {
        printError("unknown code page \"" + s.codepage.toStdString() +
                   "\" in the settings; using UTF-8");
    }
    if (o.timeoutMs) s.readTimeoutMs = *o.timeoutMs;
    return s;
}

// UTF-8 text in the terminal's encoding.
std::string localText(const std::string& utf8) {
    return QString::fromStdString(utf8).toLocal8Bit().toStdString();
}

void printReply(const std::string& reply) {
    std::fwrite(reply.data(), 1, reply.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The one device this run talks to.
class Session {
  public:
    explicit Session(const CliOptions& o) : o_(o) {}

    bool setUp() {
        settings_ = load_settings(o_);
        Settings& settings = settings_;
        if (!o_.broker.empty()) {
            // Checked when the options were read.
            std::string host;
            int port = settings.mqttPort;
            parse_host_port(o_.broker, host, port, PortRule::Optional);
            settings.mqttHost = QString::fromStdString(host);
            settings.mqttPort = port;
        }
        ConnectionTarget target;
        target.way = o_.way;
        target.address = o_.host;
        target.port = o_.port.value_or(0);
        target.deviceNo = o_.deviceNo;
        linked_ = std::make_unique<LinkedSession>(settings, target);
        return true;
    }

    DeviceSession& device() { return linked_->session(); }
    const Settings& settings() const { return settings_; }
    int32_t way() const { return way_number(o_.way); }

    // A command-line argument (locale text) as 8-bit text in the device code page.
    std::string deviceText(const std::string& arg) {
        return device().codePage().fromUnicode(
            QString::fromLocal8Bit(arg.data(), static_cast<qsizetype>(arg.size())));
    }

    // Exit status for a command that returned `ok` with `reply`.
    int finish(bool ok, const std::string& reply, bool printIt = true) {
        if (!ok) return failure();
        if (const std::string why = malformed(reply); !why.empty()) {
            printReply(reply);
            printError("malformed reply: " + why);
            return kExitMalformed;
        }
        if (reply.empty()) {
            if (usbMissing()) return kExitNoLink;
            const std::string why = device().outcome().reason;
            // Said once: the link's reason speaks of the reply where it has one ("no reply
            // from ... within ... ms", "... closed the connection without a reply").
            printError(why.find("reply") != std::string::npos ? why
                       : why.empty()                          ? "no reply"
                                                              : "no reply: " + why);
            return kExitNoReply;
        }
        if (printIt) printReply(reply);
        std::string refusal;
        if (reply_refused(reply, refusal, device().codePage())) {
            printError(refusal.empty() ? "the device refused the command"
                                       : "the device refused the command: " +
                                             escape_for_terminal(localText(refusal)));
            return kExitRefused;
        }
        return kExitOk;
    }

    // What is wrong with a reply that came, or empty.
    std::string malformed(const std::string& reply) {
        const CommandOutcome& outcome = device().outcome();
        if (!outcome.framing.empty()) return outcome.framing;
        if (reply.empty()) return {};
        QJsonParseError err{};
        QJsonDocument::fromJson(device().codePage().toUnicode(reply).toUtf8(), &err);
        return err.error == QJsonParseError::NoError ? std::string() : "the text is not JSON";
    }

    int failure() {
        const CommandOutcome& outcome = device().outcome();
        switch (outcome.status) {
            case CommandStatus::TooLong:
            case CommandStatus::BadArgument:
                printError(outcome.reason);
                return kExitUsage;
            case CommandStatus::LinkFailed:
                printError(outcome.reason);
                return kExitUpdateFailed;
            default:
                printError(outcome.reason.empty() ? "the link could not be opened"
                                                  : outcome.reason);
                return kExitNoLink;
        }
    }

    // Over USB the exchange runs whether or not a device is there; this tells the caller
    // (and the user) when there was none.
    bool usbMissing() {
        if (o_.way != Way::Usb || !linked_->links().usbOpenFailed()) return false;
        printError(describeUsbFailure());
        return true;
    }

    std::string describeUsbFailure() {
        const std::string why = linked_->links().usb.LastError();
        return why.empty() ? "no USB print server found" : why;
    }

  private:
    const CliOptions& o_;
    Settings settings_;
    std::unique_ptr<LinkedSession> linked_;
};

bool parseInts(const std::vector<std::string>& args, size_t from, size_t count,
               std::vector<int32_t>& out) {
    for (size_t i = from; i < from + count; ++i) {
        int32_t v = 0;
        if (!parse_int32(args[i], v)) {
            printError("\"" + args[i] + "\" is not a whole number");
            return false;
        }
        out.push_back(v);
    }
    return true;
}

int runDiscover(const CliOptions& o) {
    const Settings settings = load_settings(o);
    DiscoveryListener listener;
    CodePage codePage;
    CodePage::byName(settings.codepage.toStdString(), codePage);
    listener.setCodePage(codePage);
    listener.setMaxDevices(settings.maxDevices);
    if (!listener.start(o.listenPort.value_or(settings.discoveryPort))) {
        printError(listener.errorString().toStdString());
        return kExitNoLink;
    }
    QTimer::singleShot(static_cast<int>(o.seconds * 1000 + 0.5), QCoreApplication::instance(),
                       &QCoreApplication::quit);
    QCoreApplication::exec();
    listener.drain();
    if (!listener.fullNote().isEmpty()) printError(listener.fullNote().toStdString());
    if (o.json) {
        QJsonArray rows;
        for (const auto& row : listener.table().rows()) {
            rows.append(
                QJsonObject{{QStringLiteral("address"), QString::fromStdString(row.address)},
                            {QStringLiteral("name"), row.name}});
        }
        const QByteArray text = QJsonDocument(rows).toJson(QJsonDocument::Compact);
        std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
        std::fputc('\n', stdout);
    } else {
        std::string out;
        for (const auto& row : listener.table().rows()) {
            out += row.address;
            out += '\t';
            out += escape_for_terminal(row.name.toLocal8Bit().toStdString());
            out += '\n';
        }
        std::fwrite(out.data(), 1, out.size(), stdout);
    }
    // Said on stderr, so that the output stays a plain list (empty) for scripts.
    if (listener.table().size() == 0) printError("no devices heard");
    return kExitOk;
}

// The exit status of an update that ended with `out`; says why on stderr when it failed.
int updateStatus(Session& s, const FirmwareOutcome& out) {
    switch (out.result) {
        case FirmwareResult::Updated:
            return kExitOk;
        case FirmwareResult::FileUnreadable:
        case FirmwareResult::NotSupported:
            printError(out.text());
            return kExitUsage;
        case FirmwareResult::LinkNotOpened:
            return s.failure();
        case FirmwareResult::VersionUnknown:
            if (s.usbMissing()) return kExitNoLink;
            printError("cannot verify the update: " + out.text());
            return kExitNoReply;
        case FirmwareResult::AnnounceNoAnswer:
            if (out.announceReply.empty() && s.usbMissing()) return kExitNoLink;
            break;
        default:
            break;
    }
    printError(out.text());
    return kExitUpdateFailed;
}

int runUpdate(Session& s, const CliOptions& o) {
    if (o.way == Way::Mqtt) {
        printError("MQTT cannot carry firmware; use --way net or --way usb");
        return kExitUsage;
    }
    FirmwareOptions options;
    options.way = s.way();
    options.path = o.args[0];
    if (o.verify) {
        options.before = VersionBefore::Require;
        options.waitForVersion = true;
        options.waitLimit =
            std::chrono::seconds(o.verifySeconds.value_or(s.settings().verifySeconds));
    }
    const std::string& path = o.args[0];
    const std::string name = path.substr(path.rfind('/') + 1);
    options.deviceName = s.deviceText(name);
    FirmwareOperation update(options);
    if (!update.readFile()) return updateStatus(s, update.outcome());

    if (isatty(STDERR_FILENO)) {
        int lastPercent = -1;
        update.setProgress([name, lastPercent](int64_t sent, int64_t total) mutable {
            const int percent = total > 0 ? static_cast<int>(sent * 100 / total) : 100;
            if (percent == lastPercent) return;
            lastPercent = percent;
            std::fprintf(stderr, "\rsending %s: %3d%%", name.c_str(), percent);
            if (sent == total) std::fputc('\n', stderr);
        });
    }
    if (!update.transfer(s.device())) {
        const FirmwareOutcome& out = update.outcome();
        if (!out.decisiveReply().empty()) printReply(out.decisiveReply());
        return updateStatus(s, out);
    }
    printReply(update.outcome().finalReply);
    if (!o.verify) return kExitOk;
    if (isatty(STDERR_FILENO)) {
        std::fprintf(stderr, "waiting up to %d s for the device to answer again\n",
                     update.outcome().waitSeconds);
    }
    update.waitForVersion(s.device());
    const FirmwareOutcome& out = update.outcome();
    printReply("software before: " + out.versionBefore);
    if (!out.versionAfter.empty()) printReply("software after: " + out.versionAfter);
    return updateStatus(s, out);
}

std::string readPasswordFromStdin() {
    std::string line;
    std::getline(std::cin, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace

int run_cli(const CliOptions& o) {
    if (o.command == "discover") return runDiscover(o);
    if (is_fleet_run(o)) return run_fleet(o);

    Session s(o);
    if (!s.setUp()) return kExitUsage;
    const int32_t way = s.way();
    const auto& a = o.args;
    std::string reply;

    DeviceSession& d = s.device();
    const auto deviceText = [&s](const std::string& arg) { return s.deviceText(arg); };

    using Query = bool (DeviceSession::*)(int32_t, std::string&);
    const std::map<std::string, Query> queries = {{"info", &DeviceSession::get_system_info},
                                                  {"network", &DeviceSession::get_network_info},
                                                  {"scan", &DeviceSession::get_wlan_ap}};
    if (const auto it = queries.find(o.command); it != queries.end()) {
        const bool ok = (d.*(it->second))(way, reply);
        return s.finish(ok, reply);
    }
    if (o.command == "send")
        return s.finish(d.send_raw_command(way, reply, deviceText(a[0])), reply);
    if (o.command == "set-name")
        return s.finish(d.set_system_name(way, reply, deviceText(a[0])), reply);
    if (o.command == "set-mac")
        return s.finish(d.set_eth0_mac(way, reply, deviceText(a[0])), reply);
    if (o.command == "reboot") {
        if (!d.system_reboot(way, reply)) return s.failure();
        return s.usbMissing() ? kExitNoLink : kExitOk;
    }
    if (o.command == "update") return runUpdate(s, o);

    std::vector<int32_t> n;
    if (o.command == "set-printmode" || o.command == "set-reboot" ||
        o.command == "set-recvtimeout") {
        if (!parseInts(a, 0, 1, n)) return kExitUsage;
        bool ok = false;
        if (o.command == "set-printmode") ok = d.set_printmode(way, reply, n[0]);
        if (o.command == "set-reboot") ok = d.set_autoreboot(way, reply, n[0]);
        if (o.command == "set-recvtimeout") ok = d.set_recvtimeout(way, reply, n[0]);
        return s.finish(ok, reply);
    }
    if (o.command == "set-usb-ports") {
        if (!parseInts(a, 0, 4, n)) return kExitUsage;
        return s.finish(d.set_usb_port(way, reply, n), reply);
    }
    if (o.command == "set-eth0") {
        if (!parseInts(a, 0, 1, n)) return kExitUsage;
        const TNetInfo net{n[0], deviceText(a[1]), deviceText(a[2]), deviceText(a[3]),
                           deviceText(a[4])};
        return s.finish(d.set_eth0_config(way, reply, net), reply);
    }
    if (o.command == "set-wlan") {
        if (!parseInts(a, 2, 1, n)) return kExitUsage;
        const std::string password =
            a[1] == "-" ? deviceText(readPasswordFromStdin()) : deviceText(a[1]);
        const TNetInfo net{n[0], deviceText(a[3]), deviceText(a[4]), deviceText(a[5]),
                           deviceText(a[6])};
        return s.finish(d.set_wlan_config(way, reply, deviceText(a[0]), password, net), reply);
    }
    if (o.command == "set-remote") {
        // Any value given as "-" comes from stdin, one line each in argument order, so
        // that the cloud keys stay out of the process list.
        std::vector<std::string> v;
        for (size_t i = 0; i < 8; ++i)
            v.push_back(deviceText(a[i] == "-" ? readPasswordFromStdin() : a[i]));
        return s.finish(d.set_remote(way, reply, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]),
                        reply);
    }
    printError("unknown command \"" + o.command + "\"");
    return kExitUsage;
}
