#include "links/mqtt_link.h"

bool MqttLink::OpenMQTT() {
    error_ = "the MQTT link is not available in this build";
    return false;
}
bool MqttLink::WriteMQTT(const uint8_t*, int32_t) { return false; }
bool MqttLink::ReadMQTT(uint8_t*, uint32_t& len) {
    len = 0;
    return false;
}
bool MqttLink::CloseMQTT() { return true; }
