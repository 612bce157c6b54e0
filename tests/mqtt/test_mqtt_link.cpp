// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>

#include "common/code_page.h"
#include "links/link_set.h"
#include "mqtt/broker_suite.h"
#include "mqtt/device_peer.h"
#include "mqtt/mosquitto_broker.h"
#include "protocol/device_session.h"
#include "support/tcp_peer.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kSystemInfo = R"({"cmd":"get_system_info"})";

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One MQTT control packet off the wire: the fixed header and the rest, as it came.
std::string readPacket(TcpPeer::Conn& conn) {
    std::string packet = conn.read(1);
    if (packet.empty()) return {};
    size_t length = 0;
    for (int shift = 0; shift < 28; shift += 7) {
        const std::string b = conn.read(1);
        if (b.empty()) return packet;
        packet += b;
        length |= static_cast<size_t>(b[0] & 0x7F) << shift;
        if (!(b[0] & 0x80)) break;
    }
    return packet + conn.read(length);
}

// A packet with a short body (remaining length below 128).
std::string mqttPacket(uint8_t type, const std::string& body) {
    return std::string(1, static_cast<char>(type)) +
           std::string(1, static_cast<char>(body.size())) + body;
}

std::string mqttString(const std::string& s) {
    return std::string(1, static_cast<char>(s.size() >> 8)) +
           std::string(1, static_cast<char>(s.size() & 0xFF)) + s;
}

// One broker for the whole suite; each test talks to its own device number.
class MqttLinkTest : public BrokerSuite</*kTls=*/true> {
  protected:
    static MqttLink::Config config(const std::string& deviceNo) {
        auto c = atBroker<MqttLink::Config>();
        c.deviceNo = deviceNo;
        c.subscribeTimeoutMs = 5000;
        c.readTimeoutMs = 3000;
        return c;
    }

    static std::unique_ptr<DevicePeer> startPeer(const std::string& deviceNo,
                                                 std::vector<std::vector<std::string>> replies) {
        auto peer = std::make_unique<DevicePeer>(broker_->port(), deviceNo, std::move(replies));
        EXPECT_TRUE(peer->start()) << "test device " << deviceNo << " did not subscribe";
        return peer;
    }

    LinkSet links_;
    DeviceSession session_{links_};
};

// ---- get_system_info through the broker --------------------------------------------------

TEST_F(MqttLinkTest, SystemInfoPublishesBareJsonAndReturnsTheReply) {
    const std::string reply = R"({"name":"PS-1","version":"1.0.3"})";
    auto peer = startPeer("12345", {{reply}});
    MqttLink::Config c = config("12345");
    c.readTimeoutMs = 30000;  // the reply must end the wait, not the time-out
    links_.mqtt.setConfig(c);
    const size_t logFrom = broker_->log().size();

    std::string ret;
    const auto start = Clock::now();
    EXPECT_TRUE(session_.get_system_info(Way::Mqtt, ret));
    EXPECT_LT(secondsSince(start), 10.0);
    EXPECT_EQ(ret, reply);

    // The device got the 25 bytes of JSON alone, on topic D.
    ASSERT_TRUE(peer->waitForRequests(1));
    const auto requests = peer->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].topic, "12345");
    EXPECT_EQ(requests[0].payload, kSystemInfo);
    EXPECT_EQ(requests[0].payload.size(), 25u);

    // As the broker saw it: client "12345@mqtt" (MQTT 3.1.1, clean session, the user),
    // subscribed to "12345@return" at QoS 0 before publishing at QoS 0 without retain,
    // then disconnected.
    ASSERT_TRUE(broker_->waitForLog("Received DISCONNECT from 12345@mqtt", logFrom));
    const std::string log = broker_->log().substr(logFrom);
    const size_t connected = log.find(" as 12345@mqtt (p2, c1, k120, u'user')");
    const size_t subscribed = log.find("12345@return (QoS 0)");
    const size_t published =
        log.find("Received PUBLISH from 12345@mqtt (d0, q0, r0, m0, '12345', ... (25 bytes))");
    ASSERT_NE(connected, std::string::npos) << log;
    ASSERT_NE(subscribed, std::string::npos) << log;
    ASSERT_NE(published, std::string::npos) << log;
    EXPECT_LT(connected, subscribed);
    EXPECT_LT(subscribed, published);
    EXPECT_EQ(log.find("582917"), std::string::npos);
}

