// SPDX-License-Identifier: Apache-2.0
// One connection's state machine, driven without a socket: bytes in, bytes out, deadlines.

#include <gtest/gtest.h>

#include "sim/device_state.h"
#include "sim/sim_connection.h"
#include "support/tcp_peer.h"

namespace {

using Phase = SimConnection::Phase;

// The third header byte, 0x27, is the 39-byte length of the text that follows; kOk's 0x0E is its
// 14.
const std::string kSetPrintmode =
    hexBytes("55 AA 27 00 5C 0D 00 00") + R"({"cmd":"set_printmode","printmode":"1"})";
const std::string kOk = hexBytes("55 AA 0E 00 8A 04 00 00") + R"({"result":"1"})";
const std::string kReboot = hexBytes("55 AA 10 00 79 05 00 00") + R"({"cmd":"reboot"})";
// Five bytes "ABCDE", byte sum 335.
const std::string kOffer = hexBytes("55 AA 3E 00 F0 12 00 00") +
                           R"({"cmd":"set_update","filename":"f","filesize":"5","crc":"335"})";

// Every connection opened here works on the one fixture device, so a setting applied in one loop
// pass stays for the next pass and for the checks after the loop. The idle wait is 5000 ms, holds
// last 30000 ms, the slow delay is 800 ms and the split gap 300 ms.
class Connection : public ::testing::Test {
  protected:
    SimConnection open(FaultMode fault = FaultMode::None) {
        ConnectionRules rules;
        rules.idleMs = 5000;
        rules.holdMs = 30000;
        rules.fault = fault;
        rules.timing = {800, 300};
        return SimConnection(device, rules, kStart);
    }
    // Feeds `bytes`, in pieces of `piece` bytes, at the start time.
    static void feed(SimConnection& c, const std::string& bytes, size_t piece = 4096) {
        // Every piece arrives at kStart, so the way the bytes are cut cannot move a deadline.
        for (size_t at = 0; at < bytes.size(); at += piece) {
            c.received(bytes.data() + at, std::min(piece, bytes.size() - at), kStart);
        }
    }
    static void expectOutput(const SimConnection& c, const std::string& expected) {
        const std::string out(c.output());
        EXPECT_EQ(out, expected) << "sent:     " << decodedPacket(out)
                                 << "\nexpected: " << decodedPacket(expected);
    }

    static constexpr int64_t kStart = 1000000;
    SimDevice device{0, "127.0.0.1", default_device_state(0, "127.0.0.1", "PS-T", "D1"),
                     DeviceConfig{}};
};

}  // namespace

TEST_F(Connection, CommandInAnyChunkingIsAnsweredThenTheClientClosesFirst) {
    // The pieces are 1, 3 and 8 bytes, and then the whole packet. In each case all but the last
    // byte leave the connection in Command with nothing to send, and the last byte produces the
    // whole reply at once.
    for (const size_t piece : {size_t{1}, size_t{3}, size_t{8}, kSetPrintmode.size()}) {
        SimConnection c = open();
        feed(c, kSetPrintmode.substr(0, kSetPrintmode.size() - 1), piece);
        EXPECT_EQ(c.phase(), Phase::Command) << piece;
        EXPECT_TRUE(c.output().empty()) << piece;
        feed(c, kSetPrintmode.substr(kSetPrintmode.size() - 1));
        ASSERT_EQ(c.phase(), Phase::Writing) << piece;
        expectOutput(c, kOk);

        // sent(n) drops the first n bytes of pending output, here 5, and leaves the rest to write.
        c.sent(5, kStart + 1);  // the socket takes some of it
        expectOutput(c, kOk.substr(5));
        c.sent(kOk.size() - 5, kStart + 2);
        EXPECT_EQ(c.phase(), Phase::Draining);
        EXPECT_TRUE(c.wantsRead());
        // The idle wait restarts from the last write: kStart + 2 + 5000.
        EXPECT_EQ(c.deadline(), kStart + 2 + 5000);
        // A receive of zero bytes means the client has closed; only then does the connection
        // close, and it does so without a reboot.
        c.received(nullptr, 0, kStart + 3);
        EXPECT_EQ(c.phase(), Phase::Closed);
        EXPECT_FALSE(c.rebootsDevice());
    }
    EXPECT_EQ(device.state().printmode, 1);
}

TEST_F(Connection, ABadHeaderIsAnsweredBeforeItsTextArrives) {
    SimConnection c = open();
    // The start mark is reversed; the header alone is enough for an error reply, before any of the
    // text it announces arrives.
    feed(c, hexBytes("AA 55 10 00 00 00 00 00"));
    ASSERT_EQ(c.phase(), Phase::Writing);
    expectOutput(
        c, hexBytes("55 AA 27 00 E1 0C 00 00") + R"({"error":"bad start mark","result":"0"})");
}

