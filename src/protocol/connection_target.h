// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <string>

// How a command reaches the device. The numbers are the ones every command takes as
// `way` (the window's `ctype`).
enum class Way : int32_t { Usb = 0, Net = 1, Mqtt = 2 };

constexpr int32_t way_number(Way way) {
    return static_cast<int32_t>(way);
}

// The device a session talks to: the way, the network address and port, the MQTT device
// number (the base of its topics). Port 0 means the settings' port.
struct ConnectionTarget {
    Way way = Way::Net;
    std::string address;
    int port = 0;
    std::string deviceNo;

    // What names the device to a person: the address, or the device number over MQTT.
    const std::string& label() const { return way == Way::Mqtt ? deviceNo : address; }
    bool operator==(const ConnectionTarget&) const = default;
};
