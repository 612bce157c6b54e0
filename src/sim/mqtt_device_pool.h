// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <functional>
#include <memory>
#include <string>

// The MQTT side of many simulated devices: one broker connection per device (client
// "D@device", subscribed to topic D, answering on "D@return" at QoS 0), all driven by one
// MqttLoop thread, so that a thousand are on the broker within seconds. A device that loses
// its broker connects again and takes commands again once the broker is back, as a real
// one does.
class MqttDevicePool {
  public:
    // Bare JSON in, bare reply JSON out; an empty answer publishes nothing.
    using Handler = std::function<std::string(const std::string& json)>;

    MqttDevicePool(std::string host, int port, std::string user, std::string password);
    ~MqttDevicePool();
    MqttDevicePool(const MqttDevicePool&) = delete;
    MqttDevicePool& operator=(const MqttDevicePool&) = delete;

    // Before start(): a device with number `deviceNo`.
    void add(const std::string& deviceNo, Handler handler);
    // Connects every device and returns once all are subscribed (true), or with `error`
    // as soon as one cannot be (broker unreachable, credentials or subscription refused,
    // no answer within the wait). The password never appears in `error`.
    bool start(std::string& error);
    // Disconnects every device and ends the thread; harmless when not started.
    void stop();

  private:
    struct State;
    std::unique_ptr<State> state_;
};
