// SPDX-License-Identifier: Apache-2.0
#include "sim/mqtt_device_pool.h"

#include <mosquitto.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "links/mqtt_link.h"

namespace {

constexpr int kKeepAliveS = 60;
constexpr int kStartWaitMs = 10000;  // plus a little per device
constexpr uint64_t kWakeKey = UINT64_MAX;

}  // namespace

struct MqttDevicePool::State {
    struct Client {
        State* pool = nullptr;
        size_t index = 0;
        std::string deviceNo;
        std::string replyTopic;
        Handler handler;
        mosquitto* mosq = nullptr;
        int fd = -1;           // the socket as registered with epoll
        bool writing = false;  // EPOLLOUT registered
        bool subscribed = false;
        bool ended = false;
    };

    std::string host;
    int port = 0;
    std::string user;
    std::string password;
    std::vector<std::unique_ptr<Client>> clients;

    int epoll = -1;
    int wake = -1;
    std::thread thread;
    std::atomic<bool> stopping{false};

    std::mutex mutex;
    std::condition_variable changed;
    size_t subscribedCount = 0;
    std::string failure;  // the first device that could not get on the broker

    std::string where() const { return "the MQTT broker at " + host + ":" + std::to_string(port); }

    void fail(const std::string& why) {
        std::lock_guard lock(mutex);
        if (failure.empty()) failure = why;
        changed.notify_all();
    }

    // Keeps the epoll registration in step with the client's socket and pending writes.
    void sync(Client& c) {
        const int fd = c.ended ? -1 : mosquitto_socket(c.mosq);
        if (fd != c.fd) {
            if (c.fd >= 0) epoll_ctl(epoll, EPOLL_CTL_DEL, c.fd, nullptr);
            c.fd = fd;
            c.writing = false;
            if (fd < 0) return;
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.u64 = c.index;
            epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &ev);
        }
        if (fd < 0) return;
        const bool want = mosquitto_want_write(c.mosq);
        if (want == c.writing) return;
        epoll_event ev{};
        ev.events = EPOLLIN | (want ? EPOLLOUT : 0u);
        ev.data.u64 = c.index;
        epoll_ctl(epoll, EPOLL_CTL_MOD, fd, &ev);
        c.writing = want;
    }

    // A connection that failed or ended: no reconnecting, as a real device that lost its
    // broker would have to be restarted here too.
    void ended(Client& c, const std::string& why) {
        if (c.ended) return;
        c.ended = true;
        if (!c.subscribed) fail(why);
        sync(c);
    }

    void step(Client& c, uint32_t events) {
        if (c.ended) return;
        int rc = MOSQ_ERR_SUCCESS;
        if (events & (EPOLLIN | EPOLLHUP | EPOLLERR)) rc = mosquitto_loop_read(c.mosq, 1);
        if (rc == MOSQ_ERR_SUCCESS && mosquitto_want_write(c.mosq)) {
            rc = mosquitto_loop_write(c.mosq, 1);
        }
        if (rc != MOSQ_ERR_SUCCESS) {
            const int err = errno;
            ended(c, "cannot connect to " + where() + ": " +
                         (rc == MOSQ_ERR_ERRNO ? std::strerror(err) : mosquitto_strerror(rc)));
            return;
        }
        sync(c);
    }

    void run() {
        std::vector<epoll_event> events(256);
        auto lastMisc = std::chrono::steady_clock::now();
        while (!stopping) {
            const int n = epoll_wait(epoll, events.data(), static_cast<int>(events.size()), 500);
            for (int i = 0; i < n; ++i) {
                if (events[i].data.u64 == kWakeKey) continue;
                step(*clients[events[i].data.u64], events[i].events);
            }
            const auto now = std::chrono::steady_clock::now();
            if (now - lastMisc >= std::chrono::seconds(1)) {
                lastMisc = now;
                // Keep-alive pings and their time-outs.
                for (auto& c : clients) {
                    if (c->ended) continue;
                    if (mosquitto_loop_misc(c->mosq) != MOSQ_ERR_SUCCESS) {
                        ended(*c, "lost the connection to " + where());
                    } else {
                        sync(*c);
                    }
                }
            }
        }
    }

    // libmosquitto's callbacks, run inside mosquitto_loop_read on the pool's thread.
    static void onConnect(mosquitto*, void* obj, int rc) {
        Client& c = *static_cast<Client*>(obj);
        if (rc != 0) {
            c.pool->fail("cannot connect to " + c.pool->where() + ": " +
                         mosquitto_connack_string(rc));
            return;
        }
        const int sub = mosquitto_subscribe(c.mosq, nullptr, c.deviceNo.c_str(), 0);
        if (sub != MOSQ_ERR_SUCCESS) {
            c.pool->fail("cannot subscribe to " + c.deviceNo + ": " + mosquitto_strerror(sub));
        }
    }
    static void onSubscribe(mosquitto*, void* obj, int, int count, const int* granted) {
        Client& c = *static_cast<Client*>(obj);
        for (int i = 0; i < count; ++i) {
            if (granted[i] == 0x80) {
                c.pool->fail(c.pool->where() + " refused the subscription to " + c.deviceNo);
                return;
            }
        }
        c.subscribed = true;
        std::lock_guard lock(c.pool->mutex);
        ++c.pool->subscribedCount;
        c.pool->changed.notify_all();
    }
    static void onMessage(mosquitto*, void* obj, const mosquitto_message* msg) {
        Client& c = *static_cast<Client*>(obj);
        const std::string json(static_cast<const char*>(msg->payload),
                               msg->payloadlen > 0 ? static_cast<size_t>(msg->payloadlen) : 0);
        std::string answer;
        try {
            answer = c.handler(json);
        } catch (const std::exception&) {
            return;  // a failing handler answers nothing, like a device that drops a command
        }
        if (answer.empty()) return;
        mosquitto_publish(c.mosq, nullptr, c.replyTopic.c_str(), static_cast<int>(answer.size()),
                          answer.data(), 0, false);
    }
};

