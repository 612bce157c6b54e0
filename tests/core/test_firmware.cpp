// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <sstream>
#include <thread>

#include "net_fixture.h"
#include "protocol/device_session.h"

namespace {

using Firmware = NetFixture;
using Clock = std::chrono::steady_clock;

// Byte i is (i * 7 + 3) truncated to a char, so neighbouring chunks differ and any lost or
// reordered chunk shows up in a comparison. n = 0 gives an empty string.
std::string fileOf(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + 3);
    return s;
}

// Device side of an update on one connection: the announcement, its answer, then exactly
// `filesize` raw bytes and the final answer. Records what it saw.
struct UpdatePeer {
    // Guards announcement, data and connectionsUsed, which the peer's thread writes while the test
    // reads them.
    std::mutex m;
    std::string announcement;
    std::string data;
    std::chrono::milliseconds pauseBeforeFinalRead{0};
    // Counts how many times handle has read an announcement.
    int connectionsUsed = 0;

    // With closeAfterAnnouncement set, the handler returns right after answering the announcement
    // and the data is never read.
    void handle(TcpPeer::Conn& c, size_t filesize, bool closeAfterAnnouncement) {
        const std::string head = c.read(8);
        const std::string text = c.read(read_head(head.data()).size);
        {
            std::lock_guard l(m);
            announcement = text;
            ++connectionsUsed;
        }
        c.send(reply("{\"result\":\"1\"}"));
        if (closeAfterAnnouncement) return;
        // Reads exactly filesize bytes, all of which must come over this same connection.
        const std::string got = c.read(filesize);
        const auto lastByte = Clock::now();
        {
            std::lock_guard l(m);
            data += got;
        }
        // The tool waits before its final read; nothing more comes meanwhile.
        c.send(reply("{\"result\":\"1\"}"));
        (void)lastByte;
    }
};

}  // namespace

TEST_F(Firmware, AnnouncementAndDataShareOneConnection) {
    const std::string file = fileOf(10000);
    UpdatePeer dev;
    auto peer = startPeer([&](TcpPeer::Conn& c) { dev.handle(c, file.size(), false); });

    std::istringstream ms(file);
    // stream_crc reads the whole stream and must rewind it. Otherwise update_sendfile would find
    // the stream at its end and send nothing.
    const int32_t crc = stream_crc(ms);
    EXPECT_EQ(ms.tellg(), 0) << "the stream is back at its start";

    std::string ret;
    ASSERT_TRUE(
        session.set_update(Way::Net, ret, "fw.bin", static_cast<int32_t>(file.size()), crc));
    EXPECT_EQ(ret, "{\"result\":\"1\"}");
    std::vector<int64_t> progress;
    std::string final;
    ASSERT_TRUE(session.update_sendfile(Way::Net, final, ms,
                                        [&](int64_t sent, int64_t) { progress.push_back(sent); }));
    EXPECT_EQ(final, "{\"result\":\"1\"}");
    // One connection shows that the data went over the connection the announcement opened.
    EXPECT_EQ(peer->connections(), 1);
    EXPECT_EQ(dev.data, file);
    EXPECT_EQ(progress, (std::vector<int64_t>{4096, 8192, 10000}));
    // The announcement carries the crc as a signed decimal string.
    EXPECT_NE(dev.announcement.find("\"crc\":\"" + std::to_string(crc) + "\""), std::string::npos);
}

// A device with nothing to wait for sends its final answer right behind its answer to the
// announcement: both arrive in one segment, and each read gets its own.
TEST_F(Firmware, TwoRepliesInOneSegmentAreReadOneEach) {
    auto peer = startPeer([](TcpPeer::Conn& c) {
        const std::string head = c.read(8);
        c.read(read_head(head.data()).size);
        // Both packets go out in a single send. The set_update read must stop at the first
        // packet's announced size and leave the second for update_sendfile's read.
        c.send(reply("{\"result\":\"1\"}") + reply("{\"result\":\"1\",\"final\":1}"));
        c.waitClosed();
    });
    std::istringstream empty;
    std::string announced;
    // filesize 0 with an empty stream: update_sendfile writes no data and goes straight to its
    // final read.
    ASSERT_TRUE(session.set_update(Way::Net, announced, "fw.bin", 0, 0));
    EXPECT_EQ(announced, "{\"result\":\"1\"}");
    // framing is the outcome field the test expects to stay empty when the packets are split
    // correctly.
    EXPECT_TRUE(session.outcome().framing.empty()) << session.outcome().framing;
    std::string final;
    ASSERT_TRUE(session.update_sendfile(Way::Net, final, empty));
    EXPECT_EQ(final, "{\"result\":\"1\",\"final\":1}") << session.outcome().reason;
    EXPECT_EQ(peer->connections(), 1);
}

