#include "cli/broker_hub.h"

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
    const bool refused =
        std::any_of(granted, granted + std::max(count, 0), [](int qos) { return qos == 0x80; });
    hubOf(obj)->subscribed(mid, refused);
}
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
        if (!byTopic_.emplace(box.replyTopic, &box).second) {
            error = "another command to device " + deviceNo + " is under way";
            return false;
        }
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
    if (const auto early = earlyAcks_.find(mid); early != earlyAcks_.end()) {
        if (early->second) box.failure = where() + " refused the subscription to " + box.replyTopic;
        earlyAcks_.erase(early);
    } else {
        bySubscription_[mid] = &box;
    }
    return true;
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
    if (wasOpen && mosq_) mosquitto_unsubscribe(mosq_, nullptr, box.replyTopic.c_str());
}

void BrokerHub::connected(int rc) {
    std::lock_guard lock(mutex_);
    if (rc == 0) {
        connected_ = true;
        failure_.clear();
    } else if (failure_.empty()) {
        failure_ = "cannot connect to " + where() + ": " + mosquitto_connack_string(rc);
    }
    changed_.notify_all();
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

void BrokerHub::subscribed(int mid, bool refused) {
    std::lock_guard lock(mutex_);
    const auto it = bySubscription_.find(mid);
    if (it == bySubscription_.end()) {
        earlyAcks_[mid] = refused;
        return;
    }
    Mailbox& box = *it->second;
    bySubscription_.erase(it);
    if (refused && !box.answered) {
        box.failure = where() + " refused the subscription to " + box.replyTopic;
        box.changed.notify_all();
    }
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
