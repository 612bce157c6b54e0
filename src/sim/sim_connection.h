// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "command_reader.h"
#include "fault_plan.h"
#include "sim_device.h"

// How long a connection waits, and how it misbehaves.
struct ConnectionRules {
    int64_t idleMs = 5000;   // bound on a command, a transfer or a reply the client leaves
    int64_t holdMs = 30000;  // how long a silent device keeps a connection
    FaultMode fault = FaultMode::None;
    FaultTiming timing;
};

// One TCP connection of a simulated device, apart from its socket: it takes one command
// (and the firmware bytes that may follow it), answers through the fault plan, and says
// what its socket should do next. The event loop feeds it what happened (bytes in, bytes
// out, a deadline passed) with the time, then acts on phase(), output() and deadline().
// Times are milliseconds on the loop's steady clock.
class SimConnection {
  public:
    enum class Phase {
        Command,   // reading the command; the whole of it must come within idleMs
        Firmware,  // counting firmware bytes
        Waiting,   // a reply piece is due at deadline()
        Writing,   // output() is to be sent
        Draining,  // the reply is out: write side shut, waiting for the client to close
        Holding,   // silent on purpose until deadline()
        Closed,    // to be closed now (and the device rebooted, when rebootsDevice())
    };

    SimConnection(SimDevice& device, const ConnectionRules& rules, int64_t nowMs);

    // Bytes from the client; n == 0: the client closed its side.
    void received(const char* data, size_t n, int64_t nowMs);
    // The first `n` bytes of output() went out.
    void sent(size_t n, int64_t nowMs);
    // deadline() has passed.
    void expired(int64_t nowMs);

    Phase phase() const { return phase_; }
    // What to send now; empty unless Writing.
    std::string_view output() const;
    // Whether bytes from the client are wanted (the rest of the time they wait unread).
    bool wantsRead() const;
    int64_t deadline() const { return deadline_; }
    // Closed because the command was a reboot.
    bool rebootsDevice() const { return reboot_; }

  private:
    void onCommand(int64_t nowMs);
    void feedFirmware(const char* data, size_t n, int64_t nowMs);
    void respond(const std::string& reply, AfterReply after, int64_t nowMs);
    void nextPiece(int64_t nowMs);
    void afterReply(int64_t nowMs);
    void log(const std::string& what) const;

    struct Piece {
        std::string bytes;
        int64_t at = 0;
    };

    SimDevice& device_;
    const ConnectionRules rules_;
    Phase phase_ = Phase::Command;
    int64_t deadline_;
    bool reboot_ = false;

    CommandReader reader_;
    std::string leftover_;  // bytes that came after the command in the same receive
    SimDevice::FirmwareOffer offer_;
    FirmwareReceiver firmware_;

    std::deque<Piece> pieces_;
    AfterReply after_ = AfterReply::Finish;
    std::string out_;
    size_t outPos_ = 0;
};