// The same exchange byte for byte, against a scripted broker.
TEST_F(MqttLinkTest, ExchangeOnTheWire) {
    const std::string reply = R"({"name":"PS-1"})";
    std::string connect, subscribe, publish, disconnect;
    auto broker = std::make_unique<TcpPeer>([&](TcpPeer::Conn& conn) {
        connect = readPacket(conn);
        conn.send(hexBytes("20 02 00 00"));
        subscribe = readPacket(conn);
        conn.send(hexBytes("90 03 00 01 00"));  // granted QoS 0
        publish = readPacket(conn);
        conn.send(mqttPacket(0x30, mqttString("12345@return") + reply));
        disconnect = readPacket(conn);
        conn.readToEnd(3000);
    });
    MqttLink::Config c = config("12345");
    c.port = broker->port();
    links_.mqtt.setConfig(c);

    std::string ret;
    EXPECT_TRUE(session_.get_system_info(Way::Mqtt, ret));
    EXPECT_EQ(ret, reply);
    broker.reset();  // the script has run to its end

    // CONNECT: "MQTT", level 4 (3.1.1), flags user + password + clean session, keep-alive
    // 120 s, client id "12345@mqtt", the user and the password.
    EXPECT_EQ(connect, mqttPacket(0x10, mqttString("MQTT") + hexBytes("04 C2 00 78") +
                                            mqttString("12345@mqtt") + mqttString("user") +
                                            mqttString("582917")));
    // SUBSCRIBE (packet id 1) to "12345@return" at QoS 0.
    EXPECT_EQ(subscribe,
              mqttPacket(0x82, hexBytes("00 01") + mqttString("12345@return") + hexBytes("00")));
    // PUBLISH at QoS 0, not retained, to "12345": the bare 25 bytes.
    EXPECT_EQ(publish, mqttPacket(0x30, mqttString("12345") + kSystemInfo));
    EXPECT_EQ(disconnect, hexBytes("E0 00"));
}

// ---- reply bytes -------------------------------------------------------------------------

TEST_F(MqttLinkTest, ReplyBytesArriveUnchanged) {
    const std::string forty = R"({"name":")" + std::string(29, 'x') + R"("})";
    ASSERT_EQ(forty.size(), 40u);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"40 bytes", forty},
        {"8-bit", "{\"name\":\"caf\xE9 \x80\xFF\xC3\"}"},
        {"NUL inside", std::string("{\"a\":\"\0\"}", 10)},
    };
    std::vector<std::vector<std::string>> replies;
    for (const auto& c : cases) replies.push_back({c.second});
    auto peer = startPeer("bytes-1", replies);
    links_.mqtt.setConfig(config("bytes-1"));

    for (const auto& [name, reply] : cases) {
        std::string ret = "kept:";
        EXPECT_TRUE(session_.get_system_info(Way::Mqtt, ret)) << name;
        EXPECT_EQ(ret, "kept:" + reply) << name;
        EXPECT_EQ(ret.size(), 5 + reply.size()) << name;
    }
}

TEST_F(MqttLinkTest, RequestGoesOutAsUtf8WhateverTheCodePage) {
    auto peer = startPeer("cp-1", {});
    MqttLink::Config c = config("cp-1");
    c.readTimeoutMs = 100;
    links_.mqtt.setConfig(c);

    c.codePage = "CP1252";
    links_.mqtt.setConfig(c);
    std::string ret;
    EXPECT_TRUE(session_.set_system_name(Way::Mqtt, ret, "caf\xE9"));
    c.codePage = "UTF-8";
    links_.mqtt.setConfig(c);
    EXPECT_TRUE(session_.set_system_name(Way::Mqtt, ret, "caf\xC3\xA9"));

    ASSERT_TRUE(peer->waitForRequests(2));
    const auto requests = peer->requests();
    for (const auto& r : requests) {
        EXPECT_NE(r.payload.find("caf\xC3\xA9\""), std::string::npos) << r.payload;
    }
}

TEST_F(MqttLinkTest, LongReplyIsCutAtTheBuffer) {
    const std::string reply = "{\"x\":\"" + std::string(5000, 'y') + "\"}";
    auto peer = startPeer("long-1", {{reply}, {reply}});
    links_.mqtt.setConfig(config("long-1"));

    // The link copies no more than a packet buffer holds...
    MqttLink& link = links_.mqtt;
    ASSERT_TRUE(link.OpenMQTT()) << link.LastError();
    ASSERT_TRUE(link.WriteMQTT(reinterpret_cast<const uint8_t*>(kSystemInfo.data()),
                               static_cast<int32_t>(kSystemInfo.size())));
    std::vector<uint8_t> buf(kPacketBufferSize + 64, 0xAB);
    uint32_t len = 0;
    EXPECT_TRUE(link.ReadMQTT(buf.data(), len));
    link.CloseMQTT();
    EXPECT_EQ(len, static_cast<uint32_t>(kPacketBufferSize));
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + kPacketBufferSize),
              reply.substr(0, kPacketBufferSize));
    for (size_t i = kPacketBufferSize; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0xAB) << i;

    // ...and the command's reply text what a packet's JSON holds.
    std::string ret;
    EXPECT_TRUE(session_.get_system_info(Way::Mqtt, ret));
    EXPECT_EQ(ret, reply.substr(0, kMaxJsonSize));
}

