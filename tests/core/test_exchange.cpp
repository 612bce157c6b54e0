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
    std::mutex m;
    std::vector<std::string> received;  // one entry per connection
    void add(const std::string& s) {
        std::lock_guard l(m);
        received.push_back(s);
    }
    std::string at(size_t i) {
        std::lock_guard l(m);
        return i < received.size() ? received[i] : std::string();
    }
};

using Exchange = NetFixture;

}  // namespace

TEST_F(Exchange, SystemInfoGoesOutExactlyOnAFreshConnectionAndIsClosedAfterOneRead) {
    Recorder rec;
    std::atomic<bool> closedByTool{false};
    auto peer = startPeer([&](TcpPeer::Conn& c) {
        const std::string head = c.read(8);
        rec.add(head + c.read(read_head(head.data()).size));
        c.send(reply("{\"name\":\"PS-1\"}"));
        closedByTool = c.waitClosed();
    });
    std::string ret;
    ASSERT_TRUE(get_system_info(1, ret));
    EXPECT_EQ(ret, "{\"name\":\"PS-1\"}");
    EXPECT_EQ(rec.at(0), hexBytes("55 AA 19 00 3D 09 00 00") + "{\"cmd\":\"get_system_info\"}");
    // A second command uses a new connection.
    ASSERT_TRUE(get_network_info(1, ret));
    for (int i = 0; i < 100 && peer->connections() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(peer->connections(), 2);
    EXPECT_TRUE(closedByTool);
    EXPECT_EQ(rec.at(1).substr(8), "{\"cmd\":\"get_network_info\"}");
    EXPECT_EQ(ret, "{\"name\":\"PS-1\"}{\"name\":\"PS-1\"}") << "replies are appended to ret";
}

// What each command writes after the 8-byte header.
struct CommandCase {
    const char* name;
    std::function<bool(std::string&)> call;
    std::string text;
};

class CommandTexts : public NetFixture, public ::testing::WithParamInterface<CommandCase> {};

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
    ASSERT_TRUE(GetParam().call(ret));
    const std::string sent = rec.at(0);
    ASSERT_GE(sent.size(), 8u);
    EXPECT_EQ(sent.substr(8), GetParam().text);
    EXPECT_EQ(sent, frame_packet(kCommandStart, GetParam().text));
    EXPECT_EQ(ret, "{\"result\":\"1\"}");
}

const TNetInfo kDhcpEmpty{1, "", "", "", ""};
const TNetInfo kFixed{0, "10.1.2.3", "255.255.255.0", "10.1.2.1", "8.8.8.8"};

