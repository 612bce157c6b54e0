#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct Settings;
struct mosquitto;

// MQTT link to one print server through a broker (MQTT 3.1.1, libmosquitto). Every
// command makes its own connection: OpenMQTT connects as "D@mqtt" with a clean session
// and subscribes to "D@return"; WriteMQTT publishes the bare JSON text to topic D;
// ReadMQTT waits for one message; CloseMQTT disconnects. D is Config::deviceNo.
//
// libmosquitto's network thread delivers the client's events to the three mqtt_client*
// handlers; they share the link's state with the calling thread under one mutex, and the
// waits sleep on a condition variable, so a reply is taken the moment it arrives.
// One command at a time; setConfig() and LastError() may be called from any thread.
class MqttLink {
  public:
    struct Config {
        std::string host = "localhost";
        int port = 61613;
        std::string user = "user";
        std::string password;  // never logged, never part of LastError()
        std::string deviceNo;  // topic base
        bool tls = false;
        std::string caFile;  // with tls: the CA certificate; empty: the system's CA folder
        int subscribeTimeoutMs = 10000;
        int readTimeoutMs = 5000;
        int keepAliveS = 120;
        std::string codePage = "UTF-8";  // of the command text handed to WriteMQTT
    };

    MqttLink() = default;
    ~MqttLink();
    MqttLink(const MqttLink&) = delete;
    MqttLink& operator=(const MqttLink&) = delete;

    void setConfig(const Config& config);
    Config config() const;

    // Ends any earlier connection, connects and subscribes to the reply topic. True once
    // the broker has acknowledged the subscription; false (LastError set) when the broker
    // cannot be reached, refuses the credentials or the subscription, or does not
    // acknowledge within subscribeTimeoutMs.
    bool OpenMQTT();
    // Drops any reply still held, then publishes the `wlen` bytes to topic D (QoS 0, not
    // retained). False when no connection stands or the publish is refused.
    bool WriteMQTT(const uint8_t* wbuf, int32_t wlen);
    // Waits up to readTimeoutMs for a message (any topic counts) and copies the reply held
    // at that moment, at most kPacketBufferSize bytes, to `buf`; len 0 when none came.
    // A message that replaces an earlier one before the copy wins. Always true.
    bool ReadMQTT(uint8_t* buf, uint32_t& len);
    // Disconnects; harmless when not connected.
    bool CloseMQTT();

    // Why the first failing operation since OpenMQTT failed; empty when none did.
    std::string LastError() const;

    // Events of the client, run on libmosquitto's network thread. `status` says why a
    // connection ended or was refused (empty for a normal end).
    void mqtt_clientConnectedStatusChanged(bool connected, const std::string& status);
    void mqtt_clientPublishReceived(uint16_t packetId, const std::string& topic,
                                    const std::string& payload);
    void mqtt_clientSubscriptionAcknowledged(uint16_t packetId, const std::vector<int>& grantedQos);
    // An error the client logged (on either thread); before the broker has accepted the
    // connection it ends the attempt.
    void mqtt_clientError(const std::string& text);

  private:
    void fail(const std::string& what);
    void disconnect();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Config config_;
    std::string error_;

    // One connection; written by OpenMQTT/CloseMQTT on the calling thread.
    mosquitto* mosq_ = nullptr;
    bool threadRunning_ = false;
    int abortFd_ = -1;          // a second handle on the client's socket, see disconnect()
    std::string peer_;          // "host:port", for messages
    std::string requestTopic_;  // D, as it stood when the connection was made
    std::string replyTopic_;    // "D@return"

    // Event state, guarded by mutex_.
    bool connected_ = false;  // the broker accepted this connection
    bool ended_ = false;      // this connection ended or was refused
    bool closing_ = false;    // disconnect() is tearing the connection down
    bool mqtt_sub_ = false;   // the reply subscription is acknowledged
    std::string failure_;     // why the connection or subscription failed
    std::string mqttmsg_;     // the payload of the last message received
};

// Initialises libmosquitto once per process; every client calls it before mosquitto_new.
void mqttLibraryInit();

// The link settings from config.ini's [mqtt] section for device number `deviceNo`.
MqttLink::Config mqttConfigFromSettings(const Settings& settings, const std::string& deviceNo);