MqttDevicePool::MqttDevicePool(std::string host, int port, std::string user, std::string password)
    : state_(std::make_unique<State>()) {
    state_->host = std::move(host);
    state_->port = port;
    state_->user = std::move(user);
    state_->password = std::move(password);
}

MqttDevicePool::~MqttDevicePool() {
    stop();
}

void MqttDevicePool::add(const std::string& deviceNo, Handler handler) {
    auto c = std::make_unique<State::Client>();
    c->pool = state_.get();
    c->index = state_->clients.size();
    c->deviceNo = deviceNo;
    c->replyTopic = deviceNo + "@return";
    c->handler = std::move(handler);
    state_->clients.push_back(std::move(c));
}

bool MqttDevicePool::start(std::string& error) {
    State& s = *state_;
    mqttLibraryInit();
    s.epoll = epoll_create1(EPOLL_CLOEXEC);
    s.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (s.epoll < 0 || s.wake < 0) {
        error = std::string("cannot set up the MQTT clients: ") + std::strerror(errno);
        return false;
    }
    epoll_event wakeEvent{};
    wakeEvent.events = EPOLLIN;
    wakeEvent.data.u64 = kWakeKey;
    epoll_ctl(s.epoll, EPOLL_CTL_ADD, s.wake, &wakeEvent);

    for (auto& c : s.clients) {
        // Topic D must name one device: a wildcard would take every device's commands.
        if (mosquitto_validate_utf8(c->deviceNo.data(), static_cast<int>(c->deviceNo.size())) !=
                MOSQ_ERR_SUCCESS ||
            mosquitto_pub_topic_check(c->deviceNo.c_str()) != MOSQ_ERR_SUCCESS) {
            error = "the device number \"" + c->deviceNo + "\" cannot be used as an MQTT topic";
            stop();
            return false;
        }
        const std::string clientId = c->deviceNo + "@device";
        c->mosq = mosquitto_new(clientId.c_str(), true, c.get());
        if (!c->mosq) {
            error = "cannot create an MQTT client: " + std::string(std::strerror(errno));
            stop();
            return false;
        }
        mosquitto_int_option(c->mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
        mosquitto_connect_callback_set(c->mosq, State::onConnect);
        mosquitto_subscribe_callback_set(c->mosq, State::onSubscribe);
        mosquitto_message_callback_set(c->mosq, State::onMessage);
        mosquitto_username_pw_set(c->mosq, s.user.empty() ? nullptr : s.user.c_str(),
                                  s.user.empty() ? nullptr : s.password.c_str());
        const int rc = mosquitto_connect_async(c->mosq, s.host.c_str(), s.port, kKeepAliveS);
        if (rc != MOSQ_ERR_SUCCESS) {
            const int err = errno;
            error = "cannot connect to " + s.where() + ": " +
                    (rc == MOSQ_ERR_ERRNO ? std::strerror(err) : mosquitto_strerror(rc));
            stop();
            return false;
        }
        s.sync(*c);
    }
    s.thread = std::thread([&s] { s.run(); });

    const auto wait = std::chrono::milliseconds(kStartWaitMs + 10 * s.clients.size());
    std::unique_lock lock(s.mutex);
    const bool settled = s.changed.wait_for(
        lock, wait, [&s] { return s.subscribedCount == s.clients.size() || !s.failure.empty(); });
    if (s.subscribedCount == s.clients.size()) return true;
    error = !s.failure.empty() ? s.failure
            : settled          ? "the connection to " + s.where() + " ended"
                               : std::to_string(s.clients.size() - s.subscribedCount) +
                            " devices got no answer from " + s.where();
    lock.unlock();
    stop();
    return false;
}

void MqttDevicePool::stop() {
    State& s = *state_;
    if (s.thread.joinable()) {
        s.stopping = true;
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(s.wake, &one, sizeof one);
        s.thread.join();
    }
    for (auto& c : s.clients) {
        if (!c->mosq) continue;
        if (!c->ended) mosquitto_disconnect(c->mosq);
        mosquitto_destroy(c->mosq);
        c->mosq = nullptr;
    }
    if (s.epoll >= 0) close(s.epoll);
    if (s.wake >= 0) close(s.wake);
    s.epoll = s.wake = -1;
}
