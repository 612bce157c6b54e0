// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "links/mqtt_client.h"

// One connection on an MqttClient that subscribes to one topic and stands once the
// broker has acknowledged it: what the MQTT link needs for one command. A connection that
// ends is never made again on its own: the owner opens a new one when it wants one.
//
// open(), publish() and close() belong to the owner's thread; publish() may also be called
// from within the message callback. The callbacks run on the network thread, never after
// close() has returned.
class MqttSession {
  public:
    // The client's settings (without reconnecting), the topic and how long to wait.
    struct Options : MqttClient::Options {
        std::string topic;  // the one subscription, at QoS 0
        int subscribeTimeoutMs = 10000;
    };

    struct Events {
        // A message on any topic.
        std::function<void(const std::string& topic, const std::string& payload)> message;
        // The connection that open() made ended (the broker went away or closed it); why.
        std::function<void(const std::string& why)> lost;
    };

    explicit MqttSession(Events events);
    ~MqttSession();
    MqttSession(const MqttSession&) = delete;
    MqttSession& operator=(const MqttSession&) = delete;

    // Ends any earlier connection, connects and subscribes. True once the broker has
    // acknowledged the subscription; false with `error` when the broker cannot be reached,
    // refuses the credentials or the subscription, or does not acknowledge in time. A
    // failed attempt leaves nothing behind: no socket, no thread.
    bool open(const Options& options, std::string& error);
    // Publishes `payload` to `topic` at QoS 0, not retained.
    bool publish(const std::string& topic, const std::string& payload, std::string& error) {
        return client_.publish(topic, payload, error);
    }
    // Disconnects and stops the network thread; harmless when not open.
    void close();
    bool isOpen() const { return client_.started(); }

    // "the MQTT broker at HOST:PORT" of the last open(), for messages.
    const std::string& broker() const { return client_.broker(); }

    static bool topicUsable(const std::string& topic) { return MqttClient::topicUsable(topic); }

  private:
    const Events events_;

    // Event state, shared with the network thread under mutex_.
    std::mutex mutex_;
    std::condition_variable changed_;
    bool connected_ = false;   // the broker accepted this connection
    bool subscribed_ = false;  // the subscription is acknowledged
    bool opened_ = false;      // open() succeeded: an end from now on is reported as lost
    bool ended_ = false;       // this connection ended or was refused
    std::string failure_;      // the first reason the connection or subscription failed

    // Last, so that its thread is gone before the state its events touch.
    MqttClient client_;
};
