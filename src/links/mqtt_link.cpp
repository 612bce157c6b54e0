#include "links/mqtt_link.h"

#include <fcntl.h>
#include <mosquitto.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include "common/code_page.h"
#include "common/settings.h"
#include "protocol/packet.h"

namespace {

// libmosquitto's callbacks, forwarded to the link that owns the client.
void onConnect(mosquitto*, void* obj, int rc) {
    auto* link = static_cast<MqttLink*>(obj);
    if (rc == 0) {
        link->mqtt_clientConnectedStatusChanged(true, {});
    } else {
        link->mqtt_clientConnectedStatusChanged(false, mosquitto_connack_string(rc));
    }
}

void onDisconnect(mosquitto*, void* obj, int rc) {
    // rc 0: we asked for it. Otherwise the socket failed (errno still tells how).
    const std::string why = rc == 0 ? std::string() : mosquitto_strerror(rc);
    static_cast<MqttLink*>(obj)->mqtt_clientConnectedStatusChanged(false, why);
}

void onMessage(mosquitto*, void* obj, const mosquitto_message* msg) {
    const std::string payload(static_cast<const char*>(msg->payload),
                              msg->payloadlen > 0 ? static_cast<size_t>(msg->payloadlen) : 0);
    static_cast<MqttLink*>(obj)->mqtt_clientPublishReceived(static_cast<uint16_t>(msg->mid),
                                                            msg->topic ? msg->topic : "", payload);
}

void onSubscribe(mosquitto*, void* obj, int mid, int qosCount, const int* grantedQos) {
    const std::vector<int> granted(grantedQos, grantedQos + std::max(qosCount, 0));
    static_cast<MqttLink*>(obj)->mqtt_clientSubscriptionAcknowledged(static_cast<uint16_t>(mid),
                                                                     granted);
}

void onLog(mosquitto*, void* obj, int level, const char* text) {
    if (level == MOSQ_LOG_ERR && text) static_cast<MqttLink*>(obj)->mqtt_clientError(text);
}

// The request goes out as UTF-8, whatever code page the command text was written in.
std::string requestPayload(const uint8_t* wbuf, int32_t wlen, const std::string& codePageName) {
    const std::string text(reinterpret_cast<const char*>(wbuf), wlen > 0 ? wlen : 0);
    CodePage codePage;
    CodePage::byName(codePageName, codePage);
    return codePage.toUtf8(text);  // UTF-8 as it stands, even if not valid UTF-8
}

}  // namespace

MqttLink::~MqttLink() {
    disconnect();
}

void MqttLink::setConfig(const Config& config) {
    std::lock_guard lock(mutex_);
    config_ = config;
}

MqttLink::Config MqttLink::config() const {
    std::lock_guard lock(mutex_);
    return config_;
}

std::string MqttLink::LastError() const {
    std::lock_guard lock(mutex_);
    return error_;
}

void MqttLink::fail(const std::string& what) {
    std::lock_guard lock(mutex_);
    if (error_.empty()) error_ = what;  // the first failure is the cause
}

