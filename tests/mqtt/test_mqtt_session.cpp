// The libmosquitto session shared by the MQTT link and the simulator's responder.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "links/mqtt_link.h"
#include "links/mqtt_session.h"
#include "mqtt/mosquitto_broker.h"
#include "protocol/packet.h"

namespace {

class MqttSessionTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        broker_ = std::make_unique<MosquittoBroker>();
        if (!broker_->start(brokerError_)) broker_.reset();
    }
    static void TearDownTestSuite() { broker_.reset(); }
    void SetUp() override { ASSERT_TRUE(broker_) << brokerError_; }

    static MqttSession::Options options(const std::string& clientId, const std::string& topic) {
        MqttSession::Options o;
        o.host = "127.0.0.1";
        o.port = broker_->port();
        o.user = MosquittoBroker::kUser;
        o.password = MosquittoBroker::kPassword;
        o.clientId = clientId;
        o.topic = topic;
        o.subscribeTimeoutMs = 5000;
        return o;
    }

    static inline std::unique_ptr<MosquittoBroker> broker_;
    static inline std::string brokerError_;
};

// What a session reported, for the test thread to wait on.
struct Seen {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> messages;
    std::vector<std::string> lost;

    MqttSession::Events events() {
        return {[this](const std::string& topic, const std::string& payload) {
                    std::lock_guard lock(mutex);
                    messages.push_back(topic + " " + payload);
                    changed.notify_all();
                },
                [this](const std::string& why) {
                    std::lock_guard lock(mutex);
                    lost.push_back(why);
                    changed.notify_all();
                }};
    }
    template <typename F>
    bool waitFor(F done) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), done);
    }
};

TEST_F(MqttSessionTest, PublishesAndHandsOnMessages) {
    Seen seen;
    MqttSession listener(seen.events());
    std::string error;
    ASSERT_TRUE(listener.open(options("s-1@listener", "s-1"), error)) << error;
    MqttSession talker({});
    ASSERT_TRUE(talker.open(options("s-1@talker", "s-1@return"), error)) << error;

    ASSERT_TRUE(talker.publish("s-1", std::string("a\0b", 3), error)) << error;
    ASSERT_TRUE(seen.waitFor([&] { return !seen.messages.empty(); }));
    EXPECT_EQ(seen.messages[0], std::string("s-1 a\0b", 7));

    talker.close();
    EXPECT_FALSE(talker.publish("s-1", "{}", error));
    EXPECT_EQ(error, "not connected to an MQTT broker");
}

// The broker drops a client when another connects with the same id: a connection lost
// under the owner's feet, reported once; the owner's own close() is no loss.
TEST_F(MqttSessionTest, ALostConnectionIsReportedOnce) {
    Seen seen;
    MqttSession first(seen.events());
    std::string error;
    ASSERT_TRUE(first.open(options("s-2@dup", "s-2"), error)) << error;
    MqttSession second({});
    ASSERT_TRUE(second.open(options("s-2@dup", "s-2"), error)) << error;

    ASSERT_TRUE(seen.waitFor([&] { return !seen.lost.empty(); }));
    first.close();
    second.close();
    std::lock_guard lock(seen.mutex);
    EXPECT_EQ(seen.lost.size(), 1u);
    EXPECT_FALSE(seen.lost[0].empty());
}

// The link's read wakes on the loss and says so, rather than waiting out its time.
TEST_F(MqttSessionTest, LinkReadEndsWhenTheConnectionIsLost) {
    MqttLink::Config c;
    c.host = "127.0.0.1";
    c.port = broker_->port();
    c.user = MosquittoBroker::kUser;
    c.password = MosquittoBroker::kPassword;
    c.deviceNo = "s-3";
    c.readTimeoutMs = 60000;
    MqttLink link;
    link.setConfig(c);
    ASSERT_TRUE(link.OpenMQTT()) << link.LastError();

    MqttSession sameId({});
    std::string error;
    ASSERT_TRUE(sameId.open(options("s-3@mqtt", "elsewhere"), error)) << error;

    uint8_t buf[kPacketBufferSize];
    uint32_t len = 1;
    EXPECT_TRUE(link.ReadMQTT(buf, len));
    EXPECT_EQ(len, 0u);
    EXPECT_NE(link.LastError().find("the connection to the MQTT broker at 127.0.0.1:" +
                                    std::to_string(c.port) + " was lost: "),
              std::string::npos)
        << link.LastError();
}

TEST_F(MqttSessionTest, TopicMustNameOneTopic) {
    const struct {
        std::string topic;
        bool usable;
    } cases[] = {
        {"PS00000001", true},
        {"a/b@return", true},
        {"", false},
        {"#", false},
        {"+/1", false},
        {"a/#", false},
        {std::string("a\0b", 3), false},
        {"\xC3\x28", false},  // not UTF-8
    };
    for (const auto& c : cases) EXPECT_EQ(MqttSession::topicUsable(c.topic), c.usable) << c.topic;
}

}  // namespace
