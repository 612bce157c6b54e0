// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

class MqttClient;

// Drives many MQTT clients from one thread on epoll: a thousand simulated devices are on
// the broker within seconds, where a network thread per client would need a thread each
// and libmosquitto's own loop (select) fails once descriptors pass 1023. Once a second it
// sends the keep-alive pings and connects again the clients that lost their connection.
class MqttLoop {
  public:
    MqttLoop() = default;
    ~MqttLoop();
    MqttLoop(const MqttLoop&) = delete;
    MqttLoop& operator=(const MqttLoop&) = delete;

    // Runs the clients started on this loop; none may be added afterwards.
    bool start(std::string& error);
    // Ends the thread; harmless when not started. The clients stay as they are.
    void stop();

  private:
    friend class MqttClient;
    void add(MqttClient* client) { entries_.push_back({client}); }

    struct Entry {
        MqttClient* client = nullptr;
        int fd = -1;           // the socket as registered with epoll
        bool writing = false;  // EPOLLOUT registered
    };
    // Keeps the registration in step with the client's socket and pending writes.
    void sync(Entry& e);
    void run();

    std::vector<Entry> entries_;
    int epoll_ = -1;
    int wake_ = -1;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
};
