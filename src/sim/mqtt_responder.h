// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <functional>
#include <string>

#include "links/mqtt_session.h"

// The device side of the MQTT way: connects to a broker as "D@device", takes every
// command published to topic D and publishes handler(command) to "D@return" at QoS 0.
// An empty answer from the handler publishes nothing. The handler runs on
// libmosquitto's network thread, one message at a time.
class MqttResponder {
  public:
    using Handler = std::function<std::string(const std::string& json)>;

    MqttResponder(std::string host, int port, std::string user, std::string password,
                  std::string deviceNo, Handler handler);
    ~MqttResponder();
    MqttResponder(const MqttResponder&) = delete;
    MqttResponder& operator=(const MqttResponder&) = delete;

    // Connects and subscribes; returns once the broker has acknowledged the subscription
    // (true) or with `error` set (broker unreachable, credentials refused, no
    // acknowledgement within 10 s). The password never appears in `error`.
    bool start(std::string& error);
    // Disconnects and stops the network thread; harmless when not started.
    void stop();

  private:
    void received(const std::string& json);

    MqttSession::Options options_;
    const std::string replyTopic_;
    const Handler handler_;
    // Last, so that its thread is gone before the members its events use.
    MqttSession session_;
};