TEST_F(Connection, DeadlinesEndWhatStalls) {
    const struct {
        const char* what;
        std::string bytes;  // fed at the start
        size_t taken;       // of the output, by the socket
        Phase before;       // the phase the deadline finds
    } cases[] = {
        {"nothing sent", "", 0, Phase::Command},
        {"half a command", kSetPrintmode.substr(0, 12), 0, Phase::Command},
        {"a reply the client does not take", kSetPrintmode, 0, Phase::Writing},
        {"a client that never closes", kSetPrintmode, kOk.size(), Phase::Draining},
    };
    // Each stall is fed at kStart, so in every phase the deadline is the idle wait, kStart + 5000,
    // and reaching it closes the connection. Taking all of kOk is what moves the last case from
    // Writing to Draining.
    for (const auto& c : cases) {
        SimConnection conn = open();
        feed(conn, c.bytes);
        if (c.taken > 0) conn.sent(c.taken, kStart);
        ASSERT_EQ(conn.phase(), c.before) << c.what;
        EXPECT_EQ(conn.deadline(), kStart + 5000) << c.what;
        conn.expired(conn.deadline());
        EXPECT_EQ(conn.phase(), Phase::Closed) << c.what;
    }
}

TEST_F(Connection, FirmwareFollowsTheOfferEvenInTheSameReceive) {
    SimConnection c = open();
    // Three firmware bytes ride in the same receive as the offer and count toward the 5 once the
    // acceptance is written. DE completes them, the sum 335 matches, and so the verdict is kOk.
    feed(c, kOffer + "ABC");
    expectOutput(c, kOk);
    c.sent(kOk.size(), kStart);
    EXPECT_EQ(c.phase(), Phase::Firmware) << "the three early bytes are counted";
    c.received("DE", 2, kStart + 10);
    expectOutput(c, kOk);
    EXPECT_EQ(device.state().firmwareFile, "f");

    SimConnection stalled = open();
    feed(stalled, kOffer);
    stalled.sent(kOk.size(), kStart);
    stalled.received("AB", 2, kStart + 100);
    // After 2 of the 5 bytes arrive at kStart + 100, the wait ends at kStart + 5100; when it
    // expires the device answers with an incomplete verdict instead of just closing.
    EXPECT_EQ(stalled.deadline(), kStart + 100 + 5000) << "each piece renews the wait";
    stalled.expired(stalled.deadline());
    expectOutput(stalled, hexBytes("55 AA 3A 00 73 13 00 00") +
                              R"({"error":"transfer incomplete: 2 of 5 bytes","result":"0"})");
}

TEST_F(Connection, FaultsShapeTheExchange) {
    SimConnection split = open(FaultMode::Split);
    feed(split, kSetPrintmode);
    // Split sends 10 bytes, the 8-byte header and the first 2 bytes of the text, then waits
    // without reading until the 300 ms gap ends.
    expectOutput(split, kOk.substr(0, 10));
    split.sent(10, kStart);
    EXPECT_EQ(split.phase(), Phase::Waiting);
    EXPECT_FALSE(split.wantsRead());
    EXPECT_EQ(split.deadline(), kStart + 300);
    split.expired(kStart + 300);
    expectOutput(split, kOk.substr(10));

    SimConnection silent = open(FaultMode::Silent);
    feed(silent, kSetPrintmode);
    EXPECT_EQ(silent.phase(), Phase::Holding);
    EXPECT_TRUE(silent.output().empty());
    // Silent swallows the command and holds the connection for holdMs, 30000 ms.
    EXPECT_EQ(silent.deadline(), kStart + 30000);

    SimConnection closing = open(FaultMode::Close);
    feed(closing, kSetPrintmode);
    EXPECT_EQ(closing.phase(), Phase::Closed);
    EXPECT_FALSE(closing.rebootsDevice());
}

TEST_F(Connection, RebootClosesAndRebootsWhateverTheFault) {
    for (const FaultMode fault : {FaultMode::None, FaultMode::Silent, FaultMode::Close}) {
        SimConnection c = open(fault);
        feed(c, kReboot);
        // Only without a fault is there a reply to write. Silent and Close close at once, and all
        // three still reboot the device.
        if (fault == FaultMode::None) {
            expectOutput(c, kOk);
            c.sent(kOk.size(), kStart);
        }
        EXPECT_EQ(c.phase(), Phase::Closed) << fault_mode_name(fault);
        EXPECT_TRUE(c.rebootsDevice()) << fault_mode_name(fault);
    }
}
