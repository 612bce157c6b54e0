// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "fleet/command_catalogue.h"

// A fixed address the window would not send: which field, and the window's message for it
// (main.ini's msg001 to msg004).
struct AddressingProblem {
    QString field;    // "ip", "netmask", "gateway", "dns"
    QString textKey;  // "msg001" ...
    QString message;  // the English wording
};

// Checks the fixed addressing of set-eth0 and set-wlan (DHCP off) as the window does
// before sending: each of IP, netmask, gateway and DNS a legal IPv4 address. Nothing for
// other commands, or with DHCP on.
std::optional<AddressingProblem> check_addressing(const CommandRow& row,
                                                  const std::vector<CommandArg>& args);
