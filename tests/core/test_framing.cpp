// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include "protocol/command_text.h"
#include "protocol/packet.h"
#include "support/tcp_peer.h"

TEST(Framing, CrcIsWrappingUnsignedByteSum) {
    const std::string text = "{\"cmd\":\"get_system_info\"}";
    EXPECT_EQ(get_crc(text.data(), static_cast<int32_t>(text.size())), 2365);
    const std::string high(4, '\xff');
    EXPECT_EQ(get_crc(high.data(), 4), 1020);
    EXPECT_EQ(get_crc(high.data(), 0), 0);
    EXPECT_EQ(get_crc(high.data(), -3), 0);
}

TEST(Framing, SystemInfoCommandIs33Bytes) {
    const std::string packet = frame_packet(kCommandStart, "{\"cmd\":\"get_system_info\"}");
    const std::string expected =
        hexBytes("55 AA 19 00 3D 09 00 00") + "{\"cmd\":\"get_system_info\"}";
    EXPECT_EQ(packet, expected) << "built:    " << decodedPacket(packet)
                                << "\nexpected: " << decodedPacket(expected);
}

TEST(Framing, PacketCheck) {
    const std::string empty = hexBytes("55 AA 00 00 00 00 00 00");
    const std::string braces = hexBytes("55 AA 02 00 F8 00 00 00") + "{}";
    const std::string high = hexBytes("AA 55 04 00 FC 03 00 00") + std::string(4, '\xff');
    const struct {
        const char* why;
        std::string bytes;
        uint16_t start;
        PacketCheck check;
    } cases[] = {
        {"nothing yet", "", kCommandStart, PacketCheck::NeedMore},
        {"7 of 8 header bytes", braces.substr(0, 7), kCommandStart, PacketCheck::NeedMore},
        {"header without its text", braces.substr(0, 9), kCommandStart, PacketCheck::NeedMore},
        {"whole", braces, kCommandStart, PacketCheck::Complete},
        {"bytes after the text", braces + "XY", kCommandStart, PacketCheck::Complete},
        {"no text", empty, kCommandStart, PacketCheck::Complete},
        {"crc past 255", high, kAnnounceStart, PacketCheck::Complete},
        {"announcement read as command", high, kCommandStart, PacketCheck::BadStart},
        {"start mark judged from the header alone", high.substr(0, 8), kCommandStart,
         PacketCheck::BadStart},
        {"crc one too high", hexBytes("55 AA 02 00 F9 00 00 00") + "{}", kCommandStart,
         PacketCheck::BadCrc},
        {"crc in a high byte", hexBytes("55 AA 02 00 F8 00 00 01") + "{}", kCommandStart,
         PacketCheck::BadCrc},
        {"size 4088, the most a packet holds", hexBytes("55 AA F8 0F 00 00 00 00"), kCommandStart,
         PacketCheck::NeedMore},
        {"size 4089, judged before the text", hexBytes("55 AA F9 0F 00 00 00 00"), kCommandStart,
         PacketCheck::TooLong},
        {"size 65535", hexBytes("AA 55 FF FF 00 00 00 00"), kAnnounceStart, PacketCheck::TooLong},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(check_packet(c.bytes.data(), c.bytes.size(), c.start), c.check)
            << c.why << ": " << decodedPacket(c.bytes);
    }
}