bool MqttLink::OpenMQTT() {
    disconnect();
    mqttLibraryInit();
    const Config c = config();
    peer_ = c.host + ":" + std::to_string(c.port);
    requestTopic_ = c.deviceNo;
    replyTopic_ = c.deviceNo + "@return";
    {
        std::lock_guard lock(mutex_);
        error_.clear();
        connected_ = ended_ = closing_ = mqtt_sub_ = false;
        failure_.clear();
    }
    if (c.deviceNo.empty()) {
        fail("no MQTT device number is set");
        return false;
    }
    // The device number is typed by the operator and becomes topics: no wildcards, no
    // bytes that are not UTF-8, so that it cannot widen the subscription.
    if (c.deviceNo.find('\0') != std::string::npos ||
        mosquitto_validate_utf8(c.deviceNo.data(), static_cast<int>(c.deviceNo.size())) !=
            MOSQ_ERR_SUCCESS ||
        mosquitto_pub_topic_check(c.deviceNo.c_str()) != MOSQ_ERR_SUCCESS) {
        fail("the device number \"" + c.deviceNo + "\" cannot be used as an MQTT topic");
        return false;
    }
    if (c.host.empty()) {
        fail("no MQTT broker is set");
        return false;
    }
    const std::string where = "the MQTT broker at " + peer_;

    const std::string clientId = c.deviceNo + "@mqtt";
    mosq_ = mosquitto_new(clientId.c_str(), true, this);
    if (!mosq_) {
        fail("cannot create an MQTT client: " + std::string(std::strerror(errno)));
        return false;
    }
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(mosq_, onConnect);
    mosquitto_disconnect_callback_set(mosq_, onDisconnect);
    mosquitto_message_callback_set(mosq_, onMessage);
    mosquitto_subscribe_callback_set(mosq_, onSubscribe);
    mosquitto_log_callback_set(mosq_, onLog);
    int rc = mosquitto_username_pw_set(mosq_, c.user.empty() ? nullptr : c.user.c_str(),
                                       c.user.empty() ? nullptr : c.password.c_str());
    if (rc == MOSQ_ERR_SUCCESS && c.tls) {
        rc = mosquitto_tls_set(mosq_, c.caFile.empty() ? nullptr : c.caFile.c_str(),
                               c.caFile.empty() ? "/etc/ssl/certs" : nullptr, nullptr, nullptr,
                               nullptr);
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        fail("cannot set up the connection to " + where + ": " + mosquitto_strerror(rc));
        disconnect();
        return false;
    }

    rc = mosquitto_connect_async(mosq_, c.host.c_str(), c.port, c.keepAliveS);
    if (rc != MOSQ_ERR_SUCCESS) {
        const int err = errno;
        std::string logged;  // what the client logged on the way says more (TLS)
        {
            std::lock_guard lock(mutex_);
            logged = failure_;
        }
        fail(!logged.empty()
                 ? logged
                 : "cannot connect to " + where + ": " +
                       (rc == MOSQ_ERR_ERRNO ? std::strerror(err) : mosquitto_strerror(rc)));
        disconnect();
        return false;
    }
    // Our own handle on the socket, so that a connect still pending at the end can be cut
    // short without touching a descriptor the network thread may have closed.
    abortFd_ = fcntl(mosquitto_socket(mosq_), F_DUPFD_CLOEXEC, 0);
    rc = mosquitto_loop_start(mosq_);
    if (rc != MOSQ_ERR_SUCCESS) {
        fail("cannot start the MQTT client: " + std::string(mosquitto_strerror(rc)));
        disconnect();
        return false;
    }
    threadRunning_ = true;

    std::unique_lock lock(mutex_);
    const bool settled =
        changed_.wait_for(lock, std::chrono::milliseconds(c.subscribeTimeoutMs),
                          [this] { return mqtt_sub_ || ended_ || !failure_.empty(); });
    if (mqtt_sub_ && !ended_ && failure_.empty()) return true;
    std::string why;
    if (!failure_.empty()) {
        why = failure_;
    } else if (!settled && !connected_) {
        why = "cannot connect to " + where + ": no answer within " +
              std::to_string(c.subscribeTimeoutMs) + " ms";
    } else if (!settled) {
        why = where + " did not acknowledge the subscription to " + replyTopic_ + " within " +
              std::to_string(c.subscribeTimeoutMs) + " ms";
    } else {
        why = "the connection to " + where + " ended before the subscription was acknowledged";
    }
    lock.unlock();
    fail(why);
    disconnect();  // a failed attempt leaves nothing behind: no socket, no retrying thread
    return false;
}

bool MqttLink::WriteMQTT(const uint8_t* wbuf, int32_t wlen) {
    {
        std::lock_guard lock(mutex_);
        mqttmsg_.clear();
    }
    if (!mosq_) {
        fail("not connected to an MQTT broker");
        return false;
    }
    std::string codePageName;
    {
        std::lock_guard lock(mutex_);
        codePageName = config_.codePage;
    }
    const std::string payload = requestPayload(wbuf, wlen, codePageName);
    const int rc = mosquitto_publish(mosq_, nullptr, requestTopic_.c_str(),
                                     static_cast<int>(payload.size()), payload.data(), 0, false);
    if (rc != MOSQ_ERR_SUCCESS) {
        fail("cannot publish to " + requestTopic_ + " at the MQTT broker at " + peer_ + ": " +
             mosquitto_strerror(rc));
        return false;
    }
    return true;
}

