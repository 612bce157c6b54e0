// SPDX-License-Identifier: Apache-2.0
#include "sim/mqtt_responder.h"

#include <exception>

MqttResponder::MqttResponder(std::string host, int port, std::string user, std::string password,
                             std::string deviceNo, Handler handler)
    : replyTopic_(deviceNo + "@return"),
      handler_(std::move(handler)),
      // No reconnecting on a lost broker: the responder just ends, as the session does.
      session_(MqttSession::Events{
          [this](const std::string&, const std::string& payload) { received(payload); }, {}}) {
    options_.host = std::move(host);
    options_.port = port;
    options_.user = std::move(user);
    options_.password = std::move(password);
    options_.clientId = deviceNo + "@device";
    options_.topic = std::move(deviceNo);
}

MqttResponder::~MqttResponder() {
    stop();
}

bool MqttResponder::start(std::string& error) {
    if (session_.isOpen()) return true;
    const std::string& deviceNo = options_.topic;
    if (deviceNo.empty()) {
        error = "no device number is set";
        return false;
    }
    // Topic D must name one device: a wildcard would take every device's commands.
    if (!MqttSession::topicUsable(deviceNo)) {
        error = "the device number \"" + deviceNo + "\" cannot be used as an MQTT topic";
        return false;
    }
    return session_.open(options_, error);
}

void MqttResponder::stop() {
    session_.close();
}

void MqttResponder::received(const std::string& json) {
    std::string answer;
    try {
        answer = handler_(json);
    } catch (const std::exception&) {
        return;  // a failing handler answers nothing, like a device that drops a command
    }
    std::string error;
    if (!answer.empty()) session_.publish(replyTopic_, answer, error);
}
