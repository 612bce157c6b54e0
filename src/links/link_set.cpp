// SPDX-License-Identifier: Apache-2.0
#include "links/link_set.h"

#include "common/settings.h"

void LinkSet::applySettings(const Settings& settings, const ConnectionTarget& target) {
    NetLink::Config c;
    c.host = target.address;
    c.port = target.port != 0 ? target.port : settings.port;
    c.connectTimeoutMs = settings.connectTimeoutMs;
    c.readTimeoutMs = settings.readTimeoutMs;
    net.setConfig(c);
    usb.setReadTimeoutMs(settings.readTimeoutMs);
    mqtt.setConfig(mqttConfigFromSettings(settings, target.deviceNo));
}

bool LinkSet::OpenUsb() {
    last_ = Way::Usb;
    anyOpened_ = true;
    usbOpenFailed_ = !usb.OpenUsb();
    return !usbOpenFailed_;
}

bool LinkSet::OpenNet() {
    last_ = Way::Net;
    anyOpened_ = true;
    return net.OpenNet();
}

bool LinkSet::OpenMQTT() {
    last_ = Way::Mqtt;
    anyOpened_ = true;
    return mqtt.OpenMQTT();
}

std::string LinkSet::LastError() {
    if (!anyOpened_) return {};
    switch (last_) {
        case Way::Usb:
            return usb.LastError();
        case Way::Net:
            return net.LastError();
        case Way::Mqtt:
            return mqtt.LastError();
    }
    return {};
}
