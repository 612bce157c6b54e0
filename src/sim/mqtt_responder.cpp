#include "sim/mqtt_responder.h"

#include <fcntl.h>
#include <mosquitto.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>

#include "links/mqtt_link.h"

namespace {
constexpr int kStartTimeoutMs = 10000;
constexpr int kKeepAliveS = 60;
}  // namespace

struct MqttResponder::State {
    std::string host;
    int port = 0;
    std::string user;
    std::string password;
    std::string deviceNo;
    Handler handler;

    mosquitto* mosq = nullptr;
    bool threadRunning = false;
    int abortFd = -1;  // second handle on the socket: cuts a connect that never completes

    std::mutex mutex;
    std::condition_variable changed;
    bool connected = false;
    bool subscribed = false;
    bool ended = false;
    std::string failure;

    std::string where() const { return "the MQTT broker at " + host + ":" + std::to_string(port); }

    void connectedChanged(int rc) {
        if (rc == 0) {
            {
                std::lock_guard lock(mutex);
                connected = true;
            }
            const int sub = mosquitto_subscribe(mosq, nullptr, deviceNo.c_str(), 0);
            if (sub != MOSQ_ERR_SUCCESS) {
                std::lock_guard lock(mutex);
                failure = "cannot subscribe to " + deviceNo + ": " + mosquitto_strerror(sub);
                changed.notify_all();
            }
            return;
        }
        std::lock_guard lock(mutex);
        if (failure.empty()) {
            failure = "cannot connect to " + where() + ": " + mosquitto_connack_string(rc);
        }
        changed.notify_all();
    }

    void disconnected(int rc) {
        {
            std::lock_guard lock(mutex);
            if (failure.empty() && rc != 0) {
                failure = (connected ? "lost the connection to " : "cannot connect to ") + where() +
                          ": " + mosquitto_strerror(rc);
            }
            ended = true;
            changed.notify_all();
        }
        // No reconnecting on our own: a lost broker ends the responder.
        mosquitto_disconnect(mosq);
    }

    void subscribeAcknowledged(int qosCount, const int* grantedQos) {
        std::lock_guard lock(mutex);
        for (int i = 0; i < qosCount; ++i) {
            if (grantedQos[i] == 0x80) {
                if (failure.empty()) {
                    failure = where() + " refused the subscription to " + deviceNo;
                }
                changed.notify_all();
                return;
            }
        }
        subscribed = true;
        changed.notify_all();
    }

    void received(const mosquitto_message* msg) {
        const std::string json(static_cast<const char*>(msg->payload),
                               msg->payloadlen > 0 ? static_cast<size_t>(msg->payloadlen) : 0);
        std::string answer;
        try {
            answer = handler(json);
        } catch (const std::exception&) {
            return;  // a failing handler answers nothing, like a device that drops a command
        }
        if (answer.empty()) return;
        const std::string topic = deviceNo + "@return";
        mosquitto_publish(mosq, nullptr, topic.c_str(), static_cast<int>(answer.size()),
                          answer.data(), 0, false);
    }

    // libmosquitto's callbacks; `obj` is the State.
    static void onConnect(mosquitto*, void* obj, int rc) {
        static_cast<State*>(obj)->connectedChanged(rc);
    }
    static void onDisconnect(mosquitto*, void* obj, int rc) {
        static_cast<State*>(obj)->disconnected(rc);
    }
    static void onSubscribe(mosquitto*, void* obj, int, int qosCount, const int* grantedQos) {
        static_cast<State*>(obj)->subscribeAcknowledged(qosCount, grantedQos);
    }
    static void onMessage(mosquitto*, void* obj, const mosquitto_message* msg) {
        static_cast<State*>(obj)->received(msg);
    }
};

MqttResponder::MqttResponder(std::string host, int port, std::string user, std::string password,
                             std::string deviceNo, Handler handler)
    : state_(std::make_unique<State>()) {
    state_->host = std::move(host);
    state_->port = port;
    state_->user = std::move(user);
    state_->password = std::move(password);
    state_->deviceNo = std::move(deviceNo);
    state_->handler = std::move(handler);
}

