#pragma once

#include <cstdint>
#include <string>

// MQTT link through a broker. (Placeholder until the MQTT link lands: it reports that
// the broker cannot be reached.)
class MqttLink {
public:
    struct Config {
        std::string host = "localhost";
        int port = 61613;
        std::string user = "user";
        std::string password;
        std::string deviceNo;  // topic base
        bool tls = false;
        std::string caFile;
        int subscribeTimeoutMs = 10000;
        int readTimeoutMs = 5000;
    };

    void setConfig(const Config& config) { config_ = config; }
    Config config() const { return config_; }

    bool OpenMQTT();
    bool WriteMQTT(const uint8_t* wbuf, int32_t wlen);
    bool ReadMQTT(uint8_t* buf, uint32_t& len);
    bool CloseMQTT();
    std::string LastError() const { return error_; }

private:
    Config config_;
    std::string error_;
};
