// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <vector>

#include "protocol/links.h"
#include "protocol/packet.h"

// Links that reach no device: every command text a session would send is kept instead,
// and no reply ever comes. For --dry-run, and to learn before a fleet run whether a
// command can be built at all.
class RecordingLinks : public Links {
  public:
    // The command texts, in the order they would have gone out.
    const std::vector<std::string>& texts() const { return texts_; }
    void clear() { texts_.clear(); }

    bool OpenUsb() override { return true; }
    bool WriteUSB(const uint8_t* wbuf, int32_t wlen) override { return keepPacket(wbuf, wlen); }
    bool ReadUSB(uint8_t*, uint32_t& len) override { return len = 0, true; }
    bool CloseUSB() override { return true; }
    bool OpenNet() override { return true; }
    bool WriteNet(const uint8_t* wbuf, int32_t wlen) override { return keepPacket(wbuf, wlen); }
    bool ReadNet(uint8_t*, uint32_t& len) override { return len = 0, true; }
    bool CloseNet() override { return true; }
    bool NetConnected() override { return false; }
    bool OpenMQTT() override { return true; }
    bool WriteMQTT(const uint8_t* wbuf, int32_t wlen) override {
        texts_.emplace_back(reinterpret_cast<const char*>(wbuf), wlen > 0 ? wlen : 0);
        return true;
    }
    bool ReadMQTT(uint8_t*, uint32_t& len) override { return len = 0, true; }
    bool CloseMQTT() override { return true; }
    std::string LastError() override { return {}; }

  private:
    // A framed packet: the text after its header.
    bool keepPacket(const uint8_t* wbuf, int32_t wlen) {
        if (wlen >= kHeadSize) {
            texts_.emplace_back(reinterpret_cast<const char*>(wbuf) + kHeadSize,
                                static_cast<size_t>(wlen - kHeadSize));
        }
        return true;
    }

    std::vector<std::string> texts_;
};
