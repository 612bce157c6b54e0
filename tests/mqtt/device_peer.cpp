// SPDX-License-Identifier: Apache-2.0
#include "mqtt/device_peer.h"

#include <chrono>

#include "mqtt/mosquitto_broker.h"

// The fourth callback marks the subscription done and wakes start(). The fifth hands each message
// to received(). Both touch shared state only under mutex_.
DevicePeer::DevicePeer(int port, std::string deviceNo,
                       std::vector<std::vector<std::string>> replies)
    : port_(port),
      deviceNo_(std::move(deviceNo)),
      replies_(std::move(replies)),
      client_(MqttClient::Events{{},
                                 {},
                                 {},
                                 [this](const std::vector<std::string>&, const std::vector<bool>&) {
                                     std::lock_guard lock(mutex_);
                                     subscribed_ = true;
                                     changed_.notify_all();
                                 },
                                 [this](const std::string& topic, const std::string& payload) {
                                     received(topic, payload);
                                 }}) {}

DevicePeer::~DevicePeer() {
    // The client is stopped in the body, before any member is destroyed, so no callback can reach
    // replies_ or requests_ while they go.
    client_.stop();
}

bool DevicePeer::start() {
    MqttClient::Options o;
    o.host = "127.0.0.1";
    o.port = port_;
    o.user = MosquittoBroker::kUser;
    o.password = MosquittoBroker::kPassword;
    o.clientId = deviceNo_ + "@peer";
    o.reconnect = true;  // back after a broker restart, as a device would be
    // The topic is handed over before the client starts. start() then waits on subscribed_, which
    // only the subscription callback sets.
    client_.subscribe({deviceNo_});
    std::string error;
    if (!client_.start(o, nullptr, error)) return false;
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [this] { return subscribed_; });
}

std::vector<DevicePeer::Request> DevicePeer::requests() {
    std::lock_guard lock(mutex_);
    return requests_;
}

bool DevicePeer::waitForRequests(size_t n, int timeoutMs) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return requests_.size() >= n; });
}

void DevicePeer::received(const std::string& topic, const std::string& payload) {
    size_t index = 0;
    {
        std::lock_guard lock(mutex_);
        // The index is taken under the lock, so requests arriving together each get their own
        // place. Example: with replies {{}, {"x"}}, the first request gets no answer, the second
        // publishes x to D@return, and any later request gets none.
        index = requests_.size();
        requests_.push_back({topic, payload});
        changed_.notify_all();
    }
    if (index >= replies_.size()) return;
    // Replies go out after the lock is released. A failed publish is ignored.
    std::string ignored;
    for (const std::string& reply : replies_[index]) {
        client_.publish(deviceNo_ + "@return", reply, ignored);
    }
}