// A Links stand-in that records each write's length and can fail the n-th write.
struct ChunkRecorder : LinkSet {
    std::vector<int32_t> writes;
    // record fails when writes.size() equals this index, so 2 lets writes 0 and 1 through and
    // fails the third, while -1 never matches.
    int failWrite = -1;  // index of the write that fails
    int reads = 0;
    bool open = false;
    bool NetConnected() override { return open; }
    bool OpenNet() override { return open = true; }
    bool WriteNet(const uint8_t*, int32_t n) override { return record(n); }
    // The comma expression counts the read, sets len to 0 and returns true.
    bool ReadNet(uint8_t*, uint32_t& len) override { return ++reads, (len = 0), true; }
    // Clears open and returns true.
    bool CloseNet() override { return !(open = false); }
    bool OpenUsb() override { return open = true; }
    bool WriteUSB(const uint8_t*, int32_t n) override { return record(n); }
    bool ReadUSB(uint8_t*, uint32_t& len) override { return ++reads, (len = 0), true; }
    bool CloseUSB() override { return !(open = false); }
    std::string LastError() override { return "the cable went"; }
    bool record(int32_t n) {
        // A failed write is not recorded, so writes holds only the ones that succeeded.
        if (static_cast<int>(writes.size()) == failWrite) return false;
        writes.push_back(n);
        return true;
    }
};

// Chunks are at most 4096 bytes. A 4097-byte file gives 4096 + 1, 8192 gives two full chunks,
// 10000 gives 4096, 4096 and 10000 − 8192 = 1808, and 0 gives no write at all. Over either way,
// bytesSent equals the file size and the link is closed at the end.
TEST(FirmwareChunks, Are4096BytesAndTheLastHoldsTheRest) {
    const std::vector<std::pair<size_t, std::vector<int32_t>>> cases = {
        {0, {}}, {4097, {4096, 1}}, {8192, {4096, 4096}}, {10000, {4096, 4096, 1808}}};
    for (const auto& [size, expected] : cases) {
        for (const Way way : {Way::Usb, Way::Net}) {
            ChunkRecorder links;
            DeviceSession session(links);
            std::istringstream ms(fileOf(size));
            std::string ret;
            const auto t0 = Clock::now();
            EXPECT_TRUE(session.update_sendfile(way, ret, ms));
            if (way == Way::Net) {
                // Only Net is checked for a pause of at least 95 ms before the final read.
                EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(95))
                    << "pause before the final read";
            }
            EXPECT_EQ(links.writes, expected) << size << " bytes, way " << static_cast<int>(way);
            EXPECT_EQ(session.bytesSent(), static_cast<int64_t>(size));
            EXPECT_FALSE(links.open) << "closed after the final read";
        }
    }
}

TEST(FirmwareChunks, MqttCarriesNoFirmwareAndNothingIsSent) {
    ChunkRecorder links;
    DeviceSession session(links);
    std::istringstream ms(fileOf(5000));
    std::string ret;
    // Both calls fail with BadArgument over Mqtt, and the link is never opened or written to.
    EXPECT_FALSE(session.set_update(Way::Mqtt, ret, "fw.bin", 5000, 0));
    EXPECT_EQ(session.outcome().status, CommandStatus::BadArgument);
    EXPECT_FALSE(session.update_sendfile(Way::Mqtt, ret, ms));
    EXPECT_EQ(session.outcome().status, CommandStatus::BadArgument);
    EXPECT_TRUE(links.writes.empty());
    EXPECT_FALSE(links.open);
}

