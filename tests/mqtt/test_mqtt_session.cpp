// SPDX-License-Identifier: Apache-2.0
// The one-connection session of the MQTT link, on the links' MQTT client.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "links/mqtt_session.h"
#include "mqtt/broker_suite.h"

namespace {

class MqttSessionTest : public BrokerSuite<> {
  protected:
    // Options for one session at the suite broker, with its own client id and subscribed topic;
    // 5000 ms bounds the wait for the subscription.
    static MqttSession::Options options(const std::string& clientId, const std::string& topic) {
        auto o = atBroker<MqttSession::Options>();
        o.clientId = clientId;
        o.topic = topic;
        o.subscribeTimeoutMs = 5000;
        return o;
    }
};

// What a session reported, for the test thread to wait on.
struct Seen {
    // Guards messages and lost, which the session callbacks append to while the test thread waits
    // on them.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> messages;
    std::vector<std::string> lost;

    // Appends under the lock and wakes every waiter, so waitFor re-checks its predicate after each
    // event.
    void note(std::vector<std::string>& into, const std::string& what) {
        std::lock_guard lock(mutex);
        into.push_back(what);
        changed.notify_all();
    }
    // The first callback records each delivered message as topic, one space, then the payload; the
    // second records the reason given for each lost connection.
    MqttSession::Events events() {
        return {[this](const std::string& topic, const std::string& payload) {
                    note(messages, topic + " " + payload);
                },
                [this](const std::string& why) { note(lost, why); }};
    }
    // Returns false if done is still not true after 5 seconds; done is evaluated with the mutex
    // held, so it may read the vectors directly.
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
    // The talker has no events and subscribes to another topic, so only the listener sees the
    // publish to s-1.
    MqttSession talker({});
    ASSERT_TRUE(talker.open(options("s-1@talker", "s-1@return"), error)) << error;

    // The payload holds a NUL byte; the 7-byte expected string checks it arrives whole rather than
    // cut at the NUL.
    ASSERT_TRUE(talker.publish("s-1", std::string("a\0b", 3), error)) << error;
    ASSERT_TRUE(seen.waitFor([&] { return !seen.messages.empty(); }));
    EXPECT_EQ(seen.messages[0], std::string("s-1 a\0b", 7));

    // Once closed, publish fails with a fixed message instead of reconnecting.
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
    // Same client id as first: the broker drops first, whose events record the loss; second passes
    // no events.
    MqttSession second({});
    ASSERT_TRUE(second.open(options("s-2@dup", "s-2"), error)) << error;

    ASSERT_TRUE(seen.waitFor([&] { return !seen.lost.empty(); }));
    // Closing first after its loss, and second by its owner, must add no entry, so lost stays at
    // one.
    first.close();
    second.close();
    std::lock_guard lock(seen.mutex);
    EXPECT_EQ(seen.lost.size(), 1u);
    EXPECT_FALSE(seen.lost[0].empty());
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
    // Usable means one exact topic: empty names, the wildcards # and +, an embedded NUL and
    // invalid UTF-8 are refused, while / and @ are allowed.
    for (const auto& c : cases) EXPECT_EQ(MqttSession::topicUsable(c.topic), c.usable) << c.topic;
}

}  // namespace
