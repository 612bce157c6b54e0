// SPDX-License-Identifier: Apache-2.0
#include "cli/cli_options.h"

#include <map>

const char* const kCliUsage =
    R"(Usage: ondractl [options] <command> [arguments]

Configures a print server from the shell.

Options:
  --way net|usb|mqtt     link (default net)
  --host ADDRESS         device address for --way net
  --port N               device TCP port (default: setting, 5000)
  --device-no D          device number for --way mqtt
  --broker HOST[:PORT]   MQTT broker (default: settings)
  --timeout MS           reply wait (default: setting, 5000)
  --config FILE          settings file (default: the one the window uses)
  -h, --help             this text
  --version              the program's version
Options may also follow the command; after "--" every word is an argument.

Commands:
  discover [--seconds S] [--listen-port N] [--json]
      listen S seconds (default 3; 1.5 is fine), then print one line per device heard,
      "ADDRESS<TAB>NAME", first heard first, control characters in names escaped
      (\n, \t, \x1b ...; a JSON array with --json)
  info | network | scan            get_system_info | get_network_info | get_wlan_ap
  set-name NAME | set-printmode N | set-reboot N | set-recvtimeout N | set-mac MAC
  set-usb-ports P0 P1 P2 P3
  set-eth0 DHCP IP MASK GATEWAY DNS
  set-wlan SSID PASSWORD DHCP IP MASK GATEWAY DNS     (PASSWORD "-": read from stdin)
  set-remote SYS_APPID SYS_APPKEY SYS_DVSNO SYS_URL VL_APPID VL_APPKEY VL_DVSNO VL_URL
                       (any value "-": read from stdin, one line each, in this order)
  update FILE [--verify] [--verify-seconds S]
                       announce, send if accepted, print the final reply
                       (progress on stderr when stderr is a terminal); --verify then
                       waits up to S seconds (default: setting firmware/verify_seconds,
                       120) for the device to answer again and prints "software before:"
                       and "software after:" lines; --verify-seconds implies --verify
  reboot               prints nothing
  send JSON            send a raw command text
  help                 this text

Output: the reply text as received, then a newline.
Exit status: 0 a reply came (reboot: the command was sent); 1 no reply within the wait;
  2 usage error or bad argument (nothing sent); 3 the link could not be opened
  (stderr names the address and the reason); 4 update refused or failed, or (--verify)
  the software version did not change or the device did not answer again in time;
  5 malformed reply (wrong start mark, size or checksum, or not JSON; what arrived is
  printed); 6 the device refused the command (its reply has result 0; stderr gives its
  error).
)";

namespace {

bool parse_positive(const std::string& text, int max, int& out) {
    int32_t v = 0;
    if (!parse_int32(text, v) || v <= 0 || v > max) return false;
    out = v;
    return true;
}

// Number of arguments each command takes.
const std::map<std::string, int> kArity = {
    {"discover", 0},   {"info", 0},          {"network", 0},    {"scan", 0},
    {"set-name", 1},   {"set-printmode", 1}, {"set-reboot", 1}, {"set-recvtimeout", 1},
    {"set-mac", 1},    {"set-usb-ports", 4}, {"set-eth0", 5},   {"set-wlan", 7},
    {"set-remote", 8}, {"update", 1},        {"reboot", 0},     {"send", 1},
    {"backup", 1},     {"restore", 1},
};

}  // namespace