TEST(FirmwareChunks, AFailedWriteEndsTheTransferAtOnceOverEitherWay) {
    for (const Way way : {Way::Usb, Way::Net}) {
        ChunkRecorder links;
        // With 64 chunks on offer, the third write fails.
        links.failWrite = 2;
        DeviceSession session(links);
        std::istringstream ms(fileOf(64 * 4096));
        std::string ret;
        // The failed write ends the transfer at once: LastError becomes the reason, no final read
        // is attempted and the link is closed.
        EXPECT_FALSE(session.update_sendfile(way, ret, ms)) << "way " << static_cast<int>(way);
        EXPECT_EQ(session.outcome().status, CommandStatus::LinkFailed);
        EXPECT_EQ(session.outcome().reason, "the cable went");
        EXPECT_EQ(links.writes.size(), 2u) << "no write after the failed one";
        EXPECT_EQ(links.reads, 0) << "no wait for a final reply";
        EXPECT_FALSE(links.open);
    }
}

TEST_F(Firmware, ReconnectsWhenTheDeviceClosedBetweenTheCalls) {
    const std::string file = fileOf(5000);
    std::mutex m;
    std::string data;
    std::atomic<int> conn{0};
    auto peer = startPeer([&](TcpPeer::Conn& c) {
        // The first connection only answers the announcement and then closes. The second must
        // receive the raw file at once, with no new announcement.
        if (conn++ == 0) {
            const std::string head = c.read(8);
            c.read(read_head(head.data()).size);
            c.send(reply("{\"result\":\"1\"}"));
            return;  // closes
        }
        const std::string got = c.read(file.size());
        {
            std::lock_guard l(m);
            data = got;
        }
        c.send(reply("{\"result\":\"1\"}"));
    });
    std::istringstream ms(file);
    std::string ret;
    // stream_crc rewinds ms, so the same stream can be sent afterwards.
    ASSERT_TRUE(session.set_update(Way::Net, ret, "fw.bin", 5000, stream_crc(ms)));
    // Let the close reach us.
    for (int i = 0; i < 100 && links.NetConnected(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string final;
    ASSERT_TRUE(session.update_sendfile(Way::Net, final, ms));
    EXPECT_EQ(peer->connections(), 2);
    std::lock_guard l(m);
    EXPECT_EQ(data, file);
    EXPECT_EQ(final, "{\"result\":\"1\"}");
}

TEST_F(Firmware, ByteSumPast2To31IsAnnouncedNegative) {
    // 8,500,000 bytes of 0xFF sum to 2,167,500,000 > 2^31.
    std::istringstream ms(std::string(8500000, '\xff'));
    // stream_crc sums the bytes as unsigned and returns them as int32_t, so the cast back to
    // uint32_t recovers the exact sum. Since 2,167,500,000 is above INT32_MAX (2,147,483,647), the
    // signed value is negative.
    const int32_t crc = stream_crc(ms);
    EXPECT_EQ(static_cast<uint32_t>(crc), 2167500000u);
    EXPECT_LT(crc, 0);
}

TEST_F(Firmware, RefusedConnectionSendsNothing) {
    pointAt(unusedTcpPort());
    std::istringstream ms(fileOf(100));
    std::string ret;
    // Both calls fail against a port nobody listens on, and ret stays empty.
    EXPECT_FALSE(session.set_update(Way::Net, ret, "fw.bin", 100, 0));
    EXPECT_FALSE(session.update_sendfile(Way::Net, ret, ms));
    EXPECT_EQ(session.outcome().status, CommandStatus::LinkNotOpened);
    EXPECT_EQ(ret, "");
}

TEST_F(Firmware, DeviceGoingAwayMidTransferIsAFailureNotASuccess) {
    auto peer = startPeer([](TcpPeer::Conn& c) {
        const std::string head = c.read(8);
        c.read(read_head(head.data()).size);
        c.send(reply("{\"result\":\"1\"}"));
        // Reads only 1000 bytes and returns, while up to 8 MiB is still on its way.
        c.read(1000);
        // Closing with unread data makes the kernel reset the connection.
    });
    // 8u << 20 = 8,388,608 bytes, far more than the peer ever reads.
    const std::string file = fileOf(8u << 20);
    std::istringstream ms(file);
    std::string ret;
    ASSERT_TRUE(session.set_update(Way::Net, ret, "fw.bin", static_cast<int32_t>(file.size()), 0));
    std::string final;
    // The send failing part-way must be reported as false with LinkFailed and a reason, and no
    // final reply.
    EXPECT_FALSE(session.update_sendfile(Way::Net, final, ms));
    EXPECT_EQ(session.outcome().status, CommandStatus::LinkFailed);
    EXPECT_FALSE(session.outcome().reason.empty());
    EXPECT_EQ(final, "");
}