INSTANTIATE_TEST_SUITE_P(
    AllCommands, CommandTexts,
    ::testing::Values(
        CommandCase{"printmode", [](std::string& r) { return set_printmode(1, r, 1); },
                    R"({"cmd":"set_printmode","printmode":"1"})"},
        CommandCase{"negative", [](std::string& r) { return set_recvtimeout(1, r, -5); },
                    R"({"cmd":"set_recvtimeout","recvtimeout":"-5"})"},
        CommandCase{"autoreboot", [](std::string& r) { return set_autoreboot(1, r, 7); },
                    R"({"cmd":"set_reboot","reboot":"7"})"},
        CommandCase{
            "usbports",
            [](std::string& r) {
                return set_usb_port(1, r, {9100, 9101, 9102, 9103, 9104});
            },
            R"({"cmd":"set_usb_port","port0":"9100","port1":"9101","port2":"9102","port3":"9103"})"},
        CommandCase{"name", [](std::string& r) { return set_system_name(1, r, "PS-\xE9"); },
                    "{\"cmd\":\"set_system_name\",\"name\":\"PS-\xE9\"}"},
        CommandCase{"mac", [](std::string& r) { return set_eth0_mac(1, r, "00:11:22:33:44:55"); },
                    R"({"cmd":"set_eth0_mac","mac":"00:11:22:33:44:55"})"},
        CommandCase{
            "eth0dhcp", [](std::string& r) { return set_eth0_config(1, r, kDhcpEmpty); },
            R"({"cmd":"set_eth0_config","dhcp":"1","ip":"","mask":"","gateway":"","dns":""})"},
        CommandCase{
            "wlan", [](std::string& r) { return set_wlan_config(1, r, "home", "pw", kFixed); },
            R"({"cmd":"set_wlan_config","utf8":"0","ssid":"home","password":"pw","dhcp":"0","ip":"10.1.2.3","mask":"255.255.255.0","gateway":"10.1.2.1","dns":"8.8.8.8"})"},
        CommandCase{
            "remote",
            [](std::string& r) { return set_remote(1, r, "", "", "", "", "", "", "", ""); },
            R"({"cmd":"set_remote","mqtt":{"appid":"","appkey":"","dvsno":"","server_url":""},"veltra":{"appid":"","appkey":"","dvsno":"","server_url":""}})"},
        CommandCase{
            "escaped",
            [](std::string& r) {
                return set_remote(1, r, "a\"b", "c\\d", "1", "http://x\r\nhttp://y", "", "", "",
                                  "tab\there");
            },
            R"({"cmd":"set_remote","mqtt":{"appid":"a\"b","appkey":"c\\d","dvsno":"1","server_url":"http://x\r\nhttp://y"},"veltra":{"appid":"","appkey":"","dvsno":"","server_url":"tab\there"}})"},
        CommandCase{
            "update", [](std::string& r) { return set_update(1, r, "fw.bin", 10000, -2147483000); },
            R"({"cmd":"set_update","filename":"fw.bin","filesize":"10000","crc":"-2147483000"})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Exchange, PrintModeCommandIs39Bytes) {
    EXPECT_EQ(std::string(R"({"cmd":"set_printmode","printmode":"1"})").size(), 39u);
}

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
        auto peer = startPeer([&](TcpPeer::Conn& conn) {
            conn.read(33);
            conn.send(c.sent);
        });
        std::string ret = "old:";
        ASSERT_TRUE(get_system_info(1, ret));
        EXPECT_EQ(ret, "old:" + c.expected);
    }
}

TEST_F(Exchange, SplitReplyGivesTheFirstPartOnly) {
    auto peer = startPeer([](TcpPeer::Conn& c) {
        c.read(33);
        const std::string r = reply("{\"name\":\"PS-1\",\"version\":\"1\"}");
        c.send(r.substr(0, 12));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        c.send(r.substr(12));
    });
    std::string ret;
    ASSERT_TRUE(get_system_info(1, ret));
    // The header promises the whole text; what did not arrive is NUL padding.
    EXPECT_EQ(ret.substr(0, 4), "{\"na");
    EXPECT_EQ(ret.size(), std::string("{\"name\":\"PS-1\",\"version\":\"1\"}").size());
    EXPECT_EQ(ret.find_first_not_of('\0', 4), std::string::npos);
}

TEST_F(Exchange, SilentDeviceGivesEmptyReplyWithinTheWait) {
    auto peer = startPeer([](TcpPeer::Conn& c) { c.waitClosed(5000); }, 300);
    std::string ret;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(get_system_info(1, ret));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(4));
    EXPECT_EQ(ret, "");
    EXPECT_NE(last_command_error().find("no reply"), std::string::npos) << last_command_error();
}

TEST_F(Exchange, DeviceClosingWithoutReplyIsAnEmptyReplyWithAReason) {
    auto peer = startPeer([](TcpPeer::Conn& c) { c.read(33); });
    std::string ret;
    EXPECT_TRUE(get_system_info(1, ret));
    EXPECT_EQ(ret, "");
    EXPECT_NE(last_command_error().find("closed"), std::string::npos) << last_command_error();
}

