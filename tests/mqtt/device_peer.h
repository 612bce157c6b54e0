// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "links/mqtt_client.h"

// Plays the print server on the broker: a client ("D@peer") subscribed to topic D that
// records every request and answers the i-th one with replies[i], each published in turn
// to "D@return" (no answer when there is no entry). It connects again after a broker
// restart.
class DevicePeer {
  public:
    struct Request {
        std::string topic;
        std::string payload;
    };

    DevicePeer(int port, std::string deviceNo, std::vector<std::vector<std::string>> replies = {});
    ~DevicePeer();
    DevicePeer(const DevicePeer&) = delete;
    DevicePeer& operator=(const DevicePeer&) = delete;

    // Connects and subscribes; false when that is not done within 5 s.
    bool start();
    std::vector<Request> requests();
    // Waits at most timeoutMs until n requests have come.
    bool waitForRequests(size_t n, int timeoutMs = 5000);

  private:
    void received(const std::string& topic, const std::string& payload);

    int port_;
    std::string deviceNo_;
    std::vector<std::vector<std::string>> replies_;

    std::mutex mutex_;
    std::condition_variable changed_;
    bool subscribed_ = false;
    std::vector<Request> requests_;

    MqttClient client_;  // last: its thread ends before the state it uses goes
};
