// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "links/link_set.h"
#include "mqtt/broker_suite.h"
#include "protocol/device_session.h"
#include "sim/mqtt_responder.h"

namespace {

class MqttResponderTest : public BrokerSuite<> {
  protected:
    void SetUp() override {
        BrokerSuite::SetUp();
        auto c = atBroker<MqttLink::Config>();
        c.deviceNo = "sim-7";
        c.readTimeoutMs = 500;
        links_.mqtt.setConfig(c);
    }

    LinkSet links_;
    DeviceSession session_{links_};
};

// Both commands go over way 2, which must reach this responder through the broker: the query gets
// the handler's answer and the other command gets nothing back.
TEST_F(MqttResponderTest, AnswersCommandsThroughTheBroker) {
    std::mutex mutex;
    std::vector<std::string> seen;
    MqttResponder responder("127.0.0.1", broker_->port(), MosquittoBroker::kUser,
                            MosquittoBroker::kPassword, "sim-7", [&](const std::string& json) {
                                std::lock_guard lock(mutex);
                                seen.push_back(json);
                                // Answers the query only; an empty answer publishes nothing.
                                return json == R"({"cmd":"get_system_info"})"
                                           ? std::string(R"({"name":"sim-7"})")
                                           : std::string();
                            });
    // The log position is taken before start() so the wait below matches only this responder's
    // connect line, not lines left by earlier tests on the shared broker.
    const size_t logFrom = broker_->log().size();
    std::string error;
    ASSERT_TRUE(responder.start(error)) << error;
    // The responder connects with client id sim-7@device; waiting for that line keeps the first
    // command from being sent before the responder is connected.
    EXPECT_TRUE(broker_->waitForLog(" as sim-7@device ", logFrom));

    std::string ret;
    EXPECT_TRUE(session_.get_system_info(2, ret));
    EXPECT_EQ(ret, R"({"name":"sim-7"})");

    std::string none;
    // The handler returns an empty string here, so nothing is published and the command still
    // succeeds, with an empty result, once the 500 ms read wait ends.
    EXPECT_TRUE(session_.get_network_info(2, none));
    EXPECT_EQ(none, "");

    // After stop() nothing answers: the next query also ends empty, and the handler's record below
    // shows it was not called for it.
    responder.stop();
    responder.stop();  // harmless twice
    std::string after;
    EXPECT_TRUE(session_.get_system_info(2, after));
    EXPECT_EQ(after, "");

    // The handler may run on the responder's own thread, hence the lock; seen must hold exactly
    // the two commands sent while the responder ran.
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen, (std::vector<std::string>{R"({"cmd":"get_system_info"})",
                                              R"({"cmd":"get_network_info"})"}));
}

// A rejected login and a device number that is a topic wildcard both make start() return false
// with the reason in error.
TEST_F(MqttResponderTest, StartFailsWithTheReasonButNotThePassword) {
    MqttResponder wrong("127.0.0.1", broker_->port(), MosquittoBroker::kUser, "wrong-secret-9",
                        "sim-8", [](const std::string&) { return std::string("{}"); });
    std::string error;
    EXPECT_FALSE(wrong.start(error));
    EXPECT_NE(error.find("not authorised"), std::string::npos) << error;
    EXPECT_EQ(error.find("wrong-secret-9"), std::string::npos) << error;

    // With "#" as device number the responder would subscribe to every topic, so start() refuses
    // it.
    MqttResponder everyone("127.0.0.1", broker_->port(), MosquittoBroker::kUser,
                           MosquittoBroker::kPassword, "#",
                           [](const std::string&) { return std::string("{}"); });
    EXPECT_FALSE(everyone.start(error));
    EXPECT_NE(error.find("cannot be used as an MQTT topic"), std::string::npos) << error;
}

}  // namespace
