// SPDX-License-Identifier: Apache-2.0
#include "links/mqtt_session.h"

#include <fcntl.h>
#include <mosquitto.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

void mqttLibraryInit() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

MqttSession::MqttSession(Events events) : events_(std::move(events)) {}

MqttSession::~MqttSession() {
    close();
}

bool MqttSession::topicUsable(const std::string& topic) {
    return !topic.empty() && topic.find('\0') == std::string::npos &&
           mosquitto_validate_utf8(topic.data(), static_cast<int>(topic.size())) ==
               MOSQ_ERR_SUCCESS &&
           mosquitto_pub_topic_check(topic.c_str()) == MOSQ_ERR_SUCCESS;
}

bool MqttSession::open(const Options& o, std::string& error) {
    close();
    mqttLibraryInit();
    broker_ = "the MQTT broker at " + o.host + ":" + std::to_string(o.port);
    topic_ = o.topic;
    {
        std::lock_guard lock(mutex_);
        connected_ = subscribed_ = ended_ = opened_ = closing_ = false;
        failure_.clear();
    }
    const auto fail = [&](const std::string& why) {
        error = why;
        close();
        return false;
    };

    mosq_ = mosquitto_new(o.clientId.c_str(), true, this);
    if (!mosq_) {
        error = "cannot create an MQTT client: " + std::string(std::strerror(errno));
        return false;
    }
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(mosq_, onConnect);
    mosquitto_disconnect_callback_set(mosq_, onDisconnect);
    mosquitto_subscribe_callback_set(mosq_, onSubscribe);
    mosquitto_message_callback_set(mosq_, onMessage);
    mosquitto_log_callback_set(mosq_, onLog);
    int rc = mosquitto_username_pw_set(mosq_, o.user.empty() ? nullptr : o.user.c_str(),
                                       o.user.empty() ? nullptr : o.password.c_str());
    if (rc == MOSQ_ERR_SUCCESS && o.tls) {
        rc = mosquitto_tls_set(mosq_, o.caFile.empty() ? nullptr : o.caFile.c_str(),
                               o.caFile.empty() ? "/etc/ssl/certs" : nullptr, nullptr, nullptr,
                               nullptr);
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        return fail("cannot set up the connection to " + broker_ + ": " + mosquitto_strerror(rc));
    }

    rc = mosquitto_connect_async(mosq_, o.host.c_str(), o.port, o.keepAliveS);
    if (rc != MOSQ_ERR_SUCCESS) {
        const int err = errno;
        std::string logged;  // what the client logged on the way says more (TLS)
        {
            std::lock_guard lock(mutex_);
            logged = failure_;
        }
        return fail(!logged.empty()
                        ? logged
                        : "cannot connect to " + broker_ + ": " +
                              (rc == MOSQ_ERR_ERRNO ? std::strerror(err) : mosquitto_strerror(rc)));
    }
    // Our own handle on the socket, so that a connect still pending at the end can be cut
    // short without touching a descriptor the network thread may have closed.
    abortFd_ = fcntl(mosquitto_socket(mosq_), F_DUPFD_CLOEXEC, 0);
    rc = mosquitto_loop_start(mosq_);
    if (rc != MOSQ_ERR_SUCCESS) {
        return fail("cannot start the MQTT client: " + std::string(mosquitto_strerror(rc)));
    }
    threadRunning_ = true;

    std::unique_lock lock(mutex_);
    const bool settled =
        changed_.wait_for(lock, std::chrono::milliseconds(o.subscribeTimeoutMs),
                          [this] { return subscribed_ || ended_ || !failure_.empty(); });
    if (subscribed_ && !ended_ && failure_.empty()) {
        opened_ = true;  // under the lock: an end after this point is reported as lost
        return true;
    }
    std::string why;
    if (!failure_.empty()) {
        why = failure_;
    } else if (!settled && !connected_) {
        why = "cannot connect to " + broker_ + ": no answer within " +
              std::to_string(o.subscribeTimeoutMs) + " ms";
    } else if (!settled) {
        why = broker_ + " did not acknowledge the subscription to " + topic_ + " within " +
              std::to_string(o.subscribeTimeoutMs) + " ms";
    } else {
        why = "the connection to " + broker_ + " ended before the subscription was acknowledged";
    }
    lock.unlock();
    return fail(why);
}

