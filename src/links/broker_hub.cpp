// SPDX-License-Identifier: Apache-2.0
#include "links/broker_hub.h"

#include <fcntl.h>
#include <mosquitto.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>

#include "common/code_page.h"
#include "protocol/packet.h"

namespace {

BrokerHub* hubOf(void* obj) {
    return static_cast<BrokerHub*>(obj);
}

void onConnect(mosquitto*, void* obj, int rc) {
    hubOf(obj)->connected(rc);
}
void onDisconnect(mosquitto*, void* obj, int rc) {
    hubOf(obj)->disconnected(rc);
}
void onMessage(mosquitto*, void* obj, const mosquitto_message* msg) {
    hubOf(obj)->received(
        msg->topic ? msg->topic : "",
        std::string(static_cast<const char*>(msg->payload),
                    msg->payloadlen > 0 ? static_cast<size_t>(msg->payloadlen) : 0));
}
void onSubscribe(mosquitto*, void* obj, int mid, int count, const int* granted) {
    std::vector<bool> refused;
    for (int i = 0; i < count; ++i) refused.push_back(granted[i] == 0x80);
    hubOf(obj)->subscribed(mid, refused);
}

// Reply topics per subscribe packet when they are subscribed up front.
constexpr size_t kTopicsPerSubscribe = 100;
void onLog(mosquitto*, void* obj, int level, const char* text) {
    if (level == MOSQ_LOG_ERR && text) hubOf(obj)->logged(text);
}

// A client id of our own, so that two runs on one broker do not push each other off.
std::string clientId() {
    std::random_device random;
    char id[40];
    std::snprintf(id, sizeof id, "ondractl-%d-%08x", static_cast<int>(getpid()), random());
    return id;
}

}  // namespace

BrokerHub::BrokerHub(MqttLink::Config config) : config_(std::move(config)) {}

BrokerHub::~BrokerHub() {
    disconnect();
}

std::string BrokerHub::where() const {
    return "the MQTT broker at " + config_.host + ":" + std::to_string(config_.port);
}

bool BrokerHub::connect(std::string& error) {
    mqttLibraryInit();
    const MqttLink::Config& c = config_;
    if (c.host.empty()) {
        error = "no MQTT broker is set";
        return false;
    }
    mosq_ = mosquitto_new(clientId().c_str(), true, this);
    if (!mosq_) {
        error = "cannot create an MQTT client: " + std::string(std::strerror(errno));
        return false;
    }
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(mosq_, onConnect);
    mosquitto_disconnect_callback_set(mosq_, onDisconnect);
    mosquitto_message_callback_set(mosq_, onMessage);
    mosquitto_subscribe_callback_set(mosq_, onSubscribe);
    mosquitto_log_callback_set(mosq_, onLog);
    int rc = mosquitto_username_pw_set(mosq_, c.user.empty() ? nullptr : c.user.c_str(),
                                       c.user.empty() ? nullptr : c.password.c_str());
    if (rc == MOSQ_ERR_SUCCESS && c.tls) {
        rc = mosquitto_tls_set(mosq_, c.caFile.empty() ? nullptr : c.caFile.c_str(),
                               c.caFile.empty() ? "/etc/ssl/certs" : nullptr, nullptr, nullptr,
                               nullptr);
    }
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_connect_async(mosq_, c.host.c_str(), c.port, c.keepAliveS);
    if (rc != MOSQ_ERR_SUCCESS) {
        const int err = errno;
        std::lock_guard lock(mutex_);
        error = !failure_.empty()
                    ? failure_
                    : "cannot connect to " + where() + ": " +
                          (rc == MOSQ_ERR_ERRNO ? std::strerror(err) : mosquitto_strerror(rc));
    } else {
        // Our own handle on the socket, to cut short a connect still pending at the end.
        abortFd_ = fcntl(mosquitto_socket(mosq_), F_DUPFD_CLOEXEC, 0);
        rc = mosquitto_loop_start(mosq_);
        if (rc != MOSQ_ERR_SUCCESS) {
            error = "cannot start the MQTT client: " + std::string(mosquitto_strerror(rc));
        }
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        disconnect();
        return false;
    }
    threadRunning_ = true;
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(c.subscribeTimeoutMs),
                      [this] { return connected_ || !failure_.empty(); });
    if (connected_) return true;
    error = !failure_.empty() ? failure_
                              : "cannot connect to " + where() + ": no answer within " +
                                    std::to_string(c.subscribeTimeoutMs) + " ms";
    lock.unlock();
    disconnect();
    return false;
}

void BrokerHub::disconnect() {
    if (!mosq_) return;
    if (threadRunning_) {
        bool pending = false;
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
            pending = !connected_;
        }
        mosquitto_disconnect(mosq_);
        if (pending && abortFd_ >= 0) shutdown(abortFd_, SHUT_RDWR);
        mosquitto_loop_stop(mosq_, false);
        threadRunning_ = false;
    }
    if (abortFd_ >= 0) {
        ::close(abortFd_);
        abortFd_ = -1;
    }
    mosquitto_destroy(mosq_);
    mosq_ = nullptr;
}

