// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include "net_fixture.h"
#include "protocol/command_text.h"

namespace {

// Records what one connection brought, answers with a canned packet.
struct Recorder {
    // The peer's handler calls add while the test body calls at, so both take m before touching
    // received.
    std::mutex m;
    std::vector<std::string> received;  // one entry per connection
    void add(const std::string& s) {
        std::lock_guard l(m);
        received.push_back(s);
    }
    // An index past the end gives an empty string instead of throwing, so a connection that never
    // arrived fails the test's EXPECT rather than crashing it.
    std::string at(size_t i) {
        std::lock_guard l(m);
        return i < received.size() ? received[i] : std::string();
    }
};

using Exchange = NetFixture;

}  // namespace

// Each Net command uses its own connection: the tool sends one header and text, reads one reply
// and then closes. waitClosed reports whether the tool closed its side, and a second command must
// show up as a second connection.
TEST_F(Exchange, SystemInfoGoesOutExactlyOnAFreshConnectionAndIsClosedAfterOneRead) {
    Recorder rec;
    std::atomic<bool> closedByTool{false};
    auto peer = startPeer([&](TcpPeer::Conn& c) {
        // The peer reads the 8-byte header first, then exactly as many text bytes as the header's
        // size field announces.
        const std::string head = c.read(8);
        rec.add(head + c.read(read_head(head.data()).size));
        c.send(reply("{\"name\":\"PS-1\"}"));
        closedByTool = c.waitClosed();
    });
    std::string ret;
    ASSERT_TRUE(session.get_system_info(Way::Net, ret));
    EXPECT_EQ(ret, "{\"name\":\"PS-1\"}");
    // Bytes 2 and 3, 19 00, are the little-endian size 0x0019 = 25, which is the length of
    // {"cmd":"get_system_info"}.
    EXPECT_EQ(rec.at(0), hexBytes("55 AA 19 00 3D 09 00 00") + "{\"cmd\":\"get_system_info\"}");
    // A second command uses a new connection.
    ASSERT_TRUE(session.get_network_info(Way::Net, ret));
    // The peer counts connections on its own side, so the test polls for up to 100 × 10 ms = 1 s
    // until the second one shows up.
    for (int i = 0; i < 100 && peer->connections() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(peer->connections(), 2);
    EXPECT_TRUE(closedByTool);
    EXPECT_EQ(rec.at(1).substr(8), "{\"cmd\":\"get_network_info\"}");
    // Commands never clear ret, so the second reply lands behind the first.
    EXPECT_EQ(ret, "{\"name\":\"PS-1\"}{\"name\":\"PS-1\"}") << "replies are appended to ret";
}

// What each command writes after the 8-byte header.
struct CommandCase {
    // Becomes the suffix of the test name through the name generator passed to
    // INSTANTIATE_TEST_SUITE_P.
    const char* name;
    // Calls one DeviceSession setter with fixed arguments and returns its result flag.
    std::function<bool(DeviceSession&, std::string&)> call;
    // The exact text expected after the 8-byte header.
    std::string text;
};

class CommandTexts : public NetFixture, public ::testing::WithParamInterface<CommandCase> {};

// The peer records the header together with the text. The text must match the case, and the whole
// packet must equal testPacket of that text, so the header fields have to agree with the text the
// session actually sent.
TEST_P(CommandTexts, SendsExactBytesWithMatchingHeader) {
    Recorder rec;
    auto peer = startPeer([&](TcpPeer::Conn& c) {
        const std::string head = c.read(8);
        const THead h = read_head(head.data());
        const std::string body = c.read(h.size);
        rec.add(head + body);
        c.send(reply("{\"result\":\"1\"}"));
    });
    std::string ret;
    ASSERT_TRUE(GetParam().call(session, ret));
    const std::string sent = rec.at(0);
    // substr(8) would throw std::out_of_range on a shorter string, for instance the empty string
    // at returns when nothing was recorded.
    ASSERT_GE(sent.size(), 8u);
    EXPECT_EQ(sent.substr(8), GetParam().text);
    EXPECT_EQ(sent, testPacket(GetParam().text));
    EXPECT_EQ(ret, "{\"result\":\"1\"}");
}

// dhcp 1 with every address empty: the eth0dhcp case shows that empty strings still go out as
// empty JSON values.
const TNetInfo kDhcpEmpty{1, "", "", "", ""};
// dhcp 0 with every address field filled in, used by the wlan case.
const TNetInfo kFixed{0, "10.1.2.3", "255.255.255.0", "10.1.2.1", "8.8.8.8"};

INSTANTIATE_TEST_SUITE_P(
    AllCommands, CommandTexts,
    ::testing::Values(
        CommandCase{
            "printmode",
            [](DeviceSession& s, std::string& r) { return s.set_printmode(Way::Net, r, 1); },
            R"({"cmd":"set_printmode","printmode":"1"})"},
        CommandCase{
            "negative",
            [](DeviceSession& s, std::string& r) { return s.set_recvtimeout(Way::Net, r, -5); },
            R"({"cmd":"set_recvtimeout","recvtimeout":"-5"})"},
        CommandCase{
            "autoreboot",
            [](DeviceSession& s, std::string& r) { return s.set_autoreboot(Way::Net, r, 7); },
            R"({"cmd":"set_reboot","reboot":"7"})"},
        CommandCase{
            "usbports",
            [](DeviceSession& s, std::string& r) {
                // Five ports are passed but the expected text holds only port0 to port3, so
                // everything after the fourth is dropped.
                return s.set_usb_port(Way::Net, r, {9100, 9101, 9102, 9103, 9104});
            },
            R"({"cmd":"set_usb_port","port0":"9100","port1":"9101","port2":"9102","port3":"9103"})"},
        CommandCase{"name",
                    [](DeviceSession& s, std::string& r) {
                        // The byte 0xE9 must come out unchanged, with neither escaping nor any
                        // conversion to UTF-8.
                        return s.set_system_name(Way::Net, r, "PS-\xE9");
                    },
                    "{\"cmd\":\"set_system_name\",\"name\":\"PS-\xE9\"}"},
        CommandCase{"mac",
                    [](DeviceSession& s, std::string& r) {
                        return s.set_eth0_mac(Way::Net, r, "00:11:22:33:44:55");
                    },
                    R"({"cmd":"set_eth0_mac","mac":"00:11:22:33:44:55"})"},
        CommandCase{
            "eth0dhcp",
            [](DeviceSession& s, std::string& r) {
                return s.set_eth0_config(Way::Net, r, kDhcpEmpty);
            },
            R"({"cmd":"set_eth0_config","dhcp":"1","ip":"","mask":"","gateway":"","dns":""})"},
        CommandCase{
            "wlan",
            [](DeviceSession& s, std::string& r) {
                // The expected text carries "utf8":"0" although no such argument is passed.
                return s.set_wlan_config(Way::Net, r, "home", "pw", kFixed);
            },
            R"({"cmd":"set_wlan_config","utf8":"0","ssid":"home","password":"pw","dhcp":"0","ip":"10.1.2.3","mask":"255.255.255.0","gateway":"10.1.2.1","dns":"8.8.8.8"})"},
        CommandCase{
            "remote",
            [](DeviceSession& s, std::string& r) {
                // Of the eight strings, the first four fill the mqtt object (appid, appkey, dvsno,
                // server_url) and the last four fill the veltra object in the same order.
                return s.set_remote(Way::Net, r, "", "", "", "", "", "", "", "");
            },
            R"({"cmd":"set_remote","mqtt":{"appid":"","appkey":"","dvsno":"","server_url":""},"veltra":{"appid":"","appkey":"","dvsno":"","server_url":""}})"},
        CommandCase{
            "escaped",
            [](DeviceSession& s, std::string& r) {
                return s.set_remote(Way::Net, r, "a\"b", "c\\d", "1", "http://x\r\nhttp://y", "",
                                    "", "", "tab\there");
            },
            R"({"cmd":"set_remote","mqtt":{"appid":"a\"b","appkey":"c\\d","dvsno":"1","server_url":"http://x\r\nhttp://y"},"veltra":{"appid":"","appkey":"","dvsno":"","server_url":"tab\there"}})"},
        CommandCase{
            "update",
            [](DeviceSession& s, std::string& r) {
                // A negative crc is written as a signed decimal string.
                return s.set_update(Way::Net, r, "fw.bin", 10000, -2147483000);
            },
            R"({"cmd":"set_update","filename":"fw.bin","filesize":"10000","crc":"-2147483000"})"}),
    [](const auto& info) { return std::string(info.param.name); });

