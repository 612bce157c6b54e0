// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <istream>
#include <string>
#include <vector>

// One device of a fleet run: a network address (and a port, 0 for the usual one) or an
// MQTT device number.
struct FleetTarget {
    std::string address;
    int port = 0;  // 0: --port, else the settings' port
    std::string deviceNo;

    // What names it in output: the address, or the device number.
    const std::string& label() const { return deviceNo.empty() ? address : deviceNo; }
};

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