bool BrokerHub::open(Mailbox& box, const std::string& deviceNo, std::string& error) {
    if (deviceNo.empty() || deviceNo.find('\0') != std::string::npos ||
        mosquitto_validate_utf8(deviceNo.data(), static_cast<int>(deviceNo.size())) !=
            MOSQ_ERR_SUCCESS ||
        mosquitto_pub_topic_check(deviceNo.c_str()) != MOSQ_ERR_SUCCESS) {
        error = "the device number \"" + deviceNo + "\" cannot be used as an MQTT topic";
        return false;
    }
    box.replyTopic = deviceNo + "@return";
    box.reply.clear();
    box.answered = false;
    box.failure.clear();
    box.ownSubscription = false;
    {
        std::unique_lock lock(mutex_);
        // After a lost connection libmosquitto connects again on its own; give it the
        // connect wait.
        changed_.wait_for(lock, std::chrono::milliseconds(config_.subscribeTimeoutMs),
                          [this] { return connected_ || closing_; });
        if (!connected_) {
            error = "not connected to " + where() + (failure_.empty() ? "" : ": " + failure_);
            return false;
        }
        if (refused_.count(box.replyTopic)) {
            error = where() + " refused the subscription to " + box.replyTopic;
            return false;
        }
        if (!byTopic_.emplace(box.replyTopic, &box).second) {
            error = "another command to device " + deviceNo + " is under way";
            return false;
        }
        if (expectedSet_.count(box.replyTopic)) return true;
    }
    int mid = 0;
    const int rc = mosquitto_subscribe(mosq_, &mid, box.replyTopic.c_str(), 0);
    std::lock_guard lock(mutex_);
    if (rc != MOSQ_ERR_SUCCESS) {
        byTopic_.erase(box.replyTopic);
        error = "cannot subscribe to " + box.replyTopic + " at " + where() + ": " +
                mosquitto_strerror(rc);
        return false;
    }
    box.ownSubscription = true;
    if (const auto early = earlyAcks_.find(mid); early != earlyAcks_.end()) {
        if (!early->second.empty() && early->second[0]) noteRefused(box.replyTopic);
        earlyAcks_.erase(early);
    } else {
        bySubscription_[mid] = &box;
    }
    return true;
}

void BrokerHub::expect(const std::vector<std::string>& deviceNos) {
    size_t from = 0;
    size_t to = 0;
    {
        std::lock_guard lock(mutex_);
        from = expected_.size();
        for (const std::string& no : deviceNos) {
            std::string topic = no + "@return";
            if (expectedSet_.insert(topic).second) expected_.push_back(std::move(topic));
        }
        to = expected_.size();
    }
    subscribeExpected(from, to);
}

void BrokerHub::subscribeExpected(size_t from, size_t to) {
    for (size_t begin = from; begin < to; begin += kTopicsPerSubscribe) {
        const size_t end = std::min(to, begin + kTopicsPerSubscribe);
        std::vector<char*> topics;
        {
            std::lock_guard lock(mutex_);
            for (size_t i = begin; i < end; ++i) topics.push_back(expected_[i].data());
        }
        int mid = 0;
        const int rc = mosquitto_subscribe_multiple(mosq_, &mid, static_cast<int>(topics.size()),
                                                    topics.data(), 0, 0, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) continue;  // each device then waits in vain and says so
        std::lock_guard lock(mutex_);
        if (const auto early = earlyAcks_.find(mid); early != earlyAcks_.end()) {
            for (size_t i = 0; i < early->second.size() && begin + i < end; ++i) {
                if (early->second[i]) noteRefused(expected_[begin + i]);
            }
            earlyAcks_.erase(early);
        } else {
            batches_[mid] = {begin, end};
        }
    }
}

void BrokerHub::noteRefused(const std::string& topic) {
    refused_.insert(topic);
    const auto it = byTopic_.find(topic);
    if (it == byTopic_.end() || it->second->answered) return;
    it->second->failure = where() + " refused the subscription to " + topic;
    it->second->changed.notify_all();
}

bool BrokerHub::publish(const std::string& deviceNo, const std::string& payload,
                        std::string& error) {
    const int rc = mosquitto_publish(mosq_, nullptr, deviceNo.c_str(),
                                     static_cast<int>(payload.size()), payload.data(), 0, false);
    if (rc == MOSQ_ERR_SUCCESS) return true;
    error = "cannot publish to " + deviceNo + " at " + where() + ": " + mosquitto_strerror(rc);
    return false;
}

