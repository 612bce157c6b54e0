// SPDX-License-Identifier: Apache-2.0
#include "fleet/command_catalogue.h"

#include <QString>
#include <istream>

#include "common/parse.h"
#include "common/sfunc.h"
#include "fleet/secret_fields.h"
#include "protocol/device_session.h"

namespace {

using A = ArgKind;
using AC = ArgCheck;
using Args = std::vector<CommandArg>;

TNetInfo net_info(const Args& a, size_t from) {
    return TNetInfo{a[from].number, a[from + 1].text, a[from + 2].text, a[from + 3].text,
                    a[from + 4].text};
}

// Argument specifications, by what they hold.
ArgDef text(const char* field, const char* usage) {
    return {A::Text, field, usage};
}
ArgDef fromStdin(const char* field, const char* usage) {
    return {A::Stdin, field, usage};
}
ArgDef number(const char* field, const char* usage, int32_t min = INT32_MIN,
              int32_t max = INT32_MAX) {
    return {A::Number, field, usage, min, max};
}
ArgDef file(const char* usage) {
    return {A::File, "file", usage};
}
// The four addresses of fixed addressing, after its "dhcp" number.
std::vector<ArgDef> addressing() {
    const auto address = [](const char* field, const char* usage, const char* key,
                            const char* problem) {
        return ArgDef{A::Text, field,  usage, INT32_MIN, INT32_MAX, AC::AddressUnlessDhcp,
                      key,     problem};
    };
    return {number("dhcp", "DHCP", 0, 1),
            address("ip", "IP", "msg001", "The IP address is not a legal IPv4 address."),
            address("netmask", "MASK", "msg002", "The netmask is not legal."),
            address("gateway", "GATEWAY", "msg003", "The gateway is not legal."),
            address("dns", "DNS", "msg004", "The DNS address is not legal.")};
}
std::vector<ArgDef> joined(std::vector<ArgDef> a, const std::vector<ArgDef>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

constexpr auto kNoCall = nullptr;

// The operations, in the order of CommandId, with the names and arguments `--help`
// documents.
const std::vector<CommandRow> kCatalogue = {
    {CommandId::Discover,
     "discover",
     CommandKind::Discover,
     {},
     kNoCall,
     DoneWhen::Reply,
     "",
     Role::Viewer,
     "op_discover",
     "find the devices that announce themselves"},
    {CommandId::Info,
     "info",
     CommandKind::Query,
     {},
     [](DeviceSession& d, Way w, std::string& r, const Args&) { return d.get_system_info(w, r); },
     DoneWhen::Reply,
     "",
     Role::Viewer,
     "op_info",
     "read the system information"},
    {CommandId::Network,
     "network",
     CommandKind::Query,
     {},
     [](DeviceSession& d, Way w, std::string& r, const Args&) { return d.get_network_info(w, r); },
     DoneWhen::Reply,
     "",
     Role::Viewer,
     "op_network",
     "read the network information"},
    {CommandId::Scan,
     "scan",
     CommandKind::Query,
     {},
     [](DeviceSession& d, Way w, std::string& r, const Args&) { return d.get_wlan_ap(w, r); },
     DoneWhen::Reply,
     "",
     Role::Viewer,
     "op_scan",
     "scan for Wi-Fi access points"},
    {CommandId::SetName,
     "set-name",
     CommandKind::Query,
     {text("name", "NAME")},
     [](DeviceSession& d, Way w, std::string& r, const Args& a) {
         return d.set_system_name(w, r, a[0].text);
     },
     DoneWhen::Reply,
     "name",
     Role::Operator,
     "op_set_name",
     "rename the device"},
    {CommandId::SetPrintmode,
     "set-printmode",
     CommandKind::Query,
     {number("printmode", "N", 0, 1)},
     [](DeviceSession& d, Way w, std::string& r, const Args& a) {
         return d.set_printmode(w, r, a[0].number);
     },
     DoneWhen::Reply,
     "printmode",
     Role::Operator,
     "op_set_printmode",
     "set the print mode (0 real-time, 1 file)"},
    {CommandId::SetReboot,
     "set-reboot",
     CommandKind::Query,
     {number("reboot", "N", 0, 7)},
     [](DeviceSession& d, Way w, std::string& r, const Args& a) {
         return d.set_autoreboot(w, r, a[0].number);
     },
     DoneWhen::Reply,
     "reboot",
     Role::Operator,
     "op_set_reboot",
     "set the restart period (0 off, 1 to 7 days)"},
    {CommandId::SetRecvtimeout,
     "set-recvtimeout",
     CommandKind::Query,
     {number("recvtimeout", "N", 0)},
     [](DeviceSession& d, Way w, std::string& r, const Args& a) {
         return d.set_recvtimeout(w, r, a[0].number);
     },
     DoneWhen::Reply,
     "recvtimeout",
     Role::Operator,
     "op_set_recvtimeout",
     "set the socket receive time-out"},
    {CommandId::SetMac,
     "set-mac",
     CommandKind::Query,
     {text("mac", "MAC")},
     [](DeviceSession& d, Way w, std::string& r, const Args& a) {
         return d.set_eth0_mac(w, r, a[0].text);
     },
     DoneWhen::Reply,
     "mac",
     Role::Operator,
     "op_set_mac",
     "set the eth0 MAC address"},
    {CommandId::SetUsbPorts,
     "set-usb-ports",
     CommandKind::Query,
     {number("port0", "P0", 0, 65535), number("port1", "P1", 0, 65535),
      number("port2", "P2", 0, 65535), number("port3", "P3", 0, 65535)},
     [](DeviceSession& d, Way w, std::string& r, const Args& a) {
         return d.set_usb_port(w, r, {a[0].number, a[1].number, a[2].number, a[3].number});
     },
     DoneWhen::Reply,
     "usb ports",
     Role::Operator,
     "op_set_usb_ports",
     "map USB ports 0 to 3 to socket ports"},
    {CommandId::SetEth0, "set-eth0", CommandKind::Query, addressing(),
     [](DeviceSession& d, Way w, std::string& r, const Args& a) {
         return d.set_eth0_config(w, r, net_info(a, 0));
     },
     DoneWhen::Reply, "eth0", Role::Operator, "op_set_eth0",
     "set the eth0 addressing (DHCP 1: the addresses are not used)"},
    {CommandId::SetWlan, "set-wlan", CommandKind::Query,
     joined({text("ssid", "SSID"), fromStdin("password", "PASSWORD")}, addressing()),
     [](DeviceSession& d, Way w, std::string& r, const Args& a) {
         return d.set_wlan_config(w, r, a[0].text, a[1].text, net_info(a, 2));
     },
     DoneWhen::Reply, "wlan", Role::Operator, "op_set_wlan",
     "join a Wi-Fi network (PASSWORD \"-\": read from stdin)"},
    {CommandId::SetRemote,
     "set-remote",
     CommandKind::Query,
     {fromStdin("mqtt.appid", "SYS_APPID"), fromStdin("mqtt.appkey", "SYS_APPKEY"),
      fromStdin("mqtt.dvsno", "SYS_DVSNO"), fromStdin("mqtt.server_url", "SYS_URL"),
      fromStdin("veltra.appid", "VL_APPID"), fromStdin("veltra.appkey", "VL_APPKEY"),
      fromStdin("veltra.dvsno", "VL_DVSNO"), fromStdin("veltra.server_url", "VL_URL")},
     [](DeviceSession& d, Way w, std::string& r, const Args& a) {
         return d.set_remote(w, r, a[0].text, a[1].text, a[2].text, a[3].text, a[4].text, a[5].text,
                             a[6].text, a[7].text);
     },
     DoneWhen::ResultOne,
     "remote parameters",
     Role::Admin,
     "op_set_remote",
     "set the cloud printing parameters (any value \"-\": read from stdin, one line each, in "
     "this order; read once, so many devices all get the same values)"},
    {CommandId::Update,
     "update",
     CommandKind::Update,
     {file("FILE")},
     kNoCall,
     DoneWhen::Reply,
     "",
     Role::Admin,
     "op_update",
     "send a firmware file"},
    {CommandId::Reboot,
     "reboot",
     CommandKind::SendOnly,
     {},
     [](DeviceSession& d, Way w, std::string& r, const Args&) { return d.system_reboot(w, r); },
     DoneWhen::Sent,
     "",
     Role::Operator,
     "op_reboot",
     "restart the device (prints nothing)"},
    {CommandId::Send,
     "send",
     CommandKind::Query,
     {text("json", "JSON")},
     [](DeviceSession& d, Way w, std::string& r, const Args& a) {
         return d.send_raw_command(w, r, a[0].text);
     },
     DoneWhen::Reply,
     "",
     Role::Admin,
     "op_send",
     "send a raw command text"},
    // Backup files hold the cloud services' app keys; restore writes them.
    {CommandId::Backup,
     "backup",
     CommandKind::Backup,
     {file("FILE")},
     kNoCall,
     DoneWhen::Reply,
     "",
     Role::Admin,
     "op_backup",
     "save the settings of the devices to a file",
     Finish::KeepFileIfAnswered},
    {CommandId::Restore,
     "restore",
     CommandKind::Restore,
     {file("FILE")},
     kNoCall,
     DoneWhen::Reply,
     "",
     Role::Admin,
     "op_restore",
     "send the settings of a backup file to the devices"},
    {CommandId::Details,
     "details",
     CommandKind::Query,
     {},
     [](DeviceSession& d, Way w, std::string& r, const Args&) { return d.get_system_info(w, r); },
     DoneWhen::Reply,
     "",
     Role::Viewer,
     "op_details",
     "read name, MAC and software"},
    {CommandId::Settings,
     "settings",
     CommandKind::Settings,
     {number("printmode", "N", 0, 1), number("reboot", "N", 0, 7), number("recvtimeout", "N", 0)},
     kNoCall,
     DoneWhen::Reply,
     "",
     Role::Operator,
     "op_settings",
     "set print mode, restart period and receive time-out"},
    {CommandId::Export,
     "export",
     CommandKind::Export,
     {},
     kNoCall,
     DoneWhen::Reply,
     "",
     Role::Viewer,
     "op_export",
     "export the device table as CSV"},
};

std::string stdin_line(std::istream& in) {
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

std::string out_of_range(const ArgDef& def) {
    return std::string(def.field) + " must be a whole number from " + std::to_string(def.min) +
           " to " + std::to_string(def.max);
}

}  // namespace

bool CommandRow::readsStdin(const std::vector<std::string>& given) const {
    for (size_t i = 0; i < args.size() && i < given.size(); ++i) {
        if (args[i].kind == ArgKind::Stdin && given[i] == "-") return true;
    }
    return false;
}

int CommandRow::argIndex(std::string_view field) const {
    for (size_t i = 0; i < args.size(); ++i) {
        if (field == args[i].field) return static_cast<int>(i);
    }
    return -1;
}

bool CommandRow::secretArg(size_t i) const {
    return i < args.size() && is_secret_field(args[i].field);
}

const char* CommandRow::doneWord(bool dryRun) const {
    switch (kind) {
        case CommandKind::Update:
            return "updated";
        case CommandKind::Backup:
            return "backed up";
        case CommandKind::Restore:
            return dryRun ? "planned" : "restored";
        case CommandKind::Settings:
            return "set";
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

std::optional<ArgProblem> check_arguments(const CommandRow& row,
                                          const std::vector<CommandArg>& args,
                                          const CodePage& codePage) {
    // Addresses are checked only where the row's "dhcp" argument is 0 (fixed).
    const int dhcpAt = row.argIndex("dhcp");
    const bool dhcp = dhcpAt >= 0 && static_cast<size_t>(dhcpAt) < args.size() &&
                      args[static_cast<size_t>(dhcpAt)].number == 1;
    for (size_t i = 0; i < row.args.size() && i < args.size(); ++i) {
        const ArgDef& def = row.args[i];
        if (def.kind == ArgKind::Number && (args[i].number < def.min || args[i].number > def.max))
            return ArgProblem{i, def.field, {}, out_of_range(def)};
        if (def.check == ArgCheck::AddressUnlessDhcp && !dhcp &&
            !IsLegalIP(codePage.toUnicode(args[i].text))) {
            return ArgProblem{i, def.field, def.problemKey ? def.problemKey : "",
                              def.problemText ? def.problemText : ""};
        }
    }
    return std::nullopt;
}

bool read_arguments(const CommandRow& row, const std::vector<std::string>& given,
                    const CodePage& codePage, std::vector<CommandArg>& out, std::string& error,
                    std::istream& in, std::optional<ArgProblem>* problem) {
    if (!argument_count_fits(row, given.size(), error)) return false;
    const auto deviceText = [&codePage](const std::string& arg) {
        return codePage.fromUnicode(
            QString::fromLocal8Bit(arg.data(), static_cast<qsizetype>(arg.size())));
    };
    // Numbers first, so that a bad one stops the run before stdin is read.
    std::vector<CommandArg> values(row.args.size());
    for (size_t i = 0; i < row.args.size(); ++i) {
        if (row.args[i].kind != ArgKind::Number) continue;
        if (!parse_int32(given.at(i), values[i].number)) {
            error = "\"" + given.at(i) + "\" is not a whole number";
            return false;
        }
        if (values[i].number < row.args[i].min || values[i].number > row.args[i].max) {
            error = out_of_range(row.args[i]);
            if (problem) *problem = ArgProblem{i, row.args[i].field, {}, error};
            return false;
        }
    }
    for (size_t i = 0; i < row.args.size(); ++i) {
        const std::string& arg = given.at(i);
        switch (row.args[i].kind) {
            case ArgKind::Number:
                break;
            case ArgKind::Stdin:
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
    if (auto bad = check_arguments(row, values, codePage)) {
        error = bad->message;
        if (problem) *problem = std::move(bad);
        return false;
    }
    out = std::move(values);
    return true;
}
