// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

struct mosquitto;

// Initialises libmosquitto once per process; every client calls it before mosquitto_new.
void mqttLibraryInit();

// One libmosquitto client (MQTT 3.1.1, clean session) on its own network thread: connects,
// subscribes to one topic, publishes at QoS 0 and hands every message it receives to a
// callback. The tool's MQTT link and the simulator's responder each own one and keep only
// their own logic. A connection that ends is never made again on its own: the owner opens
// a new one when it wants one.
//
// open(), publish() and close() belong to the owner's thread; publish() may also be called
// from within the message callback. The callbacks run on the network thread, never after
// close() has returned.
class MqttSession {
  public:
    struct Options {
        std::string host;
        int port = 0;
        std::string user;      // empty: no credentials are sent
        std::string password;  // never part of an error text
        std::string clientId;
        std::string topic;  // the one subscription, at QoS 0
        bool tls = false;
        std::string caFile;  // with tls: the CA certificate; empty: the system's CA folder
        int keepAliveS = 60;
        int subscribeTimeoutMs = 10000;
    };

    struct Events {
        // A message on any topic.
        std::function<void(const std::string& topic, const std::string& payload)> message;
        // The connection that open() made ended (the broker went away or closed it); why.
        std::function<void(const std::string& why)> lost;
    };

    explicit MqttSession(Events events);
    ~MqttSession();
    MqttSession(const MqttSession&) = delete;
    MqttSession& operator=(const MqttSession&) = delete;

    // Ends any earlier connection, connects and subscribes. True once the broker has
    // acknowledged the subscription; false with `error` when the broker cannot be reached,
    // refuses the credentials or the subscription, or does not acknowledge in time. A
    // failed attempt leaves nothing behind: no socket, no thread.
    bool open(const Options& options, std::string& error);
    // Publishes `payload` to `topic` at QoS 0, not retained.
    bool publish(const std::string& topic, const std::string& payload, std::string& error);
    // Disconnects and stops the network thread; harmless when not open.
    void close();
    bool isOpen() const { return mosq_ != nullptr; }

    // "the MQTT broker at HOST:PORT" of the last open(), for messages.
    const std::string& broker() const { return broker_; }

    // Whether `topic` names exactly one topic: UTF-8 without NUL bytes and no wildcards.
    // A text typed by an operator must pass before it becomes a topic.
    static bool topicUsable(const std::string& topic);

  private:
    static void onConnect(mosquitto*, void* obj, int rc);
    static void onDisconnect(mosquitto*, void* obj, int rc);
    static void onSubscribe(mosquitto*, void* obj, int mid, int qosCount, const int* grantedQos);
    static void onMessage(mosquitto*, void* obj, const struct mosquitto_message* msg);
    static void onLog(mosquitto*, void* obj, int level, const char* text);

    void connected(int rc);
    void disconnected(int rc);
    // The connection ended or was refused, for `why`.
    void ended(const std::string& why);
    void subscribed(int qosCount, const int* grantedQos);
    void logged(const char* text);
    // Sets `failure_` unless an earlier failure already explains things; under mutex_.
    void failLocked(const std::string& why);

    const Events events_;

    // One connection; written by open() and close() only.
    mosquitto* mosq_ = nullptr;
    bool threadRunning_ = false;
    int abortFd_ = -1;  // a second handle on the client's socket, see close()
    std::string broker_;
    std::string topic_;

    // Event state, shared with the network thread under mutex_.
    std::mutex mutex_;
    std::condition_variable changed_;
    bool connected_ = false;   // the broker accepted this connection
    bool subscribed_ = false;  // the subscription is acknowledged
    bool ended_ = false;       // this connection ended or was refused
    bool opened_ = false;      // open() succeeded: an end from now on is reported as lost
    bool closing_ = false;     // close() is tearing the connection down
    std::string failure_;      // why the connection or subscription failed
};
