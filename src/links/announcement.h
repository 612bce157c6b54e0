#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Checks a discovery datagram (start mark 0x55AA, size within the datagram, byte-sum
// checksum) and hands back its JSON bytes. False for anything else; such datagrams are
// dropped without a word.
bool parse_announcement(const uint8_t* data, size_t n, std::string& jsonstr);
