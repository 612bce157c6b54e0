// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <string>

// A packet as a print server writes it, built here rather than by the product's framing,
// so that a fault there cannot hide in both: the start mark and the JSON's size as
// little-endian 16-bit numbers, the byte sum of the JSON as a little-endian 32-bit number,
// then the JSON. Replies and commands start 55 AA (0xAA55), announcements AA 55 (0x55AA).
std::string wire_packet(uint16_t start, const std::string& json);
