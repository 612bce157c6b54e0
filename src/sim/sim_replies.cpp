// SPDX-License-Identifier: Apache-2.0
#include "sim_replies.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

#include "protocol/packet.h"

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

std::string compact(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

QJsonObject address_and_mac(const std::string& ip, const std::string& mac) {
    return {{"ip", q(ip)}, {"mac", q(mac)}};
}

QJsonObject cloud(const CloudParams& c) {
    return {{"appid", q(c.appid)},
            {"appkey", q(c.appkey)},
            {"server_url", q(c.server_url)},
            {"dvsno", q(c.dvsno)}};
}

QJsonObject net(const NetConfig& n) {
    return {{"dhcp", n.dhcp},
            {"ip", q(n.ip)},
            {"mask", q(n.mask)},
            {"gateway", q(n.gateway)},
            {"dns", q(n.dns)}};
}

}  // namespace

std::string system_info_reply(const DeviceState& s, const std::string& runtime) {
    QJsonObject o{{"name", q(s.name)},
                  {"software", q(s.software)},
                  {"runtime", q(runtime)},
                  {"printmode", s.printmode},
                  {"reboot", s.reboot},
                  {"recvtimeout", s.recvtimeout},
                  {"eth0", address_and_mac(s.eth0.ip, s.eth0Mac)},
                  {"wlan", address_and_mac(s.wlan.ip, s.wlanMac)},
                  {"4g", address_and_mac(s.lteIp, s.lteMac)},
                  {"mqtt", cloud(s.mqtt)},
                  {"veltra", cloud(s.veltra)}};
    for (int i = 0; i < 4; ++i) {
        // Ports go out as text, as the device firmware writes them; the tool takes both.
        o.insert(QStringLiteral("usb%1").arg(i),
                 QJsonObject{{"dev", q(s.usb[i].dev)},
                             {"port", QString::number(s.usb[i].port)},
                             {"info", q(s.usb[i].info)}});
    }
    return compact(o);
}

std::string network_info_reply(const DeviceState& s) {
    QJsonObject wlan = net(s.wlan);
    wlan.insert("ssid", q(s.wlanSsid));
    return compact(QJsonObject{{"eth0", net(s.eth0)}, {"wlan", wlan}});
}

std::string wlan_ap_reply(int count) {
    QJsonArray aps;
    for (int i = 0; i < count; ++i) {
        char mac[18];
        std::snprintf(mac, sizeof mac, "0A:1B:2C:3D:4E:%02X", i & 0xFF);
        aps.append(QJsonObject{{"ssid", QStringLiteral("SimNet-%1").arg(i + 1)},
                               {"mac", QString::fromLatin1(mac)},
                               // Signal strength as a number: the tool takes text or number.
                               {"signal", -40 - 7 * i}});
    }
    return compact(QJsonObject{{"ap", aps}});
}

std::string result_reply(bool ok, const std::string& error) {
    QJsonObject o{{"result", ok ? "1" : "0"}};
    if (!ok && !error.empty()) o.insert("error", q(error));
    return compact(o);
}

std::string runtime_text(long long seconds) {
    if (seconds < 0) seconds = 0;
    char text[48];
    std::snprintf(text, sizeof text, "%lldd %02lld:%02lld:%02lld", seconds / 86400,
                  seconds / 3600 % 24, seconds / 60 % 60, seconds % 60);
    return text;
}

bool device_replies_fit(const DeviceState& state) {
    // The longest run time text, so that a state is refused while its replies would still fit.
    static const std::string longestRuntime = runtime_text(99999LL * 86400 + 86399);
    return system_info_reply(state, longestRuntime).size() <= static_cast<size_t>(kMaxJsonSize) &&
           network_info_reply(state).size() <= static_cast<size_t>(kMaxJsonSize);
}
