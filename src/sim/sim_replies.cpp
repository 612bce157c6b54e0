// SPDX-License-Identifier: Apache-2.0
#include "sim_replies.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

#include "device_json.h"
#include "protocol/packet.h"

namespace {

std::string compact(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

}  // namespace

std::string system_info_reply(const DeviceState& s, const std::string& runtime) {
    QJsonObject o{{"name", json_text(s.name)},
                  {"software", json_text(s.software)},
                  {"runtime", json_text(runtime)},
                  {"printmode", s.printmode},
                  {"reboot", s.reboot},
                  {"recvtimeout", s.recvtimeout},
                  {"eth0", address_json(s.eth0.ip, s.eth0Mac)},
                  {"wlan", address_json(s.wlan.ip, s.wlanMac)},
                  {"4g", address_json(s.lteIp, s.lteMac)},
                  {"mqtt", cloud_json(s.mqtt)},
                  {"veltra", cloud_json(s.veltra)}};
    for (int i = 0; i < 4; ++i) {
        // usb0 to usb3, ports as text as the device firmware sends them.
        o.insert(QStringLiteral("usb%1").arg(i), usb_json(s.usb[i], PortForm::Text));
    }
    return compact(o);
}

std::string network_info_reply(const DeviceState& s) {
    return compact(QJsonObject{{"eth0", net_json(s.eth0)}, {"wlan", wlan_json(s)}});
}

std::string announcement_json(const DeviceState& s, bool withMac) {
    // The eth0 MAC tells the device from others of its name, at whatever address.
    QJsonObject o{{"name", json_text(s.name)}};
    if (withMac && !s.eth0Mac.empty()) o.insert("mac", json_text(s.eth0Mac));
    return compact(o);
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
    if (!ok && !error.empty()) o.insert("error", json_text(error));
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