MqttResponder::~MqttResponder() {
    stop();
}

bool MqttResponder::start(std::string& error) {
    State& s = *state_;
    if (s.mosq) return true;
    if (s.deviceNo.empty()) {
        error = "no device number is set";
        return false;
    }
    // Topic D must name one device: a wildcard would take every device's commands.
    if (mosquitto_validate_utf8(s.deviceNo.data(), static_cast<int>(s.deviceNo.size())) !=
            MOSQ_ERR_SUCCESS ||
        mosquitto_pub_topic_check(s.deviceNo.c_str()) != MOSQ_ERR_SUCCESS) {
        error = "the device number \"" + s.deviceNo + "\" cannot be used as an MQTT topic";
        return false;
    }
    mqttLibraryInit();
    {
        std::lock_guard lock(s.mutex);
        s.connected = s.subscribed = s.ended = false;
        s.failure.clear();
    }
    const std::string clientId = s.deviceNo + "@device";
    s.mosq = mosquitto_new(clientId.c_str(), true, &s);
    if (!s.mosq) {
        error = "cannot create an MQTT client: " + std::string(std::strerror(errno));
        return false;
    }
    mosquitto_int_option(s.mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(s.mosq, State::onConnect);
    mosquitto_disconnect_callback_set(s.mosq, State::onDisconnect);
    mosquitto_subscribe_callback_set(s.mosq, State::onSubscribe);
    mosquitto_message_callback_set(s.mosq, State::onMessage);
    mosquitto_username_pw_set(s.mosq, s.user.empty() ? nullptr : s.user.c_str(),
                              s.user.empty() ? nullptr : s.password.c_str());

    int rc = mosquitto_connect_async(s.mosq, s.host.c_str(), s.port, kKeepAliveS);
    if (rc != MOSQ_ERR_SUCCESS) {
        const int err = errno;
        error = "cannot connect to " + s.where() + ": " +
                (rc == MOSQ_ERR_ERRNO ? std::strerror(err) : mosquitto_strerror(rc));
        stop();
        return false;
    }
    s.abortFd = fcntl(mosquitto_socket(s.mosq), F_DUPFD_CLOEXEC, 0);
    rc = mosquitto_loop_start(s.mosq);
    if (rc != MOSQ_ERR_SUCCESS) {
        error = "cannot start the MQTT client: " + std::string(mosquitto_strerror(rc));
        stop();
        return false;
    }
    s.threadRunning = true;

    std::unique_lock lock(s.mutex);
    const bool settled = s.changed.wait_for(lock, std::chrono::milliseconds(kStartTimeoutMs), [&s] {
        return s.subscribed || s.ended || !s.failure.empty();
    });
    if (s.subscribed && !s.ended && s.failure.empty()) return true;
    if (!s.failure.empty()) {
        error = s.failure;
    } else if (!settled) {
        error = s.connected ? s.where() + " did not acknowledge the subscription to " + s.deviceNo
                            : "cannot connect to " + s.where() + ": no answer";
    } else {
        error = "the connection to " + s.where() + " ended";
    }
    lock.unlock();
    stop();
    return false;
}

void MqttResponder::stop() {
    State& s = *state_;
    if (!s.mosq) return;
    if (s.threadRunning) {
        bool pending = false;
        {
            std::lock_guard lock(s.mutex);
            pending = !s.connected && !s.ended;
        }
        mosquitto_disconnect(s.mosq);
        if (pending && s.abortFd >= 0) shutdown(s.abortFd, SHUT_RDWR);
        mosquitto_loop_stop(s.mosq, false);
        s.threadRunning = false;
    }
    if (s.abortFd >= 0) {
        close(s.abortFd);
        s.abortFd = -1;
    }
    mosquitto_destroy(s.mosq);
    s.mosq = nullptr;
}
