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

TEST(Framing, WorkedExampleIs33Bytes) {
    const std::string packet = frame_packet(kCommandStart, "{\"cmd\":\"get_system_info\"}");
    ASSERT_EQ(packet.size(), 33u);
    EXPECT_EQ(packet.substr(0, 8), hexBytes("55 AA 19 00 3D 09 00 00"));
}
