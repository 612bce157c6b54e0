// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// An IPv4 network this computer is on: an address of one of its interfaces and its netmask,
// both in host byte order.
struct LocalNetwork {
    uint32_t address = 0;
    uint32_t mask = 0;
};

// The IPv4 networks of the interfaces that are up, loopback included.
std::vector<LocalNetwork> local_ipv4_networks();

// Whether a device given `ip` and `mask` (texts in the forms the sockets parser takes)
// shares a network with this computer: one of `locals` lies in the device's subnet, or the
// device's address lies in that interface's network. False for texts that are no address.
bool shares_local_network(const std::string& ip, const std::string& mask,
                          const std::vector<LocalNetwork>& locals);

// Whether giving an interface of the device the fixed address `ip`/`mask` cuts this
// computer off from it: the window talks to the device at `talkingTo`, which is that
// interface's present address `interfaceAddress`, the new address is another one, and it
// shares no network with this computer.
bool change_cuts_off(const std::string& talkingTo, const std::string& interfaceAddress,
                     const std::string& ip, const std::string& mask,
                     const std::vector<LocalNetwork>& locals);