TEST_F(Exchange, RefusedConnectionFailsAndNamesAddressAndReason) {
    const int port = unusedTcpPort();
    pointAt(port);
    std::string ret = "keep";
    EXPECT_FALSE(get_system_info(1, ret));
    EXPECT_EQ(ret, "keep");
    EXPECT_EQ(last_command_status(), CommandStatus::LinkNotOpened);
    EXPECT_NE(last_command_error().find("127.0.0.1:" + std::to_string(port)), std::string::npos);
    EXPECT_NE(last_command_error().find("refused"), std::string::npos) << last_command_error();
}

TEST_F(Exchange, SystemRebootLeavesRetUntouchedEvenWhenAnswered) {
    std::atomic<bool> gotReboot{false};
    auto peer = startPeer([&](TcpPeer::Conn& c) {
        gotReboot = c.read(24) == frame_packet(kCommandStart, "{\"cmd\":\"reboot\"}");
        c.send(reply("{\"result\":\"1\"}"));
    });
    std::string ret = "before";
    EXPECT_TRUE(system_reboot(1, ret));
    EXPECT_EQ(ret, "before");
    EXPECT_TRUE(gotReboot);
}

TEST_F(Exchange, OverlongCommandIsRefusedBeforeAnythingIsSent) {
    auto peer = startPeer([](TcpPeer::Conn& c) { c.read(1, 200); });
    std::string ret;
    EXPECT_FALSE(set_system_name(1, ret, std::string(5000, 'x')));
    EXPECT_EQ(last_command_status(), CommandStatus::TooLong);
    EXPECT_NE(last_command_error().find("4088"), std::string::npos);
    EXPECT_EQ(peer->connections(), 0);
    // Exactly 4088 bytes of text still fit.
    const std::string head = R"({"cmd":"set_system_name","name":"")";
    EXPECT_TRUE(set_system_name(1, ret, std::string(4088 - head.size() - 2, 'y')));
}

TEST_F(Exchange, FewerThanFourUsbPortsIsABadArgument) {
    std::string ret;
    EXPECT_FALSE(set_usb_port(1, ret, {1, 2, 3}));
    EXPECT_EQ(last_command_status(), CommandStatus::BadArgument);
}

TEST_F(Exchange, WaysWithoutAnInstalledLinkReportItAndDoNotCrash) {
    set_links(nullptr);
    std::string ret;
    EXPECT_TRUE(get_system_info(0, ret)) << "USB has no open test";
    EXPECT_EQ(ret, "");
    EXPECT_FALSE(get_system_info(1, ret));
    EXPECT_FALSE(get_system_info(5, ret)) << "any other way is MQTT";
    EXPECT_EQ(last_command_status(), CommandStatus::LinkNotOpened);
}

// A Links stand-in that records the MQTT calls, to check the MQTT branch of the exchange.
class MqttRecorder : public LinkSet {
  public:
    std::string published;
    std::string answer;
    bool OpenMQTT() override { return true; }
    bool WriteMQTT(const uint8_t* w, int32_t n) override {
        published.assign(reinterpret_cast<const char*>(w), static_cast<size_t>(n));
        return true;
    }
    bool ReadMQTT(uint8_t* buf, uint32_t& len) override {
        std::memcpy(buf, answer.data(), answer.size());
        len = static_cast<uint32_t>(answer.size());
        return true;
    }
    bool CloseMQTT() override { return true; }
};

TEST(ExchangeMqtt, PublishesBareTextAndFramesTheReply) {
    MqttRecorder rec;
    rec.answer = std::string(40, 'r');
    set_links(&rec);
    std::string ret;
    EXPECT_TRUE(get_system_info(5, ret));
    EXPECT_EQ(rec.published, "{\"cmd\":\"get_system_info\"}");
    EXPECT_EQ(ret, rec.answer);
    const THead h = read_head(RecvPacketBuffer);
    EXPECT_EQ(h.start, 0);
    EXPECT_EQ(h.crc, 0u);
    EXPECT_EQ(h.size, 40);
    set_links(nullptr);
}