// With tls the link checks the broker's certificate against the CA it is given.
TEST_F(MqttLinkTest, TlsTrustsOnlyTheGivenCa) {
    const std::string reply = R"({"over":"tls"})";
    auto peer = startPeer("tls-1", {{reply}});  // the device stays on the plain listener
    MqttLink::Config c = config("tls-1");
    c.port = broker_->tlsPort();
    c.tls = true;
    c.caFile = broker_->caFile();
    links_.mqtt.setConfig(c);
    std::string ret;
    EXPECT_TRUE(session_.get_system_info(Way::Mqtt, ret)) << session_.outcome().reason;
    EXPECT_EQ(ret, reply);

    c.caFile = broker_->otherCaFile();
    links_.mqtt.setConfig(c);
    std::string none;
    EXPECT_FALSE(session_.get_system_info(Way::Mqtt, none));
    EXPECT_NE(session_.outcome().reason.find("certificate verify failed"), std::string::npos)
        << session_.outcome().reason;
    EXPECT_EQ(peer->requests().size(), 1u);
}

// ---- replies that do not come, or come twice ---------------------------------------------

TEST_F(MqttLinkTest, NoReplyIsAnEmptyReplyAfterTheWait) {
    auto peer = startPeer("silent-1", {});
    MqttLink::Config c = config("silent-1");
    c.readTimeoutMs = 300;
    links_.mqtt.setConfig(c);

    std::string ret = "before";
    const auto start = Clock::now();
    EXPECT_TRUE(session_.get_system_info(Way::Mqtt, ret));
    EXPECT_LT(secondsSince(start), 10.0);
    EXPECT_EQ(ret, "before");
    EXPECT_EQ(session_.outcome().status, CommandStatus::NoReply);
    EXPECT_NE(session_.outcome().reason.find("no reply from device silent-1"), std::string::npos)
        << session_.outcome().reason;
    EXPECT_TRUE(peer->waitForRequests(1));
}

// The reply is the message held when the read takes it: a second message that arrives
// before then replaces the first. Once taken, the held reply stays until the next request.
TEST_F(MqttLinkTest, LaterOfTwoRepliesReplacesTheEarlier) {
    const std::string first = R"({"n":"first"})";
    const std::string second = R"({"n":"second"})";
    auto peer = startPeer("twice-1", {{first, second}});
    MqttLink::Config c = config("twice-1");
    c.readTimeoutMs = 300;
    links_.mqtt.setConfig(c);
    MqttLink& link = links_.mqtt;
    auto read = [&link] {
        uint8_t buf[kPacketBufferSize];
        uint32_t len = 0;
        link.ReadMQTT(buf, len);
        return std::string(reinterpret_cast<const char*>(buf), len);
    };

    ASSERT_TRUE(link.OpenMQTT()) << link.LastError();
    ASSERT_TRUE(link.WriteMQTT(reinterpret_cast<const uint8_t*>(kSystemInfo.data()),
                               static_cast<int32_t>(kSystemInfo.size())));
    std::string got = read();
    EXPECT_TRUE(got == first || got == second) << got;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (got != second && Clock::now() < deadline) {
        got = read();
        ASSERT_TRUE(got == first || got == second) << got;
    }
    EXPECT_EQ(got, second);
    EXPECT_EQ(read(), second);

    // A new request drops the held reply; this one goes unanswered.
    ASSERT_TRUE(link.WriteMQTT(reinterpret_cast<const uint8_t*>(kSystemInfo.data()),
                               static_cast<int32_t>(kSystemInfo.size())));
    EXPECT_EQ(read(), "");
    link.CloseMQTT();
}

// The broker drops a client when another connects with the same id: the read wakes on
// the loss and says so, rather than waiting out its time.
TEST_F(MqttLinkTest, ReadEndsWhenTheConnectionIsLost) {
    MqttLink::Config c = config("lost-1");
    c.readTimeoutMs = 60000;
    MqttLink link;
    link.setConfig(c);
    ASSERT_TRUE(link.OpenMQTT()) << link.LastError();
    MqttLink sameId;
    sameId.setConfig(c);
    ASSERT_TRUE(sameId.OpenMQTT()) << sameId.LastError();

    uint8_t buf[kPacketBufferSize];
    uint32_t len = 1;
    EXPECT_TRUE(link.ReadMQTT(buf, len));
    EXPECT_EQ(len, 0u);
    EXPECT_NE(link.LastError().find("the connection to the MQTT broker at 127.0.0.1:" +
                                    std::to_string(c.port) + " was lost: "),
              std::string::npos)
        << link.LastError();
}