// The reply text is taken from the header's size field, not from what actually arrives. With size
// 10 and 6 bytes sent, ret gains "abcdef" plus 4 NULs. With size 0xFFFF and 3 bytes sent, the text
// stops at 3 + 4085 = 4088 bytes. The start and crc fields are not checked. ret starts as "old:"
// to show the reply is appended.
TEST_F(Exchange, ReplyTextFollowsTheHeaderSize) {
    struct Case {
        std::string sent;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {hexBytes("55 AA 00 00 00 00 00 00"), ""},  // size 0
        {hexBytes("55 AA 0A 00 00 00 00 00") + "abcdef",
         std::string("abcdef") + std::string(4, '\0')},
        {hexBytes("55 AA 02 00 00 00 00 00") + "\x41\xE9", "A\xE9"},  // bytes kept as sent
        {hexBytes("12 34 03 00 FF FF FF FF") + "xyz", "xyz"},         // header not validated
        {hexBytes("55 AA FF FF 00 00 00 00") + "big",
         "big" + std::string(4085, '\0')},  // cut at buffer
    };
    for (const auto& c : cases) {
        // Each case gets its own peer, which lives only for one loop iteration.
        auto peer = startPeer([&](TcpPeer::Conn& conn) {
            // 33 = the 8-byte header plus the 25-byte get_system_info text.
            conn.read(33);
            conn.send(c.sent);
        });
        std::string ret = "old:";
        ASSERT_TRUE(session.get_system_info(Way::Net, ret));
        EXPECT_EQ(ret, "old:" + c.expected);
    }
}

