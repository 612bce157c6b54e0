// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QJsonObject>
#include <array>
#include <string>
#include <vector>

// What a simulated print server remembers across commands and restarts. Texts are UTF-8.
struct NetConfig {
    int dhcp = 0;  // 0 fixed address, 1 DHCP
    std::string ip, mask, gateway, dns;
    bool operator==(const NetConfig&) const = default;
};

struct UsbPort {
    std::string dev;
    int port = 9100;  // socket port mapped to this USB port
    std::string info;
    bool operator==(const UsbPort&) const = default;
};

struct CloudParams {
    std::string appid, appkey, server_url, dvsno;
    bool operator==(const CloudParams&) const = default;
};

struct DeviceState {
    std::string name;
    int printmode = 0;     // 0 real-time, 1 file mode
    int reboot = 0;        // automatic restart period in days, 0 off
    int recvtimeout = 30;  // socket receive time-out
    std::string eth0Mac, wlanMac, lteIp, lteMac;
    NetConfig eth0, wlan;
    std::string wlanSsid;  // the Wi-Fi password is never kept (see set_wlan_config)
    std::array<UsbPort, 4> usb;
    CloudParams mqtt, veltra;
    std::string software = "1.0.0";
    int firmwareUpdates = 0;
    std::string firmwareFile;

    bool operator==(const DeviceState&) const = default;
};

// The state of device `index` (0-based) listening on `address` before anything changed it.
DeviceState default_device_state(int index, const std::string& address, const std::string& name,
                                 const std::string& dvsno);

// State file form of one device.
QJsonObject device_state_to_json(const DeviceState& state);
// Takes every member of `json` that has the expected shape over `state`; members with
// another shape are named in `ignored` and keep their value.
void device_state_from_json(const QJsonObject& json, DeviceState& state,
                            std::vector<std::string>& ignored);
