// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

#include "protocol/connection_target.h"

class Tmain;

// The device named by `ondra --connect TEXT`: "usb", "mqtt:DEVICE_NO" or HOST[:PORT]
// (an IPv6 address in brackets). Without a port the settings' port is used (port 0).
// False, with `error` saying why, for anything else.
bool parse_connect_target(const std::string& text, ConnectionTarget& target, std::string& error);

// Once the Home page's first fill after a start with --connect has ended, says on stdout
// what the page shows (name, hardware and software version), or on stderr why it stayed
// empty (the status bar's note), so that a script starting the window can tell whether
// the connection worked. Call before the fill starts.
void reportFirstFill(Tmain& window, const ConnectionTarget& target);