bool BrokerHub::wait(Mailbox& box, int timeoutMs, std::string& reply, std::string& error) {
    std::unique_lock lock(mutex_);
    box.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [&box] { return box.answered || !box.failure.empty(); });
    if (box.answered) {
        reply = box.reply;
        return true;
    }
    if (!box.failure.empty()) {
        error = box.failure;
        return false;
    }
    const std::string deviceNo = box.replyTopic.substr(0, box.replyTopic.size() - 7);
    error = "no reply from device " + deviceNo + " within " + std::to_string(timeoutMs) + " ms";
    return true;
}

void BrokerHub::close(Mailbox& box) {
    bool wasOpen = false;
    {
        std::lock_guard lock(mutex_);
        const auto it = byTopic_.find(box.replyTopic);
        wasOpen = it != byTopic_.end() && it->second == &box;
        if (wasOpen) byTopic_.erase(it);
        for (auto s = bySubscription_.begin(); s != bySubscription_.end();) {
            s = s->second == &box ? bySubscription_.erase(s) : std::next(s);
        }
    }
    if (wasOpen && box.ownSubscription && mosq_) {
        mosquitto_unsubscribe(mosq_, nullptr, box.replyTopic.c_str());
    }
}

void BrokerHub::connected(int rc) {
    size_t resubscribe = 0;
    {
        std::lock_guard lock(mutex_);
        if (rc == 0) {
            // A clean session: after a reconnect the broker has forgotten our topics.
            if (everConnected_) resubscribe = expected_.size();
            connected_ = everConnected_ = true;
            failure_.clear();
            batches_.clear();
            earlyAcks_.clear();
        } else if (failure_.empty()) {
            failure_ = "cannot connect to " + where() + ": " + mosquitto_connack_string(rc);
        }
        changed_.notify_all();
    }
    if (resubscribe) subscribeExpected(0, resubscribe);
}

void BrokerHub::disconnected(int rc) {
    std::lock_guard lock(mutex_);
    const bool wasConnected = connected_;
    connected_ = false;
    if (!closing_) {
        const std::string why =
            rc == 0 ? "the broker closed the connection" : mosquitto_strerror(rc);
        failure_ = wasConnected ? "lost the connection to " + where() + ": " + why
                                : "cannot connect to " + where() + ": " + why;
        // Commands under way lost their subscriptions with the connection.
        for (auto& [topic, box] : byTopic_) {
            if (!box->answered && box->failure.empty()) {
                box->failure = failure_;
                box->changed.notify_all();
            }
        }
    }
    changed_.notify_all();
}

void BrokerHub::received(const std::string& topic, const std::string& payload) {
    std::lock_guard lock(mutex_);
    const auto it = byTopic_.find(topic);
    if (it == byTopic_.end()) return;  // a late reply to a command given up on
    Mailbox& box = *it->second;
    box.reply = payload;  // a later message replaces one not yet taken, as on MqttLink
    box.answered = true;
    box.changed.notify_all();
}

void BrokerHub::subscribed(int mid, const std::vector<bool>& refused) {
    std::lock_guard lock(mutex_);
    if (const auto batch = batches_.find(mid); batch != batches_.end()) {
        const auto [begin, end] = batch->second;
        for (size_t i = 0; i < refused.size() && begin + i < end; ++i) {
            if (refused[i]) noteRefused(expected_[begin + i]);
        }
        batches_.erase(batch);
        return;
    }
    const auto single = bySubscription_.find(mid);
    if (single == bySubscription_.end()) {
        earlyAcks_[mid] = refused;
        return;
    }
    Mailbox& box = *single->second;
    bySubscription_.erase(single);
    if (!refused.empty() && refused[0]) noteRefused(box.replyTopic);
}

void BrokerHub::logged(const std::string& text) {
    std::lock_guard lock(mutex_);
    if (connected_ || closing_ || !failure_.empty()) return;
    failure_ = "cannot connect to " + where() + ": " + text;
    changed_.notify_all();
}

bool HubLinks::OpenMQTT() {
    error_.clear();
    open_ = hub_.open(box_, deviceNo_, error_);
    return open_;
}

bool HubLinks::WriteMQTT(const uint8_t* wbuf, int32_t wlen) {
    if (!open_) return false;
    // The request goes out as UTF-8, whatever code page the command was written in.
    const std::string text(reinterpret_cast<const char*>(wbuf), wlen > 0 ? wlen : 0);
    return hub_.publish(deviceNo_, codePage_.toUtf8(text), error_);
}

bool HubLinks::ReadMQTT(uint8_t* buf, uint32_t& len) {
    len = 0;
    if (!open_) return true;
    std::string reply;
    const bool ok = hub_.wait(box_, hub_.config().readTimeoutMs, reply, error_);
    const size_t n = std::min(reply.size(), static_cast<size_t>(kPacketBufferSize));
    std::memcpy(buf, reply.data(), n);
    len = static_cast<uint32_t>(n);
    return ok;
}

bool HubLinks::CloseMQTT() {
    hub_.close(box_);
    open_ = false;
    return true;
}
