// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

#include "device_state.h"

// Reply texts of the simulated device: compact JSON, UTF-8.

// get_system_info: every member the tool reads; there is no hardware member.
std::string system_info_reply(const DeviceState& state, const std::string& runtime);
// get_network_info: `eth0` and `wlan`, each with dhcp, ip, mask, gateway, dns.
std::string network_info_reply(const DeviceState& state);
// The announcement's JSON: the name alone.
// The announcement: the name, and the eth0 MAC unless `withMac` is false.
std::string announcement_json(const DeviceState& state, bool withMac = true);
// get_wlan_ap: `ap`, an array of `count` access points (empty for 0).
std::string wlan_ap_reply(int count);
// {"result":"1"} or {"result":"0","error":...}.
std::string result_reply(bool ok, const std::string& error = {});

// Run time as the device shows it: "2d 03:04:05".
std::string runtime_text(long long seconds);

// Whether every reply (and so the announcement, which holds only the name) of a device in
// `state` fits into one packet, whatever its run time.
bool device_replies_fit(const DeviceState& state);
