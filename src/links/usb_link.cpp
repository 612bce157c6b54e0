#include "links/usb_link.h"

bool UsbLink::OpenUsb() {
    error_ = "the USB link is not available in this build";
    return false;
}
bool UsbLink::WriteUSB(const uint8_t*, int32_t) { return false; }
bool UsbLink::ReadUSB(uint8_t*, uint32_t& len) {
    len = 0;
    return false;
}
bool UsbLink::CloseUSB() { return true; }
