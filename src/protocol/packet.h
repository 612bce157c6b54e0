// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Wire framing shared by commands, replies and announcements: an 8-byte little-endian
// header followed by the JSON text.
#pragma pack(push, 1)
struct THead {
    uint16_t start;
    uint16_t size;
    uint32_t crc;
};
#pragma pack(pop)
static_assert(sizeof(THead) == 8, "THead is a wire format");
using PHead = THead*;

constexpr uint16_t kCommandStart = 0xAA55;   // what the tool sends: bytes 55 AA
constexpr uint16_t kAnnounceStart = 0x55AA;  // device announcements: bytes AA 55
constexpr int kPacketBufferSize = 4096;
constexpr int kHeadSize = static_cast<int>(sizeof(THead));
constexpr int kMaxJsonSize = kPacketBufferSize - kHeadSize;  // 4088

// Byte sum of `size` bytes at `p`, each unsigned, wrapping modulo 2^32; 0 for size <= 0.
int32_t get_crc(const void* p, int32_t size);

// Header and text as one packet: `start`, `size` = text length (low 16 bits), byte-sum crc.
std::string frame_packet(uint16_t start, const std::string& json);

// What check_packet makes of the bytes at the start of a buffer.
enum class PacketCheck {
    Complete,  // header and text are all there and agree
    NeedMore,  // the header or the announced text is not all there yet
    BadStart,  // not the expected start mark
    TooLong,   // the header announces more text than a packet holds (kMaxJsonSize)
    BadCrc,    // the text's byte sum differs from the header's crc
};

// The one check of a framed packet, for every reader of packets (announcements, the
// simulator's commands): start mark `start`, size within `maxSize` (a packet's text unless
// told: announcements come in datagrams of 8192 bytes), byte-sum crc. The header is judged
// as soon as its 8 bytes are there, before the text arrives. Bytes after the announced text
// are not looked at.
PacketCheck check_packet(const void* data, size_t n, uint16_t start, size_t maxSize = kMaxJsonSize);

// Header fields read from the first 8 bytes at `p` (little-endian on the wire).
THead read_head(const void* p);
void write_head(void* p, const THead& head);
