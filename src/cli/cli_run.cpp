#include "cli/cli_run.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>

#include "common/code_page.h"
#include "common/settings.h"
#include "links/discovery_listener.h"
#include "links/link_set.h"
#include "protocol/compacket.h"
#include "protocol/update_reply.h"

namespace {

int32_t wayNumber(Way way) {
    switch (way) {
        case Way::Usb:
            return 0;
        case Way::Net:
            return 1;
        case Way::Mqtt:
            return 2;
    }
    return 1;
}

// A command-line argument (locale text) as 8-bit text in the device code page.
std::string deviceText(const std::string& arg) {
    return codepage::fromUnicode(
        QString::fromLocal8Bit(arg.data(), static_cast<qsizetype>(arg.size())));
}

void printError(const std::string& text) {
    std::fprintf(stderr, "ondractl: %s\n", text.c_str());
}

// The settings file (--config, or the window's) with its code page in force.
Settings load_settings(const CliOptions& o) {
    const Settings s = Settings::load(o.config.empty() ? DefaultConfigPath()
                                                       : QString::fromLocal8Bit(o.config.c_str()));
    if (!codepage::set(s.codepage.toStdString())) {
        printError("unknown code page \"" + s.codepage.toStdString() +
                   "\" in the settings; using " + codepage::current());
    }
    return s;
}

void printReply(const std::string& reply) {
    std::fwrite(reply.data(), 1, reply.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class Session {
  public:
    explicit Session(const CliOptions& o) : o_(o) {}

    bool setUp() {
        settings_ = load_settings(o_);
        links_.applySettings(settings_, o_.host);

        // The command line wins over the settings.
        const int readTimeout = o_.timeoutMs.value_or(settings_.readTimeoutMs);
        NetLink::Config net = links_.net.config();
        net.port = o_.port.value_or(settings_.port);
        net.readTimeoutMs = readTimeout;
        links_.net.setConfig(net);
        links_.usb.setReadTimeoutMs(readTimeout);

        MqttLink::Config mqtt = links_.mqtt.config();
        mqtt.deviceNo = o_.deviceNo;
        mqtt.readTimeoutMs = readTimeout;
        if (!o_.broker.empty()) {
            const auto colon = o_.broker.rfind(':');
            if (colon == std::string::npos) {
                mqtt.host = o_.broker;
            } else {
                int32_t port = 0;
                if (!parse_int32(o_.broker.substr(colon + 1), port) || port <= 0 || port > 65535) {
                    printError("--broker port must be a number from 1 to 65535");
                    return false;
                }
                mqtt.host = o_.broker.substr(0, colon);
                mqtt.port = port;
            }
        }
        links_.mqtt.setConfig(mqtt);
        set_links(&links_);
        return true;
    }

    ~Session() { set_links(nullptr); }

    int32_t way() const { return wayNumber(o_.way); }

    // Exit status for a command that returned `ok` with `reply`.
    int finish(bool ok, const std::string& reply, bool printIt = true) {
        if (!ok) return failure();
        if (reply.empty()) {
            if (o_.way == Way::Usb && links_.usbOpenFailed()) {
                printError(describeUsbFailure());
                return kExitNoLink;
            }
            const std::string why = last_command_error();
            printError("no reply" + (why.empty() ? std::string() : ": " + why));
            return kExitNoReply;
        }
        if (printIt) printReply(reply);
        return kExitOk;
    }

    int failure() {
        const std::string why = last_command_error();
        switch (last_command_status()) {
            case CommandStatus::TooLong:
            case CommandStatus::BadArgument:
                printError(why);
                return kExitUsage;
            case CommandStatus::LinkFailed:
                printError(why);
                return kExitUpdateFailed;
            default:
                printError(why.empty() ? "the link could not be opened" : why);
                return kExitNoLink;
        }
    }

    // Over USB the exchange runs whether or not a device is there; this tells the caller
    // (and the user) when there was none.
    bool usbMissing() {
        if (o_.way != Way::Usb || !links_.usbOpenFailed()) return false;
        printError(describeUsbFailure());
        return true;
    }

    std::string describeUsbFailure() {
        const std::string why = links_.usb.LastError();
        return why.empty() ? "no USB print server found" : why;
    }

  private:
    const CliOptions& o_;
    Settings settings_;
    LinkSet links_;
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
    if (!listener.start(o.listenPort.value_or(settings.discoveryPort))) {
        printError(listener.errorString().toStdString());
        return kExitNoLink;
    }
    QTimer::singleShot(static_cast<int>(o.seconds * 1000 + 0.5), QCoreApplication::instance(),
                       &QCoreApplication::quit);
    QCoreApplication::exec();
    listener.drain();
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
            out += row.name.toLocal8Bit().toStdString();
            out += '\n';
        }
        std::fwrite(out.data(), 1, out.size(), stdout);
    }
    return kExitOk;
}

int runUpdate(Session& s, const CliOptions& o) {
    if (o.way == Way::Mqtt) {
        printError("MQTT cannot carry firmware; use --way net or --way usb");
        return kExitUsage;
    }
    std::ifstream file(o.args[0], std::ios::binary);
    if (!file) {
        printError("cannot open " + o.args[0]);
        return kExitUsage;
    }
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    file.seekg(0);
    if (size < 0 || size > INT32_MAX) {
        printError(o.args[0] + " is too large for a firmware file");
        return kExitUsage;
    }
    const int32_t crc = stream_crc(file);
    std::string name = o.args[0];
    if (const auto slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);

    std::string reply;
    if (!set_update(s.way(), reply, deviceText(name), static_cast<int32_t>(size), crc)) {
        return s.failure();
    }
    if (reply.empty() && s.usbMissing()) return kExitNoLink;
    switch (classify_update_reply(reply)) {
        case UpdateVerdict::Refused:
            printReply(reply);
            printError("the device refused the update");
            return kExitUpdateFailed;
        case UpdateVerdict::NoAnswer: {
            if (!reply.empty()) printReply(reply);
            const std::string why = last_command_error();
            printError("the device did not accept the update" + (why.empty() ? "" : ": " + why));
            return kExitUpdateFailed;
        }
        case UpdateVerdict::Accepted:
            break;
    }

    const bool showProgress = isatty(STDERR_FILENO);
    int lastPercent = -1;
    const ProgressFn progress = [&](int64_t sent, int64_t total) {
        const int percent = total > 0 ? static_cast<int>(sent * 100 / total) : 100;
        if (percent != lastPercent) {
            lastPercent = percent;
            std::fprintf(stderr, "\rsending %s: %3d%%", name.c_str(), percent);
            if (sent == total) std::fputc('\n', stderr);
        }
    };
    reply.clear();
    if (!update_sendfile(s.way(), reply, file, showProgress ? progress : ProgressFn())) {
        return s.failure();
    }
    if (!reply.empty()) printReply(reply);
    switch (classify_update_reply(reply)) {
        case UpdateVerdict::Accepted:
            return kExitOk;
        case UpdateVerdict::Refused:
            printError("the device reports that the update failed");
            break;
        case UpdateVerdict::NoAnswer: {
            const std::string why = last_command_error();
            printError("no final answer from the device" + (why.empty() ? "" : ": " + why));
            break;
        }
    }
    return kExitUpdateFailed;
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

    Session s(o);
    if (!s.setUp()) return kExitUsage;
    const int32_t way = s.way();
    const auto& a = o.args;
    std::string reply;

    using Simple = std::function<bool(int32_t, std::string&)>;
    const std::map<std::string, Simple> queries = {
        {"info", get_system_info}, {"network", get_network_info}, {"scan", get_wlan_ap}};
    if (const auto it = queries.find(o.command); it != queries.end()) {
        const bool ok = it->second(way, reply);
        return s.finish(ok, reply);
    }
    if (o.command == "send") return s.finish(send_raw_command(way, reply, deviceText(a[0])), reply);
    if (o.command == "set-name")
        return s.finish(set_system_name(way, reply, deviceText(a[0])), reply);
    if (o.command == "set-mac") return s.finish(set_eth0_mac(way, reply, deviceText(a[0])), reply);
    if (o.command == "reboot") {
        if (!system_reboot(way, reply)) return s.failure();
        return s.usbMissing() ? kExitNoLink : kExitOk;
    }
    if (o.command == "update") return runUpdate(s, o);

    std::vector<int32_t> n;
    if (o.command == "set-printmode" || o.command == "set-reboot" ||
        o.command == "set-recvtimeout") {
        if (!parseInts(a, 0, 1, n)) return kExitUsage;
        bool ok = false;
        if (o.command == "set-printmode") ok = set_printmode(way, reply, n[0]);
        if (o.command == "set-reboot") ok = set_autoreboot(way, reply, n[0]);
        if (o.command == "set-recvtimeout") ok = set_recvtimeout(way, reply, n[0]);
        return s.finish(ok, reply);
    }
    if (o.command == "set-usb-ports") {
        if (!parseInts(a, 0, 4, n)) return kExitUsage;
        return s.finish(set_usb_port(way, reply, n), reply);
    }
    if (o.command == "set-eth0") {
        if (!parseInts(a, 0, 1, n)) return kExitUsage;
        const TNetInfo net{n[0], deviceText(a[1]), deviceText(a[2]), deviceText(a[3]),
                           deviceText(a[4])};
        return s.finish(set_eth0_config(way, reply, net), reply);
    }
    if (o.command == "set-wlan") {
        if (!parseInts(a, 2, 1, n)) return kExitUsage;
        const std::string password =
            a[1] == "-" ? deviceText(readPasswordFromStdin()) : deviceText(a[1]);
        const TNetInfo net{n[0], deviceText(a[3]), deviceText(a[4]), deviceText(a[5]),
                           deviceText(a[6])};
        return s.finish(set_wlan_config(way, reply, deviceText(a[0]), password, net), reply);
    }
    if (o.command == "set-remote") {
        return s.finish(set_remote(way, reply, deviceText(a[0]), deviceText(a[1]), deviceText(a[2]),
                                   deviceText(a[3]), deviceText(a[4]), deviceText(a[5]),
                                   deviceText(a[6]), deviceText(a[7])),
                        reply);
    }
    printError("unknown command \"" + o.command + "\"");
    return kExitUsage;
}
