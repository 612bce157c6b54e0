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

// Header fields read from the first 8 bytes at `p` (little-endian on the wire).
THead read_head(const void* p);
void write_head(void* p, const THead& head);
