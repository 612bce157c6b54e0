// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Longest announcement text: a datagram of 8192 bytes less its header.
constexpr size_t kMaxAnnounceJsonSize = 8192 - 8;

// Checks a discovery datagram with check_packet (start mark 0x55AA, a size within the
// datagram and kMaxAnnounceJsonSize, byte-sum checksum) and hands back its JSON bytes. False
// for anything else; such datagrams are dropped without a word.
bool parse_announcement(const uint8_t* data, size_t n, std::string& jsonstr);
