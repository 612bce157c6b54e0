// SPDX-License-Identifier: Apache-2.0
#include "sim_settings.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstdio>

#include "common/json_number.h"
#include "common/parse.h"

namespace {

bool is_ipv4(const std::string& text) {
    in_addr a{};
    return inet_pton(AF_INET, text.c_str(), &a) == 1;
}

bool is_netmask(const std::string& text) {
    in_addr a{};
    if (inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
    const uint32_t m = ntohl(a.s_addr);
    // Ones from the top, then zeros only.
    return m != 0 && (~m & (~m + 1)) == 0;
}

// "00:11:22:33:44:55" or with '-'; unicast and not all zero. Upper case with ':' in `out`.
bool normal_mac(const std::string& text, std::string& out) {
    if (text.size() != 17) return false;
    unsigned char bytes[6];
    for (int i = 0; i < 6; ++i) {
        const char* p = text.data() + 3 * i;
        if (i > 0 && p[-1] != ':' && p[-1] != '-') return false;
        unsigned v = 0;
        const auto [end, ec] = std::from_chars(p, p + 2, v, 16);
        if (ec != std::errc() || end != p + 2) return false;
        bytes[i] = static_cast<unsigned char>(v);
    }
    if (bytes[0] & 0x01) return false;  // multicast or broadcast
    bool zero = true;
    for (unsigned char b : bytes) zero = zero && b == 0;
    if (zero) return false;
    char norm[18];
    std::snprintf(norm, sizeof norm, "%02X:%02X:%02X:%02X:%02X:%02X", bytes[0], bytes[1], bytes[2],
                  bytes[3], bytes[4], bytes[5]);
    out = norm;
    return true;
}

// dhcp, ip, mask, gateway, dns of an interface. A fixed address needs a valid address and
// mask; gateway and DNS may be empty. With DHCP every text is kept as sent if it is empty
// or a valid address.
bool read_net_config(const QJsonObject& o, NetConfig& out, std::string& error) {
    long long dhcp = 0;
    if (!int_member(o, "dhcp", 0, 1, dhcp, error)) return false;
    NetConfig n;
    n.dhcp = static_cast<int>(dhcp);
    if (!text_member(o, "ip", n.ip, error) || !text_member(o, "mask", n.mask, error) ||
        !text_member(o, "gateway", n.gateway, error) || !text_member(o, "dns", n.dns, error)) {
        return false;
    }
    if (n.dhcp == 0 && (n.ip.empty() || n.mask.empty())) {
        error = "a fixed address needs ip and mask";
        return false;
    }
    if (!n.ip.empty() && !is_ipv4(n.ip)) {
        error = "ip is not an IPv4 address";
        return false;
    }
    if (!n.mask.empty() && !is_netmask(n.mask)) {
        error = "mask is not a netmask";
        return false;
    }
    if (!n.gateway.empty() && !is_ipv4(n.gateway)) {
        error = "gateway is not an IPv4 address";
        return false;
    }
    if (!n.dns.empty() && !is_ipv4(n.dns)) {
        error = "dns is not an IPv4 address";
        return false;
    }
    out = n;
    return true;
}

bool read_cloud(const QJsonObject& command, const char* key, CloudParams& out, std::string& error) {
    const auto v = command.value(key);
    if (!v.isObject()) {
        error = std::string(key) + " is not an object";
        return false;
    }
    const auto o = v.toObject();
    CloudParams c;
    if (!text_member(o, "appid", c.appid, error) || !text_member(o, "appkey", c.appkey, error) ||
        !text_member(o, "dvsno", c.dvsno, error) ||
        !text_member(o, "server_url", c.server_url, error)) {
        error = std::string(key) + ": " + error;
        return false;
    }
    out = c;
    return true;
}

}  // namespace

bool int_member(const QJsonObject& o, const char* key, long long low, long long high,
                long long& out, std::string& error) {
    const auto v = o.value(key);
    long long n = 0;
    bool ok = false;
    if (v.isString()) {
        int64_t parsed = 0;
        ok = parse_int64(v.toString().toStdString(), parsed);
        n = parsed;
    } else if (v.isDouble()) {
        const auto whole = json_whole_number(v.toDouble());
        ok = whole.has_value();
        n = whole.value_or(0);
    }
    if (v.isUndefined()) {
        error = std::string("missing ") + key;
        return false;
    }
    if (!ok) {
        error = std::string(key) + " is not an integer";
        return false;
    }
    if (n < low || n > high) {
        error =
            std::string(key) + " must be " + std::to_string(low) + " to " + std::to_string(high);
        return false;
    }
    out = n;
    return true;
}

bool text_member(const QJsonObject& o, const char* key, std::string& out, std::string& error) {
    const auto v = o.value(key);
    if (v.isString()) {
        out = v.toString().toStdString();
        return true;
    }
    if (v.isDouble()) {
        out = json_number_text(v.toDouble());
        return true;
    }
    error = v.isUndefined() ? std::string("missing ") + key : std::string(key) + " is not text";
    return false;
}

SettingResult apply_setting(const std::string& cmd, const QJsonObject& c, DeviceState& state,
                            std::string& error) {
    DeviceState s = state;
    long long n = 0;
    bool ok = false;
    if (cmd == "set_system_name") {
        ok = text_member(c, "name", s.name, error);
    } else if (cmd == "set_printmode") {
        ok = int_member(c, "printmode", 0, 1, n, error);
        s.printmode = static_cast<int>(n);
    } else if (cmd == "set_reboot") {
        ok = int_member(c, "reboot", 0, 7, n, error);
        s.reboot = static_cast<int>(n);
    } else if (cmd == "set_recvtimeout") {
        ok = int_member(c, "recvtimeout", 0, 65535, n, error);
        s.recvtimeout = static_cast<int>(n);
    } else if (cmd == "set_eth0_mac") {
        std::string mac;
        ok = text_member(c, "mac", mac, error);
        if (ok && !normal_mac(mac, s.eth0Mac)) {
            error = "mac is not a unicast MAC address";
            ok = false;
        }
    } else if (cmd == "set_usb_port") {
        ok = true;
        for (int i = 0; ok && i < 4; ++i) {
            const std::string key = "port" + std::to_string(i);
            ok = int_member(c, key.c_str(), 1, 65535, n, error);
            s.usb[i].port = static_cast<int>(n);
        }
    } else if (cmd == "set_eth0_config") {
        ok = read_net_config(c, s.eth0, error);
    } else if (cmd == "set_wlan_config") {
        // The password only matters for joining; a simulated device joins at once and keeps
        // no copy of it.
        std::string password;
        ok = text_member(c, "ssid", s.wlanSsid, error) &&
             text_member(c, "password", password, error) && read_net_config(c, s.wlan, error);
    } else if (cmd == "set_remote") {
        ok = read_cloud(c, "mqtt", s.mqtt, error) && read_cloud(c, "veltra", s.veltra, error);
    } else {
        return SettingResult::NotASetting;
    }
    if (!ok) return SettingResult::Refused;
    state = s;
    return SettingResult::Applied;
}
