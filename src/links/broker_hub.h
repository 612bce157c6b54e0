// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/code_page.h"
#include "links/mqtt_link.h"
#include "protocol/links.h"

struct mosquitto;

// One connection to the MQTT broker that serves every device of a fleet run. The reply
// topics "D@return" of all devices of the run are subscribed on that connection up front,
// a hundred to a packet; each command then publishes to "D" and takes the reply on its
// device's topic. The broker handles the packets of one connection in order, so the
// subscriptions are in place before any device can answer, without waiting for their
// acknowledgement; a refused one still ends the wait for its device. A device that was not
// announced up front is subscribed for its command alone.
//
// libmosquitto's network thread runs the callbacks; the worker threads call open,
// publish, wait and close, each for its own mailbox.
class BrokerHub {
  public:
    // One command's stake in the hub, from open to close. Guarded by the hub's mutex.
    struct Mailbox {
        std::string replyTopic;
        std::condition_variable changed;
        std::string reply;
        bool answered = false;
        std::string failure;           // the subscription was refused or the connection was lost
        bool ownSubscription = false;  // subscribed for this command alone
    };

    // The broker, account, TLS and waits of `config` (its device number is not used).
    explicit BrokerHub(MqttLink::Config config);
    ~BrokerHub();
    BrokerHub(const BrokerHub&) = delete;
    BrokerHub& operator=(const BrokerHub&) = delete;

    // Connects; false with `error` when the broker cannot be reached or refuses us
    // within the connect wait (the config's subscribeTimeoutMs).
    bool connect(std::string& error);
    void disconnect();
    // Subscribes to the reply topics of these devices for the rest of the connection
    // (again after a reconnect). Device numbers must be valid topics.
    void expect(const std::vector<std::string>& deviceNos);
    const MqttLink::Config& config() const { return config_; }

    // Subscribes `box` to the replies of device `deviceNo`.
    bool open(Mailbox& box, const std::string& deviceNo, std::string& error);
    bool publish(const std::string& deviceNo, const std::string& payload, std::string& error);
    // Waits up to timeoutMs for the reply: true with `reply` set, or empty after the wait
    // (error says so); false when the subscription was refused or the connection lost.
    bool wait(Mailbox& box, int timeoutMs, std::string& reply, std::string& error);
    // Unsubscribes; harmless when `box` is not open.
    void close(Mailbox& box);

    // libmosquitto's events, on its network thread.
    void connected(int rc);
    void disconnected(int rc);
    void received(const std::string& topic, const std::string& payload);
    void subscribed(int mid, const std::vector<bool>& refused);
    void logged(const std::string& text);

  private:
    std::string where() const;

    const MqttLink::Config config_;
    mosquitto* mosq_ = nullptr;
    bool threadRunning_ = false;
    int abortFd_ = -1;

    std::mutex mutex_;
    std::condition_variable changed_;
    bool connected_ = false;
    bool everConnected_ = false;
    bool closing_ = false;
    std::string failure_;  // why the connection failed or ended
    // Subscribes expected_[from, to) in packets of a hundred topics; not with mutex_ held.
    void subscribeExpected(size_t from, size_t to);
    // Marks the refused topics of one acknowledgement; with mutex_ held.
    void noteRefused(const std::string& topic);

    std::map<std::string, Mailbox*> byTopic_;     // open mailboxes
    std::map<int, Mailbox*> bySubscription_;      // single subscriptions not yet acknowledged
    std::map<int, std::vector<bool>> earlyAcks_;  // acknowledgements that beat our bookkeeping
    std::vector<std::string> expected_;           // reply topics subscribed up front
    std::unordered_set<std::string> expectedSet_;
    std::map<int, std::pair<size_t, size_t>> batches_;  // mid: range of expected_ in flight
    std::unordered_set<std::string> refused_;           // reply topics the broker refused
};

// The link operations of one worker on the hub: MQTT only, one device at a time.
class HubLinks : public Links {
  public:
    HubLinks(BrokerHub& hub, CodePage codePage) : hub_(hub), codePage_(std::move(codePage)) {}
    void setDevice(const std::string& deviceNo) { deviceNo_ = deviceNo; }

    bool OpenUsb() override { return refuse(); }
    bool WriteUSB(const uint8_t*, int32_t) override { return refuse(); }
    bool ReadUSB(uint8_t*, uint32_t& len) override { return len = 0, refuse(); }
    bool CloseUSB() override { return true; }
    bool OpenNet() override { return refuse(); }
    bool WriteNet(const uint8_t*, int32_t) override { return refuse(); }
    bool ReadNet(uint8_t*, uint32_t& len) override { return len = 0, refuse(); }
    bool CloseNet() override { return true; }
    bool NetConnected() override { return false; }

    bool OpenMQTT() override;
    bool WriteMQTT(const uint8_t* wbuf, int32_t wlen) override;
    bool ReadMQTT(uint8_t* buf, uint32_t& len) override;
    bool CloseMQTT() override;
    std::string LastError() override { return error_; }

  private:
    bool refuse() {
        error_ = "this run reaches its devices through the MQTT broker only";
        return false;
    }

    BrokerHub& hub_;
    const CodePage codePage_;  // of the command texts handed to WriteMQTT
    BrokerHub::Mailbox box_;
    std::string deviceNo_;
    std::string error_;
    bool open_ = false;
};
