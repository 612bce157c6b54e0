// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/code_page.h"
#include "links/mqtt_client.h"
#include "links/mqtt_link.h"
#include "protocol/links.h"

// One connection to the MQTT broker that serves every device of a fleet run. The reply
// topics "D@return" of all devices of the run are subscribed on that connection up front,
// a hundred to a packet; each command then publishes to "D" and takes the reply on its
// device's topic. The broker handles the packets of one connection in order, so the
// subscriptions are in place before any device can answer, without waiting for their
// acknowledgement; a refused one still ends the wait for its device. A device that was not
// announced up front is subscribed for its command alone.
//
// A lost connection is made again (the client asks for every reply topic again first).
// A query that was under way is asked again then, and during the next read wait once a
// second while it goes unanswered, since the devices come back to the broker on their own
// time; a query is safe to repeat. A setting or reboot that was under way is never sent
// again: its command fails, saying that it may have been applied. During that read wait a
// setting goes to a device only after the device has answered a query (or the wait has
// passed), so that it is not dropped by the broker before the device is back.
//
// The client's network thread runs the events; the worker threads call open, publish,
// wait and close, each for its own mailbox.
class BrokerHub {
  public:
    using Clock = std::chrono::steady_clock;

    // One command's stake in the hub, from open to close. Guarded by the hub's mutex.
    struct Mailbox {
        // Wakes the one worker waiting on this mailbox: a reply wakes its own command only,
        // not every worker of the run.
        std::condition_variable wake;
        std::string deviceNo;
        std::string replyTopic;
        std::string reply;
        bool answered = false;
        std::string failure;           // the subscription was refused
        bool ownSubscription = false;  // subscribed for this command alone
        std::string payload;           // the command as published
        bool query = false;            // safe to send again
        bool published = false;
        bool lost = false;  // the connection ended after the command was published
        int resent = 0;
        Clock::time_point lastSent;
        std::string probeReply;  // the device's answer to the query asked before a setting

        // Back to a fresh mailbox for the next command (the condition variable stays).
        void reset();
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
    // Publishes the command of `box` to its device.
    bool publish(Mailbox& box, const std::string& payload, std::string& error);
    // Waits up to timeoutMs for the reply: true with `reply` set, or empty after the wait
    // (error says so); false when the subscription was refused or the connection was lost
    // and the command cannot be asked again.
    bool wait(Mailbox& box, int timeoutMs, std::string& reply, std::string& error);
    // Unsubscribes; harmless when `box` is not open.
    void close(Mailbox& box);

  private:
    // The client's events, on its network thread.
    void connected();
    void lost(const std::string& why);
    void failed(const std::string& why);
    void received(const std::string& topic, const std::string& payload);
    void subscribed(const std::vector<std::string>& topics, const std::vector<bool>& refused);
    // With mutex_ held: the reply topic was refused.
    void noteRefused(const std::string& topic);
    // Asks device of `box` a query until it answers or a read wait has passed.
    void awaitDevice(Mailbox& box);
    // Why a command cannot wait for the connection any longer; with mutex_ held.
    std::string notBack() const;
    // Publishes the command of `box` again; takes and gives back `lock`.
    void resend(Mailbox& box, std::unique_lock<std::mutex>& lock);
    // The connection changed: wakes whoever waits for it, the open mailboxes too; with
    // mutex_ held.
    void wakeAll();

    const MqttLink::Config config_;

    std::mutex mutex_;
    std::condition_variable changed_;  // the connection changed (the mailboxes have their own)
    bool connected_ = false;
    bool closing_ = false;
    int connections_ = 0;             // connections the broker accepted so far
    std::string failure_;             // why the connection failed or ended
    std::string lostWhy_;             // why the last connection ended
    Clock::time_point backBy_;        // commands wait for a lost connection until then
    Clock::time_point recoverUntil_;  // unanswered queries are asked again until then

    std::map<std::string, Mailbox*> byTopic_;      // open mailboxes
    std::unordered_set<std::string> expectedSet_;  // reply topics subscribed up front
    std::unordered_set<std::string> refused_;      // reply topics the broker refused

    // Last, so that its thread is gone before the state its events touch.
    MqttClient client_;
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
    bool written_ = false;
};
