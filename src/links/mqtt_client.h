// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct mosquitto;
class MqttLoop;

// The one place where a libmosquitto client is set up: MQTT 3.1.1, clean session, the
// login, TLS, the callbacks, subscriptions in packets of a hundred topics at QoS 0 and
// publishing at QoS 0. The MQTT link, the broker hub and the simulator's devices all use it
// and keep only their own logic.
//
// A client runs on its own network thread, or on an MqttLoop that drives many clients from
// one thread. With `reconnect` it connects again after a lost connection (about once a
// second) and then subscribes again to every topic it holds: a clean session starts with
// none. Without it a connection that ends stays ended.
//
// Events run on the network thread (or the loop's), never after stop() has returned.
// subscribe(), unsubscribe() and publish() may be called from any thread, also from within
// an event; a client on a loop publishes from the loop's thread only (its events).
class MqttClient {
  public:
    struct Options {
        std::string host;
        int port = 0;
        std::string user;      // empty: no credentials are sent
        std::string password;  // never part of an error text
        std::string clientId;
        bool tls = false;
        std::string caFile;  // with tls: the CA certificate; empty: the system's CA folder
        int keepAliveS = 60;
        bool reconnect = false;
    };

    struct Events {
        // The broker accepted a connection; the topics held are already asked for again.
        std::function<void()> connected;
        // A connection the broker had accepted ended, not by stop(); the raw reason.
        std::function<void(const std::string& why)> lost;
        // An attempt to connect failed: "cannot connect to BROKER: why".
        std::function<void(const std::string& why)> failed;
        // The broker answered a subscription: the topics of that packet, and which of them
        // it refused.
        std::function<void(const std::vector<std::string>& topics,
                           const std::vector<bool>& refused)>
            subscribed;
        std::function<void(const std::string& topic, const std::string& payload)> message;
    };

    explicit MqttClient(Events events);
    ~MqttClient();
    MqttClient(const MqttClient&) = delete;
    MqttClient& operator=(const MqttClient&) = delete;

    // Sets the client up and starts connecting, on its own thread (`loop` null) or on `loop`
    // (which must not be running yet). False with `error` when that cannot even begin (no
    // such host, a bad CA file); what happens later is told by the events.
    bool start(const Options& options, MqttLoop* loop, std::string& error);
    // Disconnects and stops the thread; harmless when not started. A client on a loop is
    // stopped after its loop.
    void stop();

    // Adds topics to those the client holds (QoS 0) and subscribes to the new ones now when
    // connected, a hundred to a packet.
    void subscribe(const std::vector<std::string>& topics);
    void unsubscribe(const std::string& topic);
    bool publish(const std::string& topic, const std::string& payload, std::string& error);

    bool started() const { return mosq_ != nullptr; }
    // "the MQTT broker at HOST:PORT", for messages.
    const std::string& broker() const { return broker_; }

    // Whether `topic` names exactly one topic: UTF-8 without NUL bytes and no wildcards.
    // A text typed by an operator must pass before it becomes a topic.
    static bool topicUsable(const std::string& topic);

  private:
    friend class MqttLoop;
    friend struct MqttCallbacks;

    void connected(int rc);
    void disconnected(int rc);
    void acknowledged(int mid, int count, const int* granted);
    void logged(const char* text);
    // Sends topics_[from, to) in packets of a hundred; with mutex_ held.
    void sendSubscriptions(size_t from, size_t to);

    // Driven by an MqttLoop, on its thread.
    int socket() const;
    bool wantsWrite() const;
    void step(bool readable, bool writable);
    void tick();

    const Events events_;
    Options options_;
    std::string broker_;
    mosquitto* mosq_ = nullptr;
    MqttLoop* loop_ = nullptr;
    bool threadRunning_ = false;
    int abortFd_ = -1;  // a second handle on a pending connect's socket, see stop()

    std::mutex mutex_;
    bool connected_ = false;  // the broker accepted the current connection
    bool stopping_ = false;
    bool down_ = false;                // on a loop: no connection stands; tick() makes a new one
    std::string logged_;               // the last error libmosquitto logged while connecting
    std::vector<std::string> topics_;  // held, in the order given
    std::map<int, std::vector<std::string>> pending_;  // subscribe packet id: its topics
};
