// SPDX-License-Identifier: Apache-2.0
#include "links/mqtt_session.h"

#include <chrono>

MqttSession::MqttSession(Events events)
    : events_(std::move(events)),
      client_(MqttClient::Events{
          [this] {
              std::lock_guard lock(mutex_);
              connected_ = true;
              changed_.notify_all();
          },
          [this](const std::string& why) {
              bool lost = false;
              {
                  std::lock_guard lock(mutex_);
                  lost = opened_ && !ended_;
                  ended_ = true;
                  if (failure_.empty()) failure_ = why;
                  changed_.notify_all();
              }
              if (lost && events_.lost) events_.lost(why);
          },
          [this](const std::string& why) {
              std::lock_guard lock(mutex_);
              ended_ = true;
              if (failure_.empty()) failure_ = why;  // the first failure is the cause
              changed_.notify_all();
          },
          [this](const std::vector<std::string>& topics, const std::vector<bool>& refused) {
              std::lock_guard lock(mutex_);
              if (!refused.empty() && refused[0]) {
                  if (failure_.empty()) {
                      failure_ = client_.broker() + " refused the subscription to " + topics[0];
                  }
              } else {
                  subscribed_ = true;
              }
              changed_.notify_all();
          },
          [this](const std::string& topic, const std::string& payload) {
              if (events_.message) events_.message(topic, payload);
          }}) {}

MqttSession::~MqttSession() {
    close();
}

bool MqttSession::open(const Options& o, std::string& error) {
    close();
    {
        std::lock_guard lock(mutex_);
        connected_ = subscribed_ = opened_ = ended_ = false;
        failure_.clear();
    }
    MqttClient::Options c = o;
    c.reconnect = false;  // one connection per open()
    client_.subscribe({o.topic});
    if (!client_.start(c, nullptr, error)) return false;

    std::unique_lock lock(mutex_);
    const bool settled =
        changed_.wait_for(lock, std::chrono::milliseconds(o.subscribeTimeoutMs),
                          [this] { return subscribed_ || ended_ || !failure_.empty(); });
    if (subscribed_ && !ended_ && failure_.empty()) {
        opened_ = true;  // under the lock: an end after this point is reported as lost
        return true;
    }
    if (!failure_.empty()) {
        error = failure_;
    } else if (!settled && !connected_) {
        error = "cannot connect to " + client_.broker() + ": no answer within " +
                std::to_string(o.subscribeTimeoutMs) + " ms";
    } else if (!settled) {
        error = client_.broker() + " did not acknowledge the subscription to " + o.topic +
                " within " + std::to_string(o.subscribeTimeoutMs) + " ms";
    } else {
        error = "the connection to " + client_.broker() +
                " ended before the subscription was acknowledged";
    }
    lock.unlock();
    close();
    return false;
}

void MqttSession::close() {
    client_.stop();
}