bool MqttLink::ReadMQTT(uint8_t* buf, uint32_t& len) {
    len = 0;
    if (!mosq_) {
        fail("not connected to an MQTT broker");
        return true;
    }
    const Config c = config();
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(c.readTimeoutMs),
                      [this] { return !mqttmsg_.empty() || ended_; });
    if (!mqttmsg_.empty()) {
        // Longer replies are cut: the buffer holds kPacketBufferSize bytes.
        const size_t n = std::min(mqttmsg_.size(), static_cast<size_t>(kPacketBufferSize));
        std::memcpy(buf, mqttmsg_.data(), n);
        len = static_cast<uint32_t>(n);
        return true;
    }
    const std::string why = ended_ ? "the connection to the MQTT broker at " + peer_ + " was lost" +
                                         (failure_.empty() ? std::string() : ": " + failure_)
                                   : "no reply from device " + c.deviceNo + " within " +
                                         std::to_string(c.readTimeoutMs) + " ms";
    lock.unlock();
    fail(why);
    return true;
}

bool MqttLink::CloseMQTT() {
    disconnect();
    return true;
}

void MqttLink::disconnect() {
    if (!mosq_) return;
    if (threadRunning_) {
        bool pending = false;
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
            pending = !connected_ && !ended_;
        }
        mosquitto_disconnect(mosq_);
        // A TCP connect that never completes would keep the network thread busy until the
        // kernel gives up (minutes); cutting the socket ends it now.
        if (pending && abortFd_ >= 0) shutdown(abortFd_, SHUT_RDWR);
        mosquitto_loop_stop(mosq_, false);
        threadRunning_ = false;
    }
    if (abortFd_ >= 0) {
        close(abortFd_);
        abortFd_ = -1;
    }
    mosquitto_destroy(mosq_);
    mosq_ = nullptr;
}

void MqttLink::mqtt_clientConnectedStatusChanged(bool connected, const std::string& status) {
    if (connected) {
        {
            std::lock_guard lock(mutex_);
            if (closing_) return;
            connected_ = true;
        }
        const int rc = mosquitto_subscribe(mosq_, nullptr, replyTopic_.c_str(), 0);
        if (rc != MOSQ_ERR_SUCCESS) {
            std::lock_guard lock(mutex_);
            failure_ = "cannot subscribe to " + replyTopic_ + ": " + mosquitto_strerror(rc);
            changed_.notify_all();
        }
        return;
    }
    {
        std::lock_guard lock(mutex_);
        if (failure_.empty() && !closing_) {
            if (!connected_) {
                failure_ = "cannot connect to the MQTT broker at " + peer_ + ": " +
                           (status.empty() ? "the connection was closed" : status);
            } else {
                failure_ = status.empty() ? "the broker closed the connection" : status;
            }
        }
        ended_ = true;
        changed_.notify_all();
    }
    // One connection per command: keep the network thread from reconnecting on its own.
    mosquitto_disconnect(mosq_);
}

void MqttLink::mqtt_clientError(const std::string& text) {
    // Some failures (a TLS handshake refused) end the network thread without any other
    // event; their log line is then the only word of it.
    std::lock_guard lock(mutex_);
    if (connected_ || closing_ || !failure_.empty()) return;
    failure_ = "cannot connect to the MQTT broker at " + peer_ + ": " + text;
    changed_.notify_all();
}

void MqttLink::mqtt_clientPublishReceived(uint16_t, const std::string&,
                                          const std::string& payload) {
    // Any message is the reply; a later one replaces an earlier one not yet taken.
    std::lock_guard lock(mutex_);
    mqttmsg_ = payload;
    changed_.notify_all();
}

void MqttLink::mqtt_clientSubscriptionAcknowledged(uint16_t, const std::vector<int>& grantedQos) {
    std::lock_guard lock(mutex_);
    // 0x80 is the broker's refusal; replies would never arrive.
    const bool refused =
        std::any_of(grantedQos.begin(), grantedQos.end(), [](int qos) { return qos == 0x80; });
    if (refused) {
        if (failure_.empty()) {
            failure_ =
                "the MQTT broker at " + peer_ + " refused the subscription to " + replyTopic_;
        }
    } else {
        mqtt_sub_ = true;
    }
    changed_.notify_all();
}

void mqttLibraryInit() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

MqttLink::Config mqttConfigFromSettings(const Settings& settings, const std::string& deviceNo) {
    MqttLink::Config c;
    c.host = settings.mqttHost.toStdString();
    c.port = settings.mqttPort;
    c.user = settings.mqttUser.toStdString();
    c.password = settings.mqttPassword.toStdString();
    c.deviceNo = deviceNo;
    c.tls = settings.mqttTls;
    c.caFile = settings.mqttCaFile.toStdString();
    c.codePage = settings.codepage.toStdString();
    return c;
}