// ---- the link cannot be opened -----------------------------------------------------------

// A loopback listener whose accept queue is full: a further connect stays unanswered, as
// with a broker behind a dead route.
class FullListener {
  public:
    FullListener() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(fd_, 0);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        for (int& filler : fillers_) {
            filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a);
        }
    }
    ~FullListener() {
        for (int filler : fillers_) close(filler);
        close(fd_);
    }
    int port() const { return port_; }

  private:
    int fd_ = -1;
    int port_ = 0;
    int fillers_[3] = {-1, -1, -1};
};

struct OpenFailure {
    const char* name;
    const char* expected;  // part of the reason
    bool namesBroker = true;
};

class MqttOpenFailure : public MqttLinkTest, public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(MqttOpenFailure, CommandFailsAndSaysWhy) {
    const std::string kind = GetParam().name;
    MqttLink::Config c = config("fail-1");
    c.subscribeTimeoutMs = 500;
    std::unique_ptr<TcpPeer> silent;
    std::unique_ptr<FullListener> full;
    std::unique_ptr<TcpPeer> refusing;
    if (kind == "wrong password") {
        c.password = "wrong-secret-7";
    } else if (kind == "no broker") {
        c.port = unusedTcpPort();
    } else if (kind == "silent broker") {
        silent = std::make_unique<TcpPeer>([](TcpPeer::Conn& conn) { conn.readToEnd(3000); });
        c.port = silent->port();
    } else if (kind == "no answer to connect") {
        full = std::make_unique<FullListener>();
        c.port = full->port();
    } else if (kind == "subscription refused") {
        refusing = std::make_unique<TcpPeer>([](TcpPeer::Conn& conn) {
            readPacket(conn);
            conn.send(hexBytes("20 02 00 00"));
            readPacket(conn);
            conn.send(hexBytes("90 03 00 01 80"));  // 0x80: refused
            conn.readToEnd(3000);
        });
        c.port = refusing->port();
    } else if (kind == "wildcard device number") {
        c.deviceNo = "+/1";  // would subscribe to "+/1@return": every device's replies
    }
    links_.mqtt.setConfig(c);

    std::string ret = "before";
    const auto start = Clock::now();
    EXPECT_FALSE(session_.get_system_info(Way::Mqtt, ret));
    EXPECT_LT(secondsSince(start), 10.0);
    EXPECT_EQ(ret, "before");
    EXPECT_EQ(session_.outcome().status, CommandStatus::LinkNotOpened);
    const std::string why = session_.outcome().reason;
    if (GetParam().namesBroker) {
        EXPECT_NE(why.find("127.0.0.1:" + std::to_string(c.port)), std::string::npos) << why;
    }
    EXPECT_NE(why.find(GetParam().expected), std::string::npos) << why;
    EXPECT_EQ(why.find(c.password), std::string::npos) << why;
    EXPECT_EQ(why, links_.mqtt.LastError());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MqttOpenFailure,
    ::testing::Values(OpenFailure{"wrong password", "not authorised"},
                      OpenFailure{"no broker", "Connection refused"},
                      OpenFailure{"silent broker", "no answer within 500 ms"},
                      OpenFailure{"no answer to connect", "no answer within 500 ms"},
                      OpenFailure{"subscription refused", "refused the subscription"},
                      OpenFailure{"wildcard device number", "cannot be used as an MQTT topic",
                                  false}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& ch : name) {
            if (ch == ' ') ch = '_';
        }
        return name;
    });

TEST_F(MqttLinkTest, NothingIsPublishedWhenTheLinkDoesNotOpen) {
    auto peer = startPeer("refused-1", {{"{}"}});
    MqttLink::Config c = config("refused-1");
    c.password = "not-the-password";
    links_.mqtt.setConfig(c);
    std::string ret;
    EXPECT_FALSE(session_.get_system_info(Way::Mqtt, ret));

    // The same device answers once the password is right: only that request arrives.
    links_.mqtt.setConfig(config("refused-1"));
    EXPECT_TRUE(session_.get_system_info(Way::Mqtt, ret));
    EXPECT_EQ(ret, "{}");
    EXPECT_EQ(peer->requests().size(), 1u);
}

}  // namespace
