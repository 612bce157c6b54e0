#pragma once

#include <cstdint>
#include <string>

// USB link to a print server on a cable. (Placeholder until the USB link lands: it
// reports that no device is present.)
class UsbLink {
public:
    bool OpenUsb();
    bool WriteUSB(const uint8_t* wbuf, int32_t wlen);
    bool ReadUSB(uint8_t* buf, uint32_t& len);
    bool CloseUSB();
    std::string LastError() const { return error_; }
    void setReadTimeoutMs(int ms) { readTimeoutMs_ = ms; }

private:
    int readTimeoutMs_ = 5000;
    std::string error_;
};
