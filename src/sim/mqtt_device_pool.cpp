// SPDX-License-Identifier: Apache-2.0
#include "sim/mqtt_device_pool.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <vector>

#include "links/mqtt_client.h"
#include "links/mqtt_loop.h"

namespace {

// Keep-alive interval, in seconds, set on every device's client options.
constexpr int kKeepAliveS = 60;
// start() waits this long plus 10 ms per device: for 1000 devices that is 10000 + 10000 = 20000 ms
// before the unanswered devices are reported.
constexpr int kStartWaitMs = 10000;  // plus a little per device

}  // namespace

// The clients' callbacks capture `this` of State and a reference to their Device, so State and
// every Device must outlive the clients that call back into them.
struct MqttDevicePool::State {
    struct Device {
        std::string deviceNo;
        Handler handler;
        std::unique_ptr<MqttClient> client;
        // Set only at the first acknowledged subscription, so a resubscription after a reconnect
        // is not counted twice.
        bool subscribed = false;  // under the pool's mutex
    };

    std::string host;
    int port = 0;
    std::string user;
    std::string password;
    // Held through unique_ptr so that growing the vector in add() never moves a Device that a
    // client's callbacks already refer to.
    std::vector<std::unique_ptr<Device>> devices;
    // One loop drives every device's client, and the callbacks run on it.
    MqttLoop loop;

    std::mutex mutex;
    std::condition_variable changed;
    // Number of devices whose `subscribed` is true; start() is done when it equals devices.size().
    size_t subscribedCount = 0;
    // Set under the mutex once start() succeeds; from then on fail() records nothing, and the
    // clients reconnect on their own.
    bool started = false;
    std::string failure;  // the first device that could not get on the broker

    // Before start() has returned, any failure ends it; later ones are retried.
    void fail(const std::string& why) {
        std::lock_guard lock(mutex);
        if (!started && failure.empty()) failure = why;
        // Wakes start() even when nothing was recorded, so its wait re-checks its condition.
        changed.notify_all();
    }

    // Builds the three callbacks for one device, bound to that Device by reference.
    MqttClient::Events events(Device& d) {
        MqttClient::Events e;
        e.failed = [this](const std::string& why) { fail(why); };
        e.subscribed = [this, &d](const std::vector<std::string>& topics,
                                  const std::vector<bool>& refused) {
            // Each client subscribes to one topic, so only the first refusal flag is checked; a
            // refusal goes through fail() and leaves the count unchanged.
            if (!refused.empty() && refused[0]) {
                fail("the MQTT broker at " + host + ":" + std::to_string(port) +
                     " refused the subscription to " + topics[0]);
                return;
            }
            std::lock_guard lock(mutex);
            // A reconnect resubscribes and is acknowledged again; this guard keeps the count at
            // one per device.
            if (d.subscribed) return;
            d.subscribed = true;
            ++subscribedCount;
            changed.notify_all();
        };
        e.message = [&d](const std::string&, const std::string& json) {
            std::string answer;
            try {
                answer = d.handler(json);
            } catch (const std::exception&) {
                return;  // a failing handler answers nothing, like a device that drops a command
            }
            std::string ignored;  // a reply that cannot go out is one the tool waits for in vain
            // The reply goes to "D@return" on this device's own client; an empty answer publishes
            // nothing, and a publish error is discarded.
            if (!answer.empty()) d.client->publish(d.deviceNo + "@return", answer, ignored);
        };
        return e;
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

// To be called before start(): the client is built with callbacks that point at *d, whose address
// the unique_ptr keeps fixed.
void MqttDevicePool::add(const std::string& deviceNo, Handler handler) {
    auto d = std::make_unique<State::Device>();
    d->deviceNo = deviceNo;
    d->handler = std::move(handler);
    d->client = std::make_unique<MqttClient>(state_->events(*d));
    state_->devices.push_back(std::move(d));
}

// For each device it checks the topic, fills the connection options, registers the subscription
// and starts the client on the shared loop, and only then starts the loop. After that it blocks
// until every device is subscribed, a failure is recorded, or the wait runs out. Every failing
// path calls stop().
bool MqttDevicePool::start(std::string& error) {
    State& s = *state_;
    for (auto& d : s.devices) {
        // Topic D must name one device: a wildcard would take every device's commands.
        if (!MqttClient::topicUsable(d->deviceNo)) {
            error = "the device number \"" + d->deviceNo + "\" cannot be used as an MQTT topic";
            stop();
            return false;
        }
        MqttClient::Options o;
        o.host = s.host;
        o.port = s.port;
        o.user = s.user;
        o.password = s.password;
        o.clientId = d->deviceNo + "@device";
        o.keepAliveS = kKeepAliveS;
        o.reconnect = true;
        // Registered before the client starts, so the subscription is part of what the client does
        // once connected.
        d->client->subscribe({d->deviceNo});
        if (!d->client->start(o, &s.loop, error)) {
            stop();
            return false;
        }
    }
    if (!s.loop.start(error)) {
        stop();
        return false;
    }

    const auto wait = std::chrono::milliseconds(kStartWaitMs + 10 * s.devices.size());
    std::unique_lock lock(s.mutex);
    // `settled` is the predicate's value at return: false means the wait timed out.
    const bool settled = s.changed.wait_for(
        lock, wait, [&s] { return s.subscribedCount == s.devices.size() || !s.failure.empty(); });
    // Checked first, so a failure recorded after the last subscription still counts as a success.
    if (s.subscribedCount == s.devices.size()) {
        s.started = true;
        return true;
    }
    // The first recorded failure wins; otherwise, on timeout, the shortfall is reported, e.g. 990
    // of 1000 subscribed gives "10 devices got no answer".
    error = !s.failure.empty() ? s.failure
            : settled          ? "the connection to the MQTT broker ended"
                               : std::to_string(s.devices.size() - s.subscribedCount) +
                            " devices got no answer from the MQTT broker at " + s.host + ":" +
                            std::to_string(s.port);
    // Unlocked before stop(), so callbacks that lock the mutex are not blocked while the loop and
    // the clients are shut down.
    lock.unlock();
    stop();
    return false;
}

// Stops the shared loop first, then each client; it is reached from the destructor and from every
// failing path of start().
void MqttDevicePool::stop() {
    State& s = *state_;
    s.loop.stop();
    for (auto& d : s.devices) d->client->stop();
}
