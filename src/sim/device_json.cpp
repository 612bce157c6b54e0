// SPDX-License-Identifier: Apache-2.0
#include "device_json.h"

QString json_text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

QJsonObject net_json(const NetConfig& n) {
    return {{"dhcp", n.dhcp},
            {"ip", json_text(n.ip)},
            {"mask", json_text(n.mask)},
            {"gateway", json_text(n.gateway)},
            {"dns", json_text(n.dns)}};
}

QJsonObject wlan_json(const DeviceState& s) {
    QJsonObject wlan = net_json(s.wlan);
    wlan.insert("ssid", json_text(s.wlanSsid));
    return wlan;
}

QJsonObject cloud_json(const CloudParams& c) {
    return {{"appid", json_text(c.appid)},
            {"appkey", json_text(c.appkey)},
            {"server_url", json_text(c.server_url)},
            {"dvsno", json_text(c.dvsno)}};
}

QJsonObject address_json(const std::string& ip, const std::string& mac) {
    return {{"ip", json_text(ip)}, {"mac", json_text(mac)}};
}

QJsonObject usb_json(const UsbPort& u, PortForm form) {
    const QJsonValue port =
        form == PortForm::Text ? QJsonValue(QString::number(u.port)) : QJsonValue(u.port);
    return {{"dev", json_text(u.dev)}, {"port", port}, {"info", json_text(u.info)}};
}
