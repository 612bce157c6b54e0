// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <string>

// Numbers and addresses typed on a command line or written in config.ini. Each parser
// takes the whole text and nothing else: no blanks, no plus sign, no trailing letters.
// On failure the output is left as it was.

// A whole decimal number with an optional minus sign, within the type's range.
bool parse_int32(const std::string& text, int32_t& value);
bool parse_int64(const std::string& text, int64_t& value);

// A decimal number of seconds, digits with an optional fraction: "3", "1.5", "0.25".
// No sign and no exponent, so the value is never negative; bounds are the caller's.
bool parse_seconds(const std::string& text, double& seconds);

// Whether HOST:PORT needs its port.
enum class PortRule { Required, Optional };

// "HOST:PORT" with a port from 1 to 65535, or "[IPv6]:PORT"; `host` comes back without
// the brackets. A bare IPv6 address needs them, since its colons would hide the port.
// With PortRule::Optional a text without ":PORT" sets `host` and leaves `port` alone.
bool parse_host_port(const std::string& text, std::string& host, int& port,
                     PortRule rule = PortRule::Required);
// The text parse_host_port reads back: "HOST:PORT", an IPv6 address in brackets.
std::string host_port_text(const std::string& host, int port);
