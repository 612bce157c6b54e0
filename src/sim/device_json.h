// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QJsonObject>
#include <QString>
#include <string>

#include "device_state.h"

// JSON forms of the parts of a device state. The state file and the replies write a part
// the same way, so both take it from here.

// A UTF-8 text as a JSON string value.
QString json_text(const std::string& utf8);

// dhcp, ip, mask, gateway, dns.
QJsonObject net_json(const NetConfig& net);
// The Wi-Fi interface: its net_json with the ssid.
QJsonObject wlan_json(const DeviceState& state);
// appid, appkey, server_url, dvsno.
QJsonObject cloud_json(const CloudParams& cloud);
// ip and mac of an interface.
QJsonObject address_json(const std::string& ip, const std::string& mac);

// The state file keeps a USB port's socket port as a number; the replies send it as text,
// as the device firmware does.
enum class PortForm { Number, Text };
// dev, port, info.
QJsonObject usb_json(const UsbPort& usb, PortForm form);
