// SPDX-License-Identifier: Apache-2.0
#include "cli/fleet_command.h"

#include <QString>
#include <charconv>
#include <iostream>
#include <map>

#include "cli/cli_options.h"
#include "protocol/device_session.h"

namespace {

bool whole_number(const std::string& text, int32_t& value, std::string& error) {
    const char* end = text.data() + text.size();
    const auto [p, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || p != end) {
        error = "\"" + text + "\" is not a whole number";
        return false;
    }
    return true;
}

bool whole_numbers(const std::vector<std::string>& args, size_t from, size_t count,
                   std::vector<int32_t>& out, std::string& error) {
    for (size_t i = from; i < from + count; ++i) {
        int32_t v = 0;
        if (!whole_number(args[i], v, error)) return false;
        out.push_back(v);
    }
    return true;
}

std::string password_from_stdin() {
    std::string line;
    std::getline(std::cin, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

using Call = std::function<bool(DeviceSession&, int32_t way, std::string& ret)>;

}  // namespace

DeviceReport reply_report(const CommandOutcome& outcome) {
    DeviceReport r;
    r.ok = outcome.answered();
    if (r.ok) {
        r.reply = outcome.reply;
    } else {
        r.error = outcome.reason.empty() ? "no reply" : outcome.reason;
    }
    return r;
}

bool make_command_job(const CliOptions& o, const CodePage& codePage, FleetRunner::Job& job,
                      std::string& error) {
    const auto text = [&codePage](const std::string& arg) {
        return codePage.fromUnicode(
            QString::fromLocal8Bit(arg.data(), static_cast<qsizetype>(arg.size())));
    };
    const auto& a = o.args;
    const std::string& c = o.command;
    std::vector<int32_t> n;
    Call call;

    using Query = bool (DeviceSession::*)(int32_t, std::string&);
    const std::map<std::string, Query> queries = {{"info", &DeviceSession::get_system_info},
                                                  {"network", &DeviceSession::get_network_info},
                                                  {"scan", &DeviceSession::get_wlan_ap},
                                                  {"reboot", &DeviceSession::system_reboot}};
    if (const auto it = queries.find(c); it != queries.end()) {
        const Query q = it->second;
        call = [q](DeviceSession& d, int32_t way, std::string& ret) { return (d.*q)(way, ret); };
    } else if (c == "send" || c == "set-name" || c == "set-mac") {
        const std::string value = text(a[0]);
        using Setter = bool (DeviceSession::*)(int32_t, std::string&, const std::string&);
        const Setter s = c == "send"       ? &DeviceSession::send_raw_command
                         : c == "set-name" ? &DeviceSession::set_system_name
                                           : &DeviceSession::set_eth0_mac;
        call = [s, value](DeviceSession& d, int32_t way, std::string& ret) {
            return (d.*s)(way, ret, value);
        };
    } else if (c == "set-printmode" || c == "set-reboot" || c == "set-recvtimeout") {
        if (!whole_numbers(a, 0, 1, n, error)) return false;
        using Setter = bool (DeviceSession::*)(int32_t, std::string&, int32_t);
        const Setter s = c == "set-printmode" ? &DeviceSession::set_printmode
                         : c == "set-reboot"  ? &DeviceSession::set_autoreboot
                                              : &DeviceSession::set_recvtimeout;
        const int32_t v = n[0];
        call = [s, v](DeviceSession& d, int32_t way, std::string& ret) {
            return (d.*s)(way, ret, v);
        };
    } else if (c == "set-usb-ports") {
        if (!whole_numbers(a, 0, 4, n, error)) return false;
        call = [n](DeviceSession& d, int32_t way, std::string& ret) {
            return d.set_usb_port(way, ret, n);
        };
    } else if (c == "set-eth0") {
        if (!whole_numbers(a, 0, 1, n, error)) return false;
        const TNetInfo net{n[0], text(a[1]), text(a[2]), text(a[3]), text(a[4])};
        call = [net](DeviceSession& d, int32_t way, std::string& ret) {
            return d.set_eth0_config(way, ret, net);
        };
    } else if (c == "set-wlan") {
        if (!whole_numbers(a, 2, 1, n, error)) return false;
        const std::string ssid = text(a[0]);
        const std::string password = text(a[1] == "-" ? password_from_stdin() : a[1]);
        const TNetInfo net{n[0], text(a[3]), text(a[4]), text(a[5]), text(a[6])};
        call = [ssid, password, net](DeviceSession& d, int32_t way, std::string& ret) {
            return d.set_wlan_config(way, ret, ssid, password, net);
        };
    } else if (c == "set-remote") {
        std::vector<std::string> v;
        for (const std::string& arg : a) v.push_back(text(arg));
        call = [v](DeviceSession& d, int32_t way, std::string& ret) {
            return d.set_remote(way, ret, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
        };
    } else {
        error = c + " does not run on many devices";
        return false;
    }

    const int32_t way = way_number(o.way);
    const bool reboot = c == "reboot";
    job = [call, way, reboot](DeviceSession& d, const FleetTarget&) {
        const CommandOutcome outcome =
            d.run([&](DeviceSession& s, std::string& ret) { return call(s, way, ret); });
        if (!reboot) return reply_report(outcome);
        // A reboot is done once it is sent; the device need not answer.
        DeviceReport r;
        r.ok = !outcome.failed();
        if (!r.ok) r.error = outcome.reason;
        return r;
    };
    return true;
}
