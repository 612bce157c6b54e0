// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "protocol/connection_target.h"

// One device of a fleet run: the same thing a session talks to. Its way is always stated:
// a network address (port 0 for the usual one), an MQTT device number, or the USB port.
using FleetTarget = ConnectionTarget;

// Which network addresses a device's text may name.
enum class AddressRule {
    Legal,  // an IPv4 address as the window's address fields take it (IsLegalIP)
    Host,   // a dotted IPv4 address or a host name (is_host_text)
    Any,    // a host name or an address, an IPv6 address in brackets ("[::1]:5000")
};

// What a device's text may be, by where it comes from.
struct TargetRule {
    AddressRule address = AddressRule::Legal;
    bool usbAndMqtt = true;       // "usb" and "mqtt:DEVICE_NO" besides an address
    bool numberOneLevel = false;  // a device number is one topic level: no "/", no blanks
};

// The gateway's device texts (jobs, the table's keys), the window's --connect, and a line
// of a host list.
inline constexpr TargetRule kGatewayTargets{AddressRule::Legal, true, false};
inline constexpr TargetRule kConnectTargets{AddressRule::Any, true, true};
inline constexpr TargetRule kHostListTargets{AddressRule::Host, false, false};

// Reads one device's text: "ADDRESS" or "ADDRESS:PORT" (port 1-65535), "usb", or
// "mqtt:DEVICE_NO", as `rule` allows. False with `why` saying what is wrong, `out` left
// as it was.
bool parse_target(const std::string& text, const TargetRule& rule, ConnectionTarget& out,
                  std::string& why);
// The text parse_target() reads back: "usb", "mqtt:DEVICE_NO", "ADDRESS" or
// "ADDRESS:PORT" (an IPv6 address in brackets when it has a port).
std::string target_string(const ConnectionTarget& target);

// Reads a list of targets, one a line: "#" starts a comment, surrounding blanks and blank
// lines are skipped, a target named twice is kept once. `source` names the list in
// messages. False at the first bad line, with `error` = "SOURCE:LINE: why"; a line longer
// than 1024 bytes (binary garbage) is such a bad line, unless it is a comment.
//
// Hosts: ADDRESS or ADDRESS:PORT, the address a dotted IPv4 address or a host name.
bool read_host_list(std::istream& in, const std::string& source, std::vector<FleetTarget>& out,
                    std::string& error);
// Device numbers: text that can be an MQTT topic to publish to (UTF-8, no "+").
bool read_device_no_list(std::istream& in, const std::string& source, std::vector<FleetTarget>& out,
                         std::string& error);

// Whether `text` can name a host: a dotted IPv4 address (four numbers 0-255, no leading
// zeros) or a DNS name (letters, digits, "-" and "." in labels of at most 63 characters)
// that the resolver does not read as an address in some other form ("0x7f.1").
bool is_host_text(const std::string& text);
// Whether `text` can be a device number: an MQTT topic to publish to (UTF-8, no "+", "#").
bool is_device_no_text(const std::string& text);
