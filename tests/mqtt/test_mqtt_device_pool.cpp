// SPDX-License-Identifier: Apache-2.0
// The simulator's devices on the broker, driven by the tool's own MQTT link.

#include <gtest/gtest.h>

#include <mutex>

#include "links/link_set.h"
#include "mqtt/broker_suite.h"
#include "protocol/device_session.h"
#include "sim/mqtt_device_pool.h"

namespace {

// The tests share the suite's broker. links_ is declared before session_, so the session is built
// on links that already exist.
class MqttDevicePoolTest : public BrokerSuite<> {
  protected:
    void aimAt(const std::string& deviceNo) {
        auto c = atBroker<MqttLink::Config>();
        c.deviceNo = deviceNo;
        // A short read timeout makes a command the device never answers end after 500 ms instead
        // of holding the test.
        c.readTimeoutMs = 500;
        links_.mqtt.setConfig(c);
    }

    LinkSet links_;
    DeviceSession session_{links_};
};

TEST_F(MqttDevicePoolTest, AnswersCommandsThroughTheBroker) {
    std::mutex mutex;
    std::vector<std::string> seen;
    MqttDevicePool pool("127.0.0.1", broker_->port(), MosquittoBroker::kUser,
                        MosquittoBroker::kPassword);
    for (const char* no : {"sim-7", "sim-8"}) {
        // no is copied into a string for each device, so each handler names its own device.
        pool.add(no, [&, no = std::string(no)](const std::string& json) {
            std::lock_guard lock(mutex);
            seen.push_back(no + " " + json);
            // Answers the query only; an empty answer publishes nothing.
            return json == R"({"cmd":"get_system_info"})" ? R"({"name":")" + no + R"("})"
                                                          : std::string();
        });
    }
    // The log size taken before start() lets waitForLog ignore connections that earlier tests left
    // in the shared broker's log.
    const size_t logFrom = broker_->log().size();
    std::string error;
    ASSERT_TRUE(pool.start(error)) << error;
    EXPECT_TRUE(broker_->waitForLog(" as sim-7@device ", logFrom));
    EXPECT_TRUE(broker_->waitForLog(" as sim-8@device ", logFrom));

    aimAt("sim-8");
    std::string ret;
    EXPECT_TRUE(session_.get_system_info(Way::Mqtt, ret));
    EXPECT_EQ(ret, R"({"name":"sim-8"})");
    aimAt("sim-7");
    std::string none;
    // sim-7's handler answers this query with an empty string, so nothing is published and the
    // command ends with an empty result once the read times out.
    EXPECT_TRUE(session_.get_network_info(Way::Mqtt, none));
    EXPECT_EQ(none, "");

    pool.stop();
    pool.stop();  // harmless twice
    std::string after;
    // After stop() the query reaches no handler, so seen below holds only the two earlier
    // commands.
    EXPECT_TRUE(session_.get_system_info(Way::Mqtt, after));
    EXPECT_EQ(after, "");

    std::lock_guard lock(mutex);
    EXPECT_EQ(seen, (std::vector<std::string>{R"(sim-8 {"cmd":"get_system_info"})",
                                              R"(sim-7 {"cmd":"get_network_info"})"}));
}

TEST_F(MqttDevicePoolTest, StartFailsWithTheReasonButNotThePassword) {
    const auto answer = [](const std::string&) { return std::string("{}"); };
    MqttDevicePool wrong("127.0.0.1", broker_->port(), MosquittoBroker::kUser, "wrong-secret-9");
    wrong.add("sim-9", answer);
    std::string error;
    EXPECT_FALSE(wrong.start(error));
    EXPECT_NE(error.find("not authorised"), std::string::npos) << error;
    EXPECT_EQ(error.find("wrong-secret-9"), std::string::npos) << error;

    MqttDevicePool everyone("127.0.0.1", broker_->port(), MosquittoBroker::kUser,
                            MosquittoBroker::kPassword);
    everyone.add("sim-10", answer);
    // # is the MQTT wildcard, so a device numbered # makes start() fail with its own reason.
    everyone.add("#", answer);
    EXPECT_FALSE(everyone.start(error));
    EXPECT_NE(error.find("\"#\" cannot be used as an MQTT topic"), std::string::npos) << error;
}

}  // namespace
