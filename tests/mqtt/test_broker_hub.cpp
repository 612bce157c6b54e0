// SPDX-License-Identifier: Apache-2.0
// The one broker connection of a fleet run when the broker restarts under it.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "links/broker_hub.h"
#include "mqtt/device_peer.h"
#include "mqtt/mosquitto_broker.h"
#include "protocol/device_session.h"
#include "support/tcp_peer.h"

namespace {

const std::string kPrintmode = R"({"cmd":"set_printmode","printmode":"1"})";

// One MQTT packet from the client as the broker reads it: type, remaining length, body.
std::string readMqttPacket(TcpPeer::Conn& c) {
    std::string packet = c.read(1);
    size_t length = 0;
    for (int shift = 0; shift < 28; shift += 7) {
        const std::string b = c.read(1);
        if (b.empty()) return {};
        packet += b;
        length |= static_cast<size_t>(b[0] & 0x7F) << shift;
        if ((b[0] & 0x80) == 0) break;
    }
    return packet + c.read(length);
}

// A broker that accepts the first connection and drops it at once, before the run has
// sent anything: the hub was connected, so it connects again as after any later drop,
// rather than ending the run as if the broker could not be reached.
TEST(BrokerHub, ADropRightAfterTheFirstConnectionIsSurvived) {
    const std::string connack = hexBytes("20 02 00 00");
    std::atomic<int> accepted{0};
    TcpPeer broker([&](TcpPeer::Conn& c) {
        if (readMqttPacket(c).empty()) return;
        c.send(connack);
        if (++accepted == 1) return;  // the first connection ends here
        c.waitClosed(10000);
    });
    MqttLink::Config c;
    c.host = "127.0.0.1";
    c.port = broker.port();
    BrokerHub hub(c);
    std::string error;
    EXPECT_TRUE(hub.connect(error)) << error;
    hub.disconnect();
}

// A setting may have reached the device before the connection went: it is not sent again,
// and its command says so. The hub connects again and the next command gets through.
TEST(BrokerHub, ASettingUnderWayWhenTheBrokerRestartsIsNotSentAgain) {
    MosquittoBroker broker;
    std::string error;
    ASSERT_TRUE(broker.start(error)) << error;
    // No answer to the setting; the query after it is answered.
    DevicePeer device(broker.port(), "hub-1", {{}, {R"({"name":"hub-1"})"}});
    ASSERT_TRUE(device.start());

    MqttLink::Config c;
    c.host = "127.0.0.1";
    c.port = broker.port();
    c.user = MosquittoBroker::kUser;
    c.password = MosquittoBroker::kPassword;
    c.readTimeoutMs = 60000;  // the loss must end the wait, not the time
    BrokerHub hub(c);
    ASSERT_TRUE(hub.connect(error)) << error;
    hub.expect({"hub-1"});
    HubLinks links(hub, CodePage{});
    links.setDevice("hub-1");
    DeviceSession session(links);

    CommandOutcome setting;
    std::thread worker([&] {
        std::string ret;
        session.set_printmode(Way::Mqtt, ret, 1);
        setting = session.outcome();
    });
    const bool arrived = device.waitForRequests(1);
    if (arrived) {
        EXPECT_TRUE(broker.restart(error)) << error;
    }
    worker.join();
    ASSERT_TRUE(arrived);
    EXPECT_EQ(setting.status, CommandStatus::LinkFailed);
    EXPECT_NE(setting.reason.find("lost the connection to the MQTT broker at 127.0.0.1:" +
                                  std::to_string(broker.port())),
              std::string::npos)
        << setting.reason;
    EXPECT_NE(setting.reason.find("sent, no answer: it may have been applied"), std::string::npos)
        << setting.reason;

    std::string ret;
    EXPECT_TRUE(session.get_system_info(Way::Mqtt, ret));
    EXPECT_EQ(ret, R"({"name":"hub-1"})") << session.outcome().reason;

    // The device saw the setting once; the query may have been asked more than once while
    // the device came back.
    const auto requests = device.requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0].payload, kPrintmode);
    for (size_t i = 1; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].payload, R"({"cmd":"get_system_info"})") << i;
    }
}

}  // namespace