// The packet is 8 + 29 = 37 bytes and goes out as pieces of 5, 7, 9 and 16 bytes; substr clamps
// the last one. The first piece is not even a whole header. The 50 ms gaps keep the pieces apart,
// so the reader must keep reading until the announced size has arrived.
TEST_F(Exchange, AReplyInSeveralSegmentsArrivesWhole) {
    const std::string text = "{\"name\":\"PS-1\",\"version\":\"1\"}";
    auto peer = startPeer([&](TcpPeer::Conn& c) {
        c.read(33);
        const std::string r = reply(text);
        // The header in two pieces, then the text in two; each piece a segment of its own.
        for (const auto& [at, n] : {std::pair{0, 5}, {5, 7}, {12, 9}, {21, 100}}) {
            c.send(r.substr(at, n));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    std::string ret;
    ASSERT_TRUE(session.get_system_info(Way::Net, ret));
    EXPECT_EQ(ret, text);
    EXPECT_EQ(session.outcome().status, CommandStatus::Ok);
}

TEST_F(Exchange, AReplyCutShortKeepsWhatCameAndSaysSo) {
    auto peer = startPeer(
        [](TcpPeer::Conn& c) {
            c.read(33);
            // The full packet is 8 + 15 = 23 bytes. The first 12 are the header plus the 4 text
            // bytes {"na, leaving 11 text bytes that never come.
            c.send(reply("{\"name\":\"PS-1\"}").substr(0, 12));
            c.waitClosed(3000);  // the rest never comes
        },
        300);
    std::string ret;
    // The call still returns true: the command went out, and the shortfall is reported only
    // through outcome().
    ASSERT_TRUE(session.get_system_info(Way::Net, ret));
    // The header promises the whole text; what did not arrive is NUL padding.
    EXPECT_EQ(ret, std::string("{\"na") + std::string(11, '\0'));
    EXPECT_NE(session.outcome().reason.find("stopped after 12 of 23 bytes"), std::string::npos)
        << session.outcome().reason;
}

// The peer never reads or answers. The call still succeeds with an empty reply, and returning in
// under 4 s while the peer holds the connection for 5 s shows the session stops waiting by itself.
TEST_F(Exchange, SilentDeviceGivesEmptyReplyWithinTheWait) {
    auto peer = startPeer([](TcpPeer::Conn& c) { c.waitClosed(5000); }, 300);
    std::string ret;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(session.get_system_info(Way::Net, ret));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(4));
    EXPECT_EQ(ret, "");
    EXPECT_NE(session.outcome().reason.find("no reply"), std::string::npos)
        << session.outcome().reason;
}

TEST_F(Exchange, DeviceClosingWithoutReplyIsAnEmptyReplyWithAReason) {
    // The peer takes the 33-byte request and returns without replying, which closes the
    // connection.
    auto peer = startPeer([](TcpPeer::Conn& c) { c.read(33); });
    std::string ret;
    EXPECT_TRUE(session.get_system_info(Way::Net, ret));
    EXPECT_EQ(ret, "");
    EXPECT_NE(session.outcome().reason.find("closed"), std::string::npos)
        << session.outcome().reason;
}

TEST_F(Exchange, RefusedConnectionFailsAndNamesAddressAndReason) {
    // No peer listens on this port, so the connect is refused.
    const int port = unusedTcpPort();
    pointAt(port);
    std::string ret = "keep";
    EXPECT_FALSE(session.get_system_info(Way::Net, ret));
    // On a refused connection ret is left exactly as it was, not cleared.
    EXPECT_EQ(ret, "keep");
    EXPECT_EQ(session.outcome().status, CommandStatus::LinkNotOpened);
    EXPECT_NE(session.outcome().reason.find("127.0.0.1:" + std::to_string(port)),
              std::string::npos);
    EXPECT_NE(session.outcome().reason.find("refused"), std::string::npos)
        << session.outcome().reason;
}

TEST_F(Exchange, SystemRebootLeavesRetUntouchedEvenWhenAnswered) {
    std::atomic<bool> gotReboot{false};
    auto peer = startPeer([&](TcpPeer::Conn& c) {
        // 24 = the 8-byte header plus the 16-byte text {"cmd":"reboot"}.
        gotReboot = c.read(24) == testPacket("{\"cmd\":\"reboot\"}");
        c.send(reply("{\"result\":\"1\"}"));
    });
    std::string ret = "before";
    // The device answers, but system_reboot never appends that answer to ret.
    EXPECT_TRUE(session.system_reboot(Way::Net, ret));
    EXPECT_EQ(ret, "before");
    EXPECT_TRUE(gotReboot);
}

TEST_F(Exchange, OverlongCommandIsRefusedBeforeAnythingIsSent) {
    auto peer = startPeer([](TcpPeer::Conn& c) { c.read(1, 200); });
    std::string ret;
    // 5000 name characters push the text past the 4088-byte limit. The command is refused with
    // TooLong before any connection is opened, so the peer counts 0 connections.
    EXPECT_FALSE(session.set_system_name(Way::Net, ret, std::string(5000, 'x')));
    EXPECT_EQ(session.outcome().status, CommandStatus::TooLong);
    EXPECT_NE(session.outcome().reason.find("4088"), std::string::npos);
    EXPECT_EQ(peer->connections(), 0);
    // Exactly 4088 bytes of text still fit.
    const std::string head = R"({"cmd":"set_system_name","name":"")";
    EXPECT_TRUE(session.set_system_name(Way::Net, ret, std::string(4088 - head.size() - 2, 'y')));
}

TEST_F(Exchange, FewerThanFourUsbPortsIsABadArgument) {
    std::string ret;
    // Four ports are the minimum; the usbports case shows that extra ports are ignored.
    EXPECT_FALSE(session.set_usb_port(Way::Net, ret, {1, 2, 3}));
    EXPECT_EQ(session.outcome().status, CommandStatus::BadArgument);
}

TEST_F(Exchange, AReadThatFailsIsALinkFailureAndATimeOutIsNoReply) {
    {
        // The peer reads the request and closes without answering, which the session reports as
        // LinkFailed.
        auto peer = startPeer([](TcpPeer::Conn& c) { c.read(33); });
        std::string ret;
        EXPECT_TRUE(session.get_system_info(Way::Net, ret)) << "sent: the result flag stays true";
        EXPECT_EQ(session.outcome().status, CommandStatus::LinkFailed);
    }
    {
        // The peer stays connected but silent, which the session reports as NoReply instead.
        auto peer = startPeer([](TcpPeer::Conn& c) { c.waitClosed(5000); }, 200);
        std::string ret;
        EXPECT_TRUE(session.get_system_info(Way::Net, ret));
        EXPECT_EQ(session.outcome().status, CommandStatus::NoReply);
    }
}

TEST_F(Exchange, RunHandsBackStatusReasonAndReply) {
    auto peer = startPeer([](TcpPeer::Conn& c) {
        c.read(33);
        c.send(reply("{\"name\":\"PS-1\"}"));
    });
    // run invokes the lambda and returns one CommandOutcome holding the status, the reason and the
    // reply text.
    const CommandOutcome answered = session.run(
        [](DeviceSession& s, std::string& ret) { return s.get_system_info(Way::Net, ret); });
    EXPECT_EQ(answered.status, CommandStatus::Ok);
    EXPECT_EQ(answered.reply, "{\"name\":\"PS-1\"}");
    EXPECT_TRUE(answered.answered());

    pointAt(unusedTcpPort());
    // This second run, against a port nobody listens on, comes back with an empty reply, so each
    // run starts its reply afresh instead of keeping the first run's answer.
    const CommandOutcome refused = session.run(
        [](DeviceSession& s, std::string& ret) { return s.get_system_info(Way::Net, ret); });
    EXPECT_EQ(refused.status, CommandStatus::LinkNotOpened);
    EXPECT_TRUE(refused.failed());
    EXPECT_TRUE(refused.reply.empty()) << "nothing of the earlier reply is left over";
    EXPECT_NE(refused.reason.find("refused"), std::string::npos) << refused.reason;
}

// A Links stand-in that records the MQTT calls, to check the MQTT branch of the exchange.
class MqttRecorder : public LinkSet {
  public:
    std::string published;
    std::string answer;
    bool OpenMQTT() override { return true; }
    bool WriteMQTT(const uint8_t* w, int32_t n) override {
        // Keeps exactly the n bytes the session hands over for publishing.
        published.assign(reinterpret_cast<const char*>(w), static_cast<size_t>(n));
        return true;
    }
    bool ReadMQTT(uint8_t* buf, uint32_t& len) override {
        // Hands back the whole canned answer in one read and reports its length in len.
        std::memcpy(buf, answer.data(), answer.size());
        len = static_cast<uint32_t>(answer.size());
        return true;
    }
    bool CloseMQTT() override { return true; }
};

// Over MQTT the session publishes the bare JSON text with no 8-byte header. It then writes the
// answer into RecvPacketBuffer behind a header of its own, with start 0, crc 0 and size equal to
// the answer's 40 bytes.
TEST(ExchangeMqtt, PublishesBareTextAndFramesTheReply) {
    MqttRecorder rec;
    rec.answer = std::string(40, 'r');
    DeviceSession session(rec);
    std::string ret;
    EXPECT_TRUE(session.get_system_info(Way::Mqtt, ret));
    EXPECT_EQ(rec.published, "{\"cmd\":\"get_system_info\"}");
    EXPECT_EQ(ret, rec.answer);
    const THead h = read_head(session.RecvPacketBuffer);
    EXPECT_EQ(h.start, 0);
    EXPECT_EQ(h.crc, 0u);
    EXPECT_EQ(h.size, 40);
}