bool parse_cli(const std::vector<std::string>& argv, CliOptions& o, std::string& error) {
    size_t i = 0;
    bool endOfOptions = false;  // after "--" every word is an argument
    const auto value = [&](const std::string& name, std::string& out) {
        if (i + 1 >= argv.size()) {
            error = name + " needs a value";
            return false;
        }
        out = argv[++i];
        return true;
    };
    const auto isDiscoverOption = [](const std::string& a) {
        return a == "--json" || a == "--seconds" || a == "--listen-port";
    };
    const auto parseDiscoverOption = [&](const std::string& a) {
        std::string v;
        if (a == "--json") {
            o.json = true;
        } else if (a == "--seconds") {
            double s = 0;
            if (!value(a, v)) return false;
            if (!parse_seconds(v, s) || s <= 0 || s > 86400) {
                error = "--seconds must be a positive number";
                return false;
            }
            o.seconds = s;
        } else {
            int p = 0;
            if (!value(a, v)) return false;
            if (!parse_positive(v, 65535, p)) {
                error = "--listen-port must be a number from 1 to 65535";
                return false;
            }
            o.listenPort = p;
        }
        return true;
    };
    for (; i < argv.size(); ++i) {
        const std::string& a = argv[i];
        std::string v;
        if (!endOfOptions && (a == "-h" || a == "--help" || (o.command.empty() && a == "help"))) {
            o.help = true;
            return true;
        }
        if (!endOfOptions && a == "--version") {
            o.version = true;
            return true;
        }
        if (!endOfOptions && a == "--") {
            endOfOptions = true;
            continue;
        }
        // Options stand before or after the command; discover's own come first.
        const bool option = !endOfOptions && a.rfind("--", 0) == 0;
        if (option && o.command == "update" && (a == "--verify" || a == "--verify-seconds")) {
            if (a == "--verify-seconds") {
                int secs = 0;
                if (!value(a, v)) return false;
                if (!parse_positive(v, 86400, secs)) {
                    error = "--verify-seconds must be a number of seconds from 1 to 86400";
                    return false;
                }
                o.verifySeconds = secs;
            }
            o.verify = true;
            continue;
        }
        if (option && o.command == "discover" && isDiscoverOption(a)) {
            if (!parseDiscoverOption(a)) return false;
            continue;
        }
        if (option) {
            if (a == "--way") {
                if (!value(a, v)) return false;
                if (v == "net")
                    o.way = Way::Net;
                else if (v == "usb")
                    o.way = Way::Usb;
                else if (v == "mqtt")
                    o.way = Way::Mqtt;
                else {
                    error = "--way must be net, usb or mqtt, not \"" + v + "\"";
                    return false;
                }
            } else if (a == "--host") {
                if (!value(a, o.host)) return false;
            } else if (a == "--port") {
                int p = 0;
                if (!value(a, v)) return false;
                if (!parse_positive(v, 65535, p)) {
                    error = "--port must be a number from 1 to 65535";
                    return false;
                }
                o.port = p;
            } else if (a == "--device-no") {
                if (!value(a, o.deviceNo)) return false;
            } else if (a == "--broker") {
                if (!value(a, o.broker)) return false;
                std::string host;
                int port = 0;
                if (!parse_host_port(o.broker, host, port, PortRule::Optional)) {
                    error = "--broker must be HOST or HOST:PORT with a port from 1 to 65535";
                    return false;
                }
            } else if (a == "--timeout") {
                int t = 0;
                if (!value(a, v)) return false;
                if (!parse_positive(v, 3600000, t)) {
                    error = "--timeout must be a number of milliseconds from 1 to 3600000";
                    return false;
                }
                o.timeoutMs = t;
            } else if (a == "--config") {
                if (!value(a, o.config)) return false;
            } else if (!parse_fleet_option(argv, i, o.fleet, error)) {
                if (error.empty()) error = "unknown option " + a;
                return false;
            }
            continue;
        }
        if (o.command.empty()) {
            o.command = a;
            if (!kArity.count(a)) {
                error = "unknown command \"" + a + "\"";
                return false;
            }
            continue;
        }
        if (o.command == "restore" && parse_restore_flag(a, o.fleet)) continue;
        o.args.push_back(a);
    }
    if (o.command.empty()) {
        error = "no command given";
        return false;
    }
    const int want = kArity.at(o.command);
    if (static_cast<int>(o.args.size()) != want) {
        error = o.command + " takes " + std::to_string(want) + " argument" +
                (want == 1 ? "" : "s") + ", got " + std::to_string(o.args.size());
        return false;
    }
    if (o.command != "discover" && !is_fleet_run(o)) {
        if (o.way == Way::Net && o.host.empty()) {
            error = "--host is needed for --way net";
            return false;
        }
        if (o.way == Way::Mqtt && o.deviceNo.empty()) {
            error = "--device-no is needed for --way mqtt";
            return false;
        }
    }
    return check_fleet_options(o, error);
}