bool MqttSession::publish(const std::string& topic, const std::string& payload,
                          std::string& error) {
    if (!mosq_) {
        error = "not connected to an MQTT broker";
        return false;
    }
    const int rc = mosquitto_publish(mosq_, nullptr, topic.c_str(),
                                     static_cast<int>(payload.size()), payload.data(), 0, false);
    if (rc != MOSQ_ERR_SUCCESS) {
        error = "cannot publish to " + topic + " at " + broker_ + ": " + mosquitto_strerror(rc);
        return false;
    }
    return true;
}

void MqttSession::close() {
    if (!mosq_) return;
    if (threadRunning_) {
        bool pending = false;
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
            pending = !connected_ && !ended_;
        }
        mosquitto_disconnect(mosq_);
        // A TCP connect that never completes would keep the network thread busy until the
        // kernel gives up (minutes); cutting the socket ends it now.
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

void MqttSession::failLocked(const std::string& why) {
    if (failure_.empty() && !closing_) failure_ = why;  // the first failure is the cause
    changed_.notify_all();
}

void MqttSession::connected(int rc) {
    if (rc != 0) {
        ended("cannot connect to " + broker_ + ": " + mosquitto_connack_string(rc));
        return;
    }
    {
        std::lock_guard lock(mutex_);
        if (closing_) return;
        connected_ = true;
    }
    const int sub = mosquitto_subscribe(mosq_, nullptr, topic_.c_str(), 0);
    if (sub != MOSQ_ERR_SUCCESS) {
        std::lock_guard lock(mutex_);
        failLocked("cannot subscribe to " + topic_ + ": " + mosquitto_strerror(sub));
    }
}

void MqttSession::disconnected(int rc) {
    // rc 0: we asked for it. Otherwise the socket failed or the broker closed it.
    const std::string status = rc == 0 ? std::string() : mosquitto_strerror(rc);
    bool wasConnected = false;
    {
        std::lock_guard lock(mutex_);
        wasConnected = connected_;
    }
    ended(wasConnected ? (status.empty() ? "the broker closed the connection" : status)
                       : "cannot connect to " + broker_ + ": " +
                             (status.empty() ? "the connection was closed" : status));
}

void MqttSession::ended(const std::string& why) {
    bool lost = false;
    {
        std::lock_guard lock(mutex_);
        failLocked(why);
        lost = opened_ && !closing_ && !ended_;
        ended_ = true;
    }
    // One connection per open(): keep the network thread from reconnecting on its own.
    mosquitto_disconnect(mosq_);
    if (lost && events_.lost) events_.lost(why);
}

void MqttSession::subscribed(int qosCount, const int* grantedQos) {
    std::lock_guard lock(mutex_);
    // 0x80 is the broker's refusal; messages would never arrive.
    for (int i = 0; i < qosCount; ++i) {
        if (grantedQos[i] == 0x80) {
            failLocked(broker_ + " refused the subscription to " + topic_);
            return;
        }
    }
    subscribed_ = true;
    changed_.notify_all();
}

void MqttSession::logged(const char* text) {
    // Some failures (a TLS handshake refused) end the network thread without any other
    // event; their log line is then the only word of it.
    std::lock_guard lock(mutex_);
    if (connected_) return;
    failLocked("cannot connect to " + broker_ + ": " + text);
}

void MqttSession::onConnect(mosquitto*, void* obj, int rc) {
    static_cast<MqttSession*>(obj)->connected(rc);
}

void MqttSession::onDisconnect(mosquitto*, void* obj, int rc) {
    static_cast<MqttSession*>(obj)->disconnected(rc);
}

void MqttSession::onSubscribe(mosquitto*, void* obj, int, int qosCount, const int* grantedQos) {
    static_cast<MqttSession*>(obj)->subscribed(qosCount, grantedQos);
}

void MqttSession::onMessage(mosquitto*, void* obj, const mosquitto_message* msg) {
    auto* self = static_cast<MqttSession*>(obj);
    if (!self->events_.message) return;
    const std::string payload(static_cast<const char*>(msg->payload),
                              msg->payloadlen > 0 ? static_cast<size_t>(msg->payloadlen) : 0);
    self->events_.message(msg->topic ? msg->topic : "", payload);
}

void MqttSession::onLog(mosquitto*, void* obj, int level, const char* text) {
    if (level == MOSQ_LOG_ERR && text) static_cast<MqttSession*>(obj)->logged(text);
}
