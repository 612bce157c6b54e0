// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "device_state.h"

// "cmd -> result 1" for the log: the command and the outcome, never the reply's values.
std::string describe(const std::string& cmd, const std::string& reply);

// What every simulated device shares.
struct DeviceConfig {
    int accessPoints = 3;
    int64_t maxFirmware = 64LL * 1024 * 1024;
};

// One simulated print server: its state and how it answers a command. handle() and
// handleCommand() may run on different threads (TCP loop, MQTT client) at once.
class SimDevice {
  public:
    enum class Transport { Tcp, Mqtt };

    // A firmware file the device agreed to take.
    struct FirmwareOffer {
        std::string filename;
        uint32_t size = 0;
        uint32_t crc = 0;  // byte sum modulo 2^32
    };

    struct Outcome {
        std::string cmd;    // for the log
        std::string reply;  // bare JSON
        enum class Next { Done, ReceiveFirmware, Reboot, Move } next = Next::Done;
        FirmwareOffer firmware;
        std::string moveTo;  // Move: the device's new address
    };

    using ChangeListener = std::function<void(int index, const DeviceState& state)>;
    using RebootRequester = std::function<void(int index)>;
    using MoveRequester = std::function<void(int index, const std::string& address)>;

    SimDevice(int index, std::string address, DeviceState state, const DeviceConfig& config);

    Outcome handle(const std::string& json, Transport transport);
    // Bare JSON in, bare reply JSON out (the MQTT side). Empty while the device reboots.
    std::string handleCommand(const std::string& json);
    // Reply to a completed transfer; a matching sum installs the firmware.
    std::string finishFirmware(const FirmwareOffer& offer, uint32_t sum);

    // The framed discovery datagram, with the eth0 MAC or without.
    std::string announcement(bool withMac = true) const;
    DeviceState state() const;
    int index() const { return index_; }
    // The address it listens and announces on; it moves when eth0 gets another fixed
    // loopback address.
    std::string address() const;
    void setAddress(const std::string& address);

    // Called after every change of the state (to persist it), outside the device's lock.
    void setChangeListener(ChangeListener listener) { onChange_ = std::move(listener); }
    // Called when a reboot is asked for over MQTT; the TCP side handles its own.
    void setRebootRequester(RebootRequester requester) { onReboot_ = std::move(requester); }
    // Called when eth0 is moved to another address, over MQTT or TCP.
    void setMoveRequester(MoveRequester requester) { onMove_ = std::move(requester); }
    // Asks for the move to `address` (the requester moves the device's listener).
    void requestMove(const std::string& address) {
        if (onMove_) onMove_(index_, address);
    }

    // Reboot: down from setDown(true) until setDown(false); the run time restarts then.
    void setDown(bool down);
    bool isDown() const { return down_; }

  private:
    std::string runtime() const;
    Outcome firmwareOffer(const class QJsonObject& command, Transport transport);

    const int index_;
    mutable std::mutex addressMutex_;
    std::string address_;
    const DeviceConfig config_;
    mutable std::mutex mutex_;
    DeviceState state_;
    std::atomic<bool> down_{false};
    std::atomic<int64_t> bootMs_;
    ChangeListener onChange_;
    RebootRequester onReboot_;
    MoveRequester onMove_;
};
