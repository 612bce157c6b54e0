// SPDX-License-Identifier: Apache-2.0
#include "links/broker_hub.h"

#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstring>
#include <random>

#include "protocol/packet.h"

namespace {

// How often an unanswered query is asked again while the devices come back to the broker.
constexpr auto kResendEvery = std::chrono::seconds(1);
// Asked of a device after a reconnect before a setting goes to it: is it back?
const std::string kProbe = R"({"cmd":"get_system_info"})";
// Lost connections one command lives through before it gives up.
constexpr int kMostLosses = 3;

// A client id of our own, so that two runs on one broker do not push each other off.
std::string clientId() {
    std::random_device random;
    char id[40];
    std::snprintf(id, sizeof id, "ondractl-%d-%08x", static_cast<int>(getpid()), random());
    return id;
}

// The commands that only read: asking them twice changes nothing.
bool isQuery(const std::string& json) {
    const QString cmd = QJsonDocument::fromJson(QByteArray::fromStdString(json))
                            .object()
                            .value(QStringLiteral("cmd"))
                            .toString();
    return cmd == QLatin1String("get_system_info") || cmd == QLatin1String("get_network_info") ||
           cmd == QLatin1String("get_wlan_ap");
}

}  // namespace

void BrokerHub::Mailbox::reset() {
    deviceNo.clear();
    replyTopic.clear();
    reply.clear();
    answered = false;
    failure.clear();
    ownSubscription = false;
    payload.clear();
    query = false;
    published = false;
    lost = false;
    resent = 0;
    lastSent = {};
    probeReply.clear();
}

BrokerHub::BrokerHub(MqttLink::Config config)
    : config_(std::move(config)),
      client_(MqttClient::Events{
          [this] { connected(); }, [this](const std::string& why) { lost(why); },
          [this](const std::string& why) { failed(why); },
          [this](const std::vector<std::string>& topics, const std::vector<bool>& refused) {
              subscribed(topics, refused);
          },
          [this](const std::string& topic, const std::string& payload) {
              received(topic, payload);
          }}) {}

BrokerHub::~BrokerHub() {
    disconnect();
}

bool BrokerHub::connect(std::string& error) {
    const MqttLink::Config& c = config_;
    if (c.host.empty()) {
        error = "no MQTT broker is set";
        return false;
    }
    MqttClient::Options o = mqttClientOptions(c, clientId());
    o.reconnect = true;
    if (!client_.start(o, nullptr, error)) return false;
    std::unique_lock lock(mutex_);
    // Once the broker has accepted us, a drop is one like any later drop (the client
    // connects again), even when it came before this thread woke up.
    changed_.wait_for(lock, std::chrono::milliseconds(c.subscribeTimeoutMs),
                      [this] { return connections_ > 0 || !failure_.empty(); });
    if (connections_ > 0) return true;
    error = !failure_.empty() ? failure_
                              : "cannot connect to " + client_.broker() + ": no answer within " +
                                    std::to_string(c.subscribeTimeoutMs) + " ms";
    lock.unlock();
    disconnect();
    return false;
}

void BrokerHub::disconnect() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        wakeAll();
    }
    client_.stop();
}

void BrokerHub::expect(const std::vector<std::string>& deviceNos) {
    std::vector<std::string> topics;
    {
        std::lock_guard lock(mutex_);
        for (const std::string& no : deviceNos) {
            std::string topic = no + "@return";
            if (expectedSet_.insert(topic).second) topics.push_back(std::move(topic));
        }
    }
    client_.subscribe(topics);
}

