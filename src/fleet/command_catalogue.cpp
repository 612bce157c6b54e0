// SPDX-License-Identifier: Apache-2.0
#include "fleet/command_catalogue.h"

#include <QString>
#include <istream>

#include "common/parse.h"
#include "protocol/device_session.h"

namespace {

using A = ArgKind;
using Args = std::vector<CommandArg>;

TNetInfo net_info(const Args& a, size_t from) {
    return TNetInfo{a[from].number, a[from + 1].text, a[from + 2].text, a[from + 3].text,
                    a[from + 4].text};
}

// The device commands, with the names and arguments `--help` documents.
const std::vector<CommandRow> kCatalogue = {
    {CommandId::Discover, "discover", CommandKind::Discover, {}, nullptr, DoneWhen::Reply, ""},
    {CommandId::Info,
     "info",
     CommandKind::Query,
     {},
     [](DeviceSession& d, Way w, std::string& r, const Args&) { return d.get_system_info(w, r); },
     DoneWhen::Reply,
     ""},
    {CommandId::Network,
     "network",
     CommandKind::Query,
     {},
     [](DeviceSession& d, Way w, std::string& r, const Args&) { return d.get_network_info(w, r); },
     DoneWhen::Reply,
     ""},
    {CommandId::Scan,
     "scan",
     CommandKind::Query,
     {},
     [](DeviceSession& d, Way w, std::string& r, const Args&) { return d.get_wlan_ap(w, r); },
     DoneWhen::Reply,
     ""},
    {CommandId::SetName,
     "set-name",
     CommandKind::Query,
     {A::Text},
     [](DeviceSession& d, Way w, std::string& r, const Args& a) {
         return d.set_system_name(w, r, a[0].text);
     },
     DoneWhen::Reply,
     "name"},
    {CommandId::SetPrintmode,
     "set-printmode",
     CommandKind::Query,
     {A::Number},
     [](DeviceSession& d, Way w, std::string& r, const Args& a) {
         return d.set_printmode(w, r, a[0].number);
     },
     DoneWhen::Reply,
     "printmode"},
    {CommandId::SetReboot,
     "set-reboot",
     CommandKind::Query,
     {A::Number},
     [](DeviceSession& d, Way w, std::string& r, const Args& a) {
         return d.set_autoreboot(w, r, a[0].number);
     },
     DoneWhen::Reply,
     "reboot"},
    {CommandId::SetRecvtimeout,
     "set-recvtimeout",
     CommandKind::Query,
     {A::Number},
     [](DeviceSession& d, Way w, std::string& r, const Args& a) {
         return d.set_recvtimeout(w, r, a[0].number);
     },
     DoneWhen::Reply,
     "recvtimeout"},
    {CommandId::SetMac,
     "set-mac",
     CommandKind::Query,
     {A::Text},
     [](DeviceSession& d, Way w, std::string& r, const Args& a) {
         return d.set_eth0_mac(w, r, a[0].text);
     },
     DoneWhen::Reply,
     "mac"},
    {CommandId::SetUsbPorts,
     "set-usb-ports",
     CommandKind::Query,
     {A::Number, A::Number, A::Number, A::Number},
     [](DeviceSession& d, Way w, std::string& r, const Args& a) {
         return d.set_usb_port(w, r, {a[0].number, a[1].number, a[2].number, a[3].number});
     },
     DoneWhen::Reply,
     "usb ports"},
    {CommandId::SetEth0,
     "set-eth0",
     CommandKind::Query,
     {A::Number, A::Text, A::Text, A::Text, A::Text},
     [](DeviceSession& d, Way w, std::string& r, const Args& a) {
         return d.set_eth0_config(w, r, net_info(a, 0));
     },
     DoneWhen::Reply,
     "eth0"},
    {CommandId::SetWlan,
     "set-wlan",
     CommandKind::Query,
     {A::Text, A::Secret, A::Number, A::Text, A::Text, A::Text, A::Text},
     [](DeviceSession& d, Way w, std::string& r, const Args& a) {
         return d.set_wlan_config(w, r, a[0].text, a[1].text, net_info(a, 2));
     },
     DoneWhen::Reply,
     "wlan"},
    {CommandId::SetRemote,
     "set-remote",
     CommandKind::Query,
     {A::Secret, A::Secret, A::Secret, A::Secret, A::Secret, A::Secret, A::Secret, A::Secret},
     [](DeviceSession& d, Way w, std::string& r, const Args& a) {
         return d.set_remote(w, r, a[0].text, a[1].text, a[2].text, a[3].text, a[4].text, a[5].text,
                             a[6].text, a[7].text);
     },
     DoneWhen::ResultOne,
     "remote parameters"},
    {CommandId::Update, "update", CommandKind::Update, {A::File}, nullptr, DoneWhen::Reply, ""},
    {CommandId::Reboot,
     "reboot",
     CommandKind::SendOnly,
     {},
     [](DeviceSession& d, Way w, std::string& r, const Args&) { return d.system_reboot(w, r); },
     DoneWhen::Sent,
     ""},
    {CommandId::Send,
     "send",
     CommandKind::Query,
     {A::Text},
     [](DeviceSession& d, Way w, std::string& r, const Args& a) {
         return d.send_raw_command(w, r, a[0].text);
     },
     DoneWhen::Reply,
     ""},
    {CommandId::Backup, "backup", CommandKind::Backup, {A::File}, nullptr, DoneWhen::Reply, ""},
    {CommandId::Restore, "restore", CommandKind::Restore, {A::File}, nullptr, DoneWhen::Reply, ""},
};

std::string stdin_line(std::istream& in) {
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace

bool CommandRow::readsStdin(const std::vector<std::string>& given) const {
    for (size_t i = 0; i < args.size() && i < given.size(); ++i) {
        if (args[i] == ArgKind::Secret && given[i] == "-") return true;
    }
    return false;
}

const char* CommandRow::doneWord(bool dryRun) const {
    switch (kind) {
        case CommandKind::Update:
            return "updated";
        case CommandKind::Backup:
            return "backed up";
        case CommandKind::Restore:
            return dryRun ? "planned" : "restored";
        default:
            return done == DoneWhen::Sent ? "sent" : "answered";
    }
}

const CommandRow& command_row(CommandId id) {
    // The table is in the order of the identifiers.
    return kCatalogue[static_cast<size_t>(id)];
}

const std::vector<CommandRow>& command_rows() {
    return kCatalogue;
}

const CommandRow* find_command(const std::string& name) {
    for (const CommandRow& row : kCatalogue) {
        if (name == row.name) return &row;
    }
    return nullptr;
}

bool argument_count_fits(const CommandRow& row, size_t given, std::string& error) {
    const size_t want = row.args.size();
    if (given == want) return true;
    error = std::string(row.name) + " takes " + std::to_string(want) + " argument" +
            (want == 1 ? "" : "s") + ", got " + std::to_string(given);
    return false;
}

bool read_arguments(const CommandRow& row, const std::vector<std::string>& given,
                    const CodePage& codePage, std::vector<CommandArg>& out, std::string& error,
                    std::istream& in) {
    if (!argument_count_fits(row, given.size(), error)) return false;
    const auto deviceText = [&codePage](const std::string& arg) {
        return codePage.fromUnicode(
            QString::fromLocal8Bit(arg.data(), static_cast<qsizetype>(arg.size())));
    };
    // Numbers first, so that a bad one stops the run before stdin is read.
    std::vector<CommandArg> values(row.args.size());
    for (size_t i = 0; i < row.args.size(); ++i) {
        if (row.args[i] == ArgKind::Number && !parse_int32(given.at(i), values[i].number)) {
            error = "\"" + given.at(i) + "\" is not a whole number";
            return false;
        }
    }
    for (size_t i = 0; i < row.args.size(); ++i) {
        const std::string& arg = given.at(i);
        switch (row.args[i]) {
            case ArgKind::Number:
                break;
            case ArgKind::Secret:
                values[i].text = deviceText(arg == "-" ? stdin_line(in) : arg);
                break;
            case ArgKind::Text:
                values[i].text = deviceText(arg);
                break;
            case ArgKind::File:
                values[i].text = arg;
                break;
        }
    }
    out = std::move(values);
    return true;
}
