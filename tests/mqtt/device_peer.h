// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

struct mosquitto;

// Plays the print server on the broker: a libmosquitto client ("D@peer") subscribed to
// topic D that records every request and answers the i-th one with replies[i], each
// published in turn to "D@return" (no answer when there is no entry).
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
    static void onConnect(mosquitto* mosq, void* obj, int rc);
    static void onSubscribe(mosquitto*, void* obj, int, int, const int*);
    static void onMessage(mosquitto* mosq, void* obj, const struct mosquitto_message* msg);

    int port_;
    std::string deviceNo_;
    std::vector<std::vector<std::string>> replies_;
    mosquitto* mosq_ = nullptr;
    bool running_ = false;

    std::mutex mutex_;
    std::condition_variable changed_;
    bool subscribed_ = false;
    std::vector<Request> requests_;
};
