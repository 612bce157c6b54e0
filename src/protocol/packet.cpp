// SPDX-License-Identifier: Apache-2.0
#include "protocol/packet.h"

#include <cstring>

int32_t get_crc(const void* p, int32_t size) {
    uint32_t sum = 0;
    const auto* bytes = static_cast<const uint8_t*>(p);
    for (int32_t i = 0; i < size; ++i) sum += bytes[i];
    return static_cast<int32_t>(sum);
}

THead read_head(const void* p) {
    const auto* b = static_cast<const uint8_t*>(p);
    THead h{};
    h.start = static_cast<uint16_t>(b[0] | (b[1] << 8));
    h.size = static_cast<uint16_t>(b[2] | (b[3] << 8));
    h.crc = static_cast<uint32_t>(b[4]) | (static_cast<uint32_t>(b[5]) << 8) |
            (static_cast<uint32_t>(b[6]) << 16) | (static_cast<uint32_t>(b[7]) << 24);
    return h;
}

void write_head(void* p, const THead& head) {
    auto* b = static_cast<uint8_t*>(p);
    b[0] = static_cast<uint8_t>(head.start);
    b[1] = static_cast<uint8_t>(head.start >> 8);
    b[2] = static_cast<uint8_t>(head.size);
    b[3] = static_cast<uint8_t>(head.size >> 8);
    for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<uint8_t>(head.crc >> (8 * i));
}

PacketCheck check_packet(const void* data, size_t n, uint16_t start, size_t maxSize) {
    if (n < static_cast<size_t>(kHeadSize)) return PacketCheck::NeedMore;
    const THead head = read_head(data);
    if (head.start != start) return PacketCheck::BadStart;
    if (head.size > maxSize) return PacketCheck::TooLong;
    if (n < static_cast<size_t>(kHeadSize) + head.size) return PacketCheck::NeedMore;
    const auto* text = static_cast<const uint8_t*>(data) + kHeadSize;
    if (static_cast<uint32_t>(get_crc(text, head.size)) != head.crc) return PacketCheck::BadCrc;
    return PacketCheck::Complete;
}

std::string frame_packet(uint16_t start, const std::string& json) {
    THead h{};
    h.start = start;
    h.size = static_cast<uint16_t>(json.size());
    h.crc = static_cast<uint32_t>(get_crc(json.data(), static_cast<int32_t>(json.size())));
    std::string out(kHeadSize, '\0');
    write_head(out.data(), h);
    out.append(json, 0, h.size);
    return out;
}
