#include "links/link_set.h"

#include "common/settings.h"

void LinkSet::applySettings(const Settings& settings, const std::string& device) {
    NetLink::Config c;
    c.host = device;
    c.port = settings.port;
    c.connectTimeoutMs = settings.connectTimeoutMs;
    c.readTimeoutMs = settings.readTimeoutMs;
    net.setConfig(c);
    usb.setReadTimeoutMs(settings.readTimeoutMs);
    mqtt.setConfig(mqttConfigFromSettings(settings, device));
}

bool LinkSet::OpenUsb() {
    last_ = Way::Usb;
    usbOpenFailed_ = !usb.OpenUsb();
    return !usbOpenFailed_;
}

bool LinkSet::OpenNet() {
    last_ = Way::Net;
    return net.OpenNet();
}

bool LinkSet::OpenMQTT() {
    last_ = Way::Mqtt;
    return mqtt.OpenMQTT();
}

std::string LinkSet::LastError() {
    switch (last_) {
        case Way::Usb:
            return usb.LastError();
        case Way::Net:
            return net.LastError();
        case Way::Mqtt:
            return mqtt.LastError();
        case Way::None:
            break;
    }
    return {};
}
