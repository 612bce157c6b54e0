#include "links/link_set.h"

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