bool BrokerHub::open(Mailbox& box, const std::string& deviceNo, std::string& error) {
    if (!MqttClient::topicUsable(deviceNo)) {
        error = "the device number \"" + deviceNo + "\" cannot be used as an MQTT topic";
        return false;
    }
    box.reset();
    box.deviceNo = deviceNo;
    box.replyTopic = deviceNo + "@return";
    {
        std::unique_lock lock(mutex_);
        // While the connection is being made again, give it the connect wait, once.
        changed_.wait_until(lock, backBy_, [this] { return connected_ || closing_; });
        if (!connected_) {
            error = notBack();
            return false;
        }
        if (refused_.count(box.replyTopic)) {
            error = client_.broker() + " refused the subscription to " + box.replyTopic;
            return false;
        }
        if (!byTopic_.emplace(box.replyTopic, &box).second) {
            error = "another command to device " + deviceNo + " is under way";
            return false;
        }
        if (expectedSet_.count(box.replyTopic)) return true;
        box.ownSubscription = true;
    }
    client_.subscribe({box.replyTopic});
    return true;
}

void BrokerHub::awaitDevice(Mailbox& box) {
    std::string error;
    publish(box, kProbe, error);
    std::string reply;
    wait(box, config_.readTimeoutMs, reply, error);
    std::lock_guard lock(mutex_);
    box.probeReply = box.reply;  // an answer to a probe asked twice is not the setting's
    box.reply.clear();
    box.answered = box.published = box.lost = false;
    box.resent = 0;
}

bool BrokerHub::publish(Mailbox& box, const std::string& payload, std::string& error) {
    const bool query = isQuery(payload);
    bool recovering = false;
    {
        std::lock_guard lock(mutex_);
        recovering = Clock::now() < recoverUntil_;
    }
    // Just after a reconnect the device may not be back on the broker yet, and a setting
    // published now would be dropped unseen. A query can be asked until it is answered.
    if (!query && recovering) awaitDevice(box);
    {
        std::lock_guard lock(mutex_);
        box.payload = payload;
        box.query = query;
        box.published = true;
        box.lastSent = Clock::now();
    }
    if (client_.publish(box.deviceNo, payload, error)) return true;
    std::lock_guard lock(mutex_);
    if (!box.query) {
        box.published = false;  // not sent: nothing may have been applied
        return false;
    }
    box.lost = true;  // asked again once the connection stands
    box.wake.notify_one();
    return true;
}

std::string BrokerHub::notBack() const {
    return (lostWhy_.empty() ? "not connected to " + client_.broker() : lostWhy_) +
           "; it did not come back within " + std::to_string(config_.subscribeTimeoutMs) + " ms";
}

void BrokerHub::resend(Mailbox& box, std::unique_lock<std::mutex>& lock) {
    box.lastSent = Clock::now();
    ++box.resent;
    const std::string payload = box.payload;
    lock.unlock();
    std::string ignored;  // a publish that fails now is a loss the next round sees
    const bool sent = client_.publish(box.deviceNo, payload, ignored);
    lock.lock();
    if (!sent) box.lost = true;
}

bool BrokerHub::wait(Mailbox& box, int timeoutMs, std::string& reply, std::string& error) {
    const auto timeout = std::chrono::milliseconds(timeoutMs);
    std::unique_lock lock(mutex_);
    auto deadline = Clock::now() + timeout;
    int losses = 0;
    while (true) {
        if (box.answered) {
            reply = box.reply;
            if (box.resent > 0) {
                error = "asked again after the connection to " + client_.broker() + " came back";
            }
            return true;
        }
        if (!box.failure.empty()) {
            error = box.failure;
            return false;
        }
        if (box.lost) {
            const std::string why =
                lostWhy_.empty() ? "lost the connection to " + client_.broker() : lostWhy_;
            if (!box.query) {
                error = why + ": sent, no answer: it may have been applied";
                return false;
            }
            if (++losses > kMostLosses) {
                error = why + "; no answer";
                return false;
            }
            box.wake.wait_until(lock, backBy_,
                                [&] { return connected_ || closing_ || box.answered; });
            if (box.answered) continue;
            if (!connected_) {
                error = notBack();
                return false;
            }
            box.lost = false;
            resend(box, lock);
            deadline = Clock::now() + timeout;
            continue;
        }
        const auto now = Clock::now();
        if (now >= deadline) break;
        auto until = deadline;
        if (box.query && now < recoverUntil_) {
            if (now - box.lastSent >= kResendEvery) {
                resend(box, lock);
                continue;
            }
            until = std::min(until, box.lastSent + kResendEvery);
        }
        box.wake.wait_until(lock, until, [&] {
            return box.answered || !box.failure.empty() || box.lost || Clock::now() >= until;
        });
    }
    error = "no reply from device " + box.deviceNo + " within " + std::to_string(timeoutMs) + " ms";
    return true;
}

