// SPDX-License-Identifier: Apache-2.0
#include "support/wire_bytes.h"

std::string wire_packet(uint16_t start, const std::string& json) {
    uint32_t sum = 0;
    for (unsigned char c : json) sum += c;
    const auto size = static_cast<uint32_t>(json.size());
    std::string out;
    for (uint32_t value : {uint32_t{start}, size}) {
        out += static_cast<char>(value & 0xFF);
        out += static_cast<char>((value >> 8) & 0xFF);
    }
    for (int i = 0; i < 4; ++i) out += static_cast<char>((sum >> (8 * i)) & 0xFF);
    return out + json;
}
