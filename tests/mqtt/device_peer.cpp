// SPDX-License-Identifier: Apache-2.0
#include "mqtt/device_peer.h"

#include <mosquitto.h>

#include <chrono>

#include "links/mqtt_link.h"
#include "mqtt/mosquitto_broker.h"

DevicePeer::DevicePeer(int port, std::string deviceNo,
                       std::vector<std::vector<std::string>> replies)
    : port_(port), deviceNo_(std::move(deviceNo)), replies_(std::move(replies)) {}

DevicePeer::~DevicePeer() {
    if (!mosq_) return;
    if (running_) {
        mosquitto_disconnect(mosq_);
        mosquitto_loop_stop(mosq_, false);
    }
    mosquitto_destroy(mosq_);
}

bool DevicePeer::start() {
    mqttLibraryInit();
    const std::string id = deviceNo_ + "@peer";
    mosq_ = mosquitto_new(id.c_str(), true, this);
    if (!mosq_) return false;
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_username_pw_set(mosq_, MosquittoBroker::kUser, MosquittoBroker::kPassword);
    mosquitto_connect_callback_set(mosq_, onConnect);
    mosquitto_subscribe_callback_set(mosq_, onSubscribe);
    mosquitto_message_callback_set(mosq_, onMessage);
    if (mosquitto_connect(mosq_, "127.0.0.1", port_, 60) != MOSQ_ERR_SUCCESS) return false;
    if (mosquitto_loop_start(mosq_) != MOSQ_ERR_SUCCESS) return false;
    running_ = true;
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

void DevicePeer::onConnect(mosquitto* mosq, void* obj, int rc) {
    auto* self = static_cast<DevicePeer*>(obj);
    if (rc == 0) mosquitto_subscribe(mosq, nullptr, self->deviceNo_.c_str(), 0);
}

void DevicePeer::onSubscribe(mosquitto*, void* obj, int, int, const int*) {
    auto* self = static_cast<DevicePeer*>(obj);
    std::lock_guard lock(self->mutex_);
    self->subscribed_ = true;
    self->changed_.notify_all();
}

void DevicePeer::onMessage(mosquitto* mosq, void* obj, const mosquitto_message* msg) {
    auto* self = static_cast<DevicePeer*>(obj);
    size_t index = 0;
    {
        std::lock_guard lock(self->mutex_);
        index = self->requests_.size();
        self->requests_.push_back({msg->topic, std::string(static_cast<const char*>(msg->payload),
                                                           static_cast<size_t>(msg->payloadlen))});
        self->changed_.notify_all();
    }
    if (index >= self->replies_.size()) return;
    const std::string topic = self->deviceNo_ + "@return";
    for (const std::string& reply : self->replies_[index]) {
        mosquitto_publish(mosq, nullptr, topic.c_str(), static_cast<int>(reply.size()),
                          reply.data(), 0, false);
    }
}