void BrokerHub::close(Mailbox& box) {
    bool wasOpen = false;
    {
        std::lock_guard lock(mutex_);
        const auto it = byTopic_.find(box.replyTopic);
        wasOpen = it != byTopic_.end() && it->second == &box;
        if (wasOpen) byTopic_.erase(it);
    }
    if (wasOpen && box.ownSubscription) client_.unsubscribe(box.replyTopic);
}

void BrokerHub::wakeAll() {
    changed_.notify_all();
    for (auto& [topic, box] : byTopic_) box->wake.notify_one();
}

void BrokerHub::connected() {
    std::lock_guard lock(mutex_);
    connected_ = true;
    failure_.clear();
    // After a reconnect the devices come back to the broker in their own time.
    if (++connections_ > 1) {
        recoverUntil_ = Clock::now() + std::chrono::milliseconds(config_.readTimeoutMs);
    }
    wakeAll();
}

void BrokerHub::lost(const std::string& why) {
    std::lock_guard lock(mutex_);
    connected_ = false;
    failure_ = lostWhy_ = "lost the connection to " + client_.broker() + ": " + why;
    backBy_ = Clock::now() + std::chrono::milliseconds(config_.subscribeTimeoutMs);
    // The commands under way may or may not have reached their devices.
    for (auto& [topic, box] : byTopic_) {
        if (box->published && !box->answered) box->lost = true;
    }
    wakeAll();
}

void BrokerHub::failed(const std::string& why) {
    std::lock_guard lock(mutex_);
    if (connected_) return;
    failure_ = why;
    wakeAll();
}

void BrokerHub::noteRefused(const std::string& topic) {
    refused_.insert(topic);
    const auto it = byTopic_.find(topic);
    if (it == byTopic_.end() || it->second->answered) return;
    it->second->failure = client_.broker() + " refused the subscription to " + topic;
    it->second->wake.notify_one();
}

void BrokerHub::received(const std::string& topic, const std::string& payload) {
    std::lock_guard lock(mutex_);
    const auto it = byTopic_.find(topic);
    if (it == byTopic_.end()) return;  // a late reply to a command given up on
    Mailbox& box = *it->second;
    if (!box.published) return;  // an answer to an earlier command
    if (!box.probeReply.empty() && payload == box.probeReply) return;
    box.reply = payload;  // a later message replaces one not yet taken, as on MqttLink
    box.answered = true;
    box.wake.notify_one();
}

void BrokerHub::subscribed(const std::vector<std::string>& topics,
                           const std::vector<bool>& refused) {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < topics.size() && i < refused.size(); ++i) {
        if (refused[i]) noteRefused(topics[i]);
    }
}

bool HubLinks::OpenMQTT() {
    error_.clear();
    written_ = false;
    open_ = hub_.open(box_, deviceNo_, error_);
    return open_;
}

bool HubLinks::WriteMQTT(const uint8_t* wbuf, int32_t wlen) {
    if (!open_) return false;
    // The request goes out as UTF-8, whatever code page the command was written in.
    const std::string text(reinterpret_cast<const char*>(wbuf), wlen > 0 ? wlen : 0);
    written_ = hub_.publish(box_, codePage_.toUtf8(text), error_);
    return written_;
}

bool HubLinks::ReadMQTT(uint8_t* buf, uint32_t& len) {
    len = 0;
    if (!open_) return true;
    if (!written_) return false;  // not sent: error_ says why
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
