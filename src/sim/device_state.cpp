// SPDX-License-Identifier: Apache-2.0
#include "device_state.h"

#include <arpa/inet.h>

#include <QJsonArray>
#include <climits>
#include <cstdio>

#include "common/json_number.h"
#include "device_json.h"

namespace {

std::string mac_for(int index, const std::string& address, int kind) {
    // Locally administered unicast addresses, unique per device and interface. The low
    // three bytes of the device's IPv4 address, so that devices of separate simulators
    // (at separate addresses) differ too; else its index.
    in_addr a{};
    if (inet_pton(AF_INET, address.c_str(), &a) == 1)
        index = static_cast<int>(ntohl(a.s_addr) & 0xFFFFFF);
    char text[18];
    std::snprintf(text, sizeof text, "02:0D:%02X:%02X:%02X:%02X", kind & 0xFF, (index >> 16) & 0xFF,
                  (index >> 8) & 0xFF, index & 0xFF);
    return text;
}

// Reads members of one object, noting those of the wrong shape.
class Reader {
  public:
    Reader(const QJsonObject& o, std::string prefix, std::vector<std::string>& ignored)
        : o_(o), prefix_(std::move(prefix)), ignored_(ignored) {}

    void text(const char* key, std::string& out) {
        const auto v = o_.value(key);
        if (v.isUndefined()) return;
        if (v.isString()) {
            out = v.toString().toStdString();
        } else {
            ignored_.push_back(prefix_ + key);
        }
    }
    void integer(const char* key, int& out) {
        const auto v = o_.value(key);
        if (v.isUndefined()) return;
        const auto whole = v.isDouble() ? json_whole_number(v.toDouble()) : std::nullopt;
        if (whole && *whole >= INT_MIN && *whole <= INT_MAX) {
            out = static_cast<int>(*whole);
        } else {
            ignored_.push_back(prefix_ + key);
        }
    }
    // Calls `f` with a reader of the nested object `key`, if there is one.
    template <typename F>
    void object(const char* key, F f) {
        const auto v = o_.value(key);
        if (v.isUndefined()) return;
        if (!v.isObject()) {
            ignored_.push_back(prefix_ + key);
            return;
        }
        Reader nested(v.toObject(), prefix_ + key + ".", ignored_);
        f(nested);
    }

  private:
    QJsonObject o_;
    std::string prefix_;
    std::vector<std::string>& ignored_;
};

void read_net(Reader& r, NetConfig& n) {
    r.integer("dhcp", n.dhcp);
    r.text("ip", n.ip);
    r.text("mask", n.mask);
    r.text("gateway", n.gateway);
    r.text("dns", n.dns);
}

void read_cloud(Reader& r, CloudParams& c) {
    r.text("appid", c.appid);
    r.text("appkey", c.appkey);
    r.text("server_url", c.server_url);
    r.text("dvsno", c.dvsno);
}

}  // namespace

DeviceState default_device_state(int index, const std::string& address, const std::string& name,
                                 const std::string& dvsno) {
    DeviceState s;
    s.name = name;
    s.eth0Mac = mac_for(index, address, 0);
    s.wlanMac = mac_for(index, address, 1);
    s.eth0 = {0, address, "255.0.0.0", "127.0.0.254", "127.0.0.53"};
    s.wlan = {1, "", "", "", ""};
    for (int i = 0; i < 4; ++i) s.usb[i].port = 9100 + i;
    s.usb[1].dev = "/dev/usb/lp0";
    s.usb[1].info = "Simulated Label Printer";
    s.mqtt = {"", "", "", dvsno};
    return s;
}

QJsonObject device_state_to_json(const DeviceState& s) {
    QJsonArray usb;
    for (const auto& u : s.usb) usb.append(usb_json(u, PortForm::Number));
    QJsonObject eth0 = net_json(s.eth0);
    eth0.insert("mac", json_text(s.eth0Mac));
    QJsonObject wlan = wlan_json(s);
    wlan.insert("mac", json_text(s.wlanMac));
    return {{"name", json_text(s.name)},
            {"printmode", s.printmode},
            {"reboot", s.reboot},
            {"recvtimeout", s.recvtimeout},
            {"eth0", eth0},
            {"wlan", wlan},
            {"4g", address_json(s.lteIp, s.lteMac)},
            {"usb", usb},
            {"mqtt", cloud_json(s.mqtt)},
            {"veltra", cloud_json(s.veltra)},
            {"software", json_text(s.software)},
            {"firmware_updates", s.firmwareUpdates},
            {"firmware_file", json_text(s.firmwareFile)}};
}

void device_state_from_json(const QJsonObject& json, DeviceState& s,
                            std::vector<std::string>& ignored) {
    Reader r(json, "", ignored);
    r.text("name", s.name);
    r.integer("printmode", s.printmode);
    r.integer("reboot", s.reboot);
    r.integer("recvtimeout", s.recvtimeout);
    r.object("eth0", [&](Reader& n) {
        read_net(n, s.eth0);
        n.text("mac", s.eth0Mac);
    });
    r.object("wlan", [&](Reader& n) {
        read_net(n, s.wlan);
        n.text("mac", s.wlanMac);
        n.text("ssid", s.wlanSsid);
    });
    r.object("4g", [&](Reader& n) {
        n.text("ip", s.lteIp);
        n.text("mac", s.lteMac);
    });
    const auto usb = json.value("usb");
    if (!usb.isUndefined()) {
        const auto ports = usb.toArray();
        if (!usb.isArray() || ports.size() != 4) {
            ignored.push_back("usb");
        } else {
            for (int i = 0; i < 4; ++i) {
                if (!ports[i].isObject()) {
                    ignored.push_back("usb." + std::to_string(i));
                    continue;
                }
                Reader u(ports[i].toObject(), "usb." + std::to_string(i) + ".", ignored);
                u.text("dev", s.usb[i].dev);
                u.integer("port", s.usb[i].port);
                u.text("info", s.usb[i].info);
            }
        }
    }
    r.object("mqtt", [&](Reader& c) { read_cloud(c, s.mqtt); });
    r.object("veltra", [&](Reader& c) { read_cloud(c, s.veltra); });
    r.text("software", s.software);
    r.integer("firmware_updates", s.firmwareUpdates);
    r.text("firmware_file", s.firmwareFile);
}
