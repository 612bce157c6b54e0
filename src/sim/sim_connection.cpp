// SPDX-License-Identifier: Apache-2.0
#include "sim_connection.h"

#include <algorithm>

#include "sim_log.h"
#include "sim_replies.h"

// The first deadline bounds the whole command: it must arrive within idleMs of the connection's
// start.
SimConnection::SimConnection(SimDevice& device, const ConnectionRules& rules, int64_t nowMs)
    : device_(device), rules_(rules), deadline_(nowMs + rules.idleMs) {}

// Returns the part of the current piece not yet confirmed by sent().
std::string_view SimConnection::output() const {
    if (phase_ != Phase::Writing) return {};
    return std::string_view(out_).substr(outPos_);
}

// Waiting and Writing return false, so bytes that arrive then stay unread in the socket.
bool SimConnection::wantsRead() const {
    switch (phase_) {
        case Phase::Command:
        case Phase::Firmware:
        case Phase::Draining:
        case Phase::Holding:
            return true;
        default:
            return false;
    }
}

void SimConnection::log(const std::string& what) const {
    sim_log_verbose(device_.address() + " " + what);
}

// A zero-length read closes the connection from any phase; it is logged only when it cuts off a
// started command or a firmware transfer.
void SimConnection::received(const char* data, size_t n, int64_t nowMs) {
    if (phase_ == Phase::Closed) return;
    if (n == 0) {
        if (phase_ == Phase::Command && reader_.started()) {
            log("connection closed before a whole command");
        } else if (phase_ == Phase::Firmware) {
            log("firmware transfer broken off after " + std::to_string(firmware_.received()) +
                " bytes");
        }
        phase_ = Phase::Closed;
        return;
    }
    switch (phase_) {
        case Phase::Command: {
            size_t consumed = 0;
            switch (reader_.feed(data, n, consumed)) {
                case CommandReader::Status::NeedMore:
                    return;
                case CommandReader::Status::Malformed:
                    log("malformed command (" + reader_.error() + ")");
                    // A malformed command gets a failure reply, and the connection then finishes
                    // like any other.
                    respond(result_reply(false, reader_.error()), AfterReply::Finish, nowMs);
                    return;
                case CommandReader::Status::Complete:
                    // Bytes after the command in the same read are kept, e.g. when a client sends
                    // the command and its firmware bytes together; afterReply() replays them once
                    // the Firmware phase begins.
                    leftover_.assign(data + consumed, n - consumed);
                    onCommand(nowMs);
                    return;
            }
            return;
        }
        case Phase::Firmware:
            feedFirmware(data, n, nowMs);
            return;
        default:
            // Draining or holding: whatever else comes is not looked at.
            return;
    }
}

void SimConnection::onCommand(int64_t nowMs) {
    SimDevice::Outcome outcome = device_.handle(reader_.json(), SimDevice::Transport::Tcp);
    log(describe(outcome.cmd, outcome.reply));
    AfterReply after = AfterReply::Finish;
    if (outcome.next == SimDevice::Outcome::Next::ReceiveFirmware) {
        offer_ = outcome.firmware;
        // The receiver is sized to the announced file size, and finishFirmware() later checks its
        // sum against the offered crc.
        firmware_ = FirmwareReceiver(outcome.firmware.size);
        after = AfterReply::ReceiveFirmware;
    } else if (outcome.next == SimDevice::Outcome::Next::Reboot) {
        after = AfterReply::Reboot;
    } else if (outcome.next == SimDevice::Outcome::Next::Move) {
        // The device takes its new address at once; the reply still goes out on this
        // connection, which the old listener has already handed over.
        device_.requestMove(outcome.moveTo);
    }
    respond(outcome.reply, after, nowMs);
}

// Each chunk pushes the deadline out again, so idleMs bounds the gap between chunks, not the whole
// transfer.
void SimConnection::feedFirmware(const char* data, size_t n, int64_t nowMs) {
    firmware_.take(data, n);  // bytes beyond the announced size are not looked at
    if (!firmware_.done()) {
        deadline_ = nowMs + rules_.idleMs;
        return;
    }
    const std::string reply = device_.finishFirmware(offer_, firmware_.sum());
    log(describe("firmware " + std::to_string(firmware_.received()) + " bytes", reply));
    respond(reply, AfterReply::Finish, nowMs);
}

// plan_reply splits the reply into pieces with delays relative to now; these become absolute due
// times, and `after` may be replaced by the fault plan.
void SimConnection::respond(const std::string& reply, AfterReply after, int64_t nowMs) {
    ReplyPlan plan = plan_reply(rules_.fault, rules_.timing, reply, after);
    pieces_.clear();
    for (auto& piece : plan.pieces)
        pieces_.push_back({std::move(piece.bytes), nowMs + piece.delayMs});
    after_ = plan.after;
    nextPiece(nowMs);
}

// With no piece left it moves on to afterReply(). A piece due later puts the connection in Waiting
// until that piece's time. A piece that is due becomes output and gives the client idleMs to take
// it.
void SimConnection::nextPiece(int64_t nowMs) {
    if (pieces_.empty()) {
        afterReply(nowMs);
        return;
    }
    if (pieces_.front().at > nowMs) {
        phase_ = Phase::Waiting;
        deadline_ = pieces_.front().at;
        return;
    }
    out_ = std::move(pieces_.front().bytes);
    pieces_.pop_front();
    outPos_ = 0;
    phase_ = Phase::Writing;
    deadline_ = nowMs + rules_.idleMs;
}

void SimConnection::sent(size_t n, int64_t nowMs) {
    if (phase_ != Phase::Writing) return;
    // Clamped, so a count larger than what is left cannot push outPos_ past the end of the piece.
    outPos_ = std::min(out_.size(), outPos_ + n);
    if (outPos_ < out_.size()) return;
    out_.clear();
    outPos_ = 0;
    nextPiece(nowMs);
}

void SimConnection::afterReply(int64_t nowMs) {
    switch (after_) {
        case AfterReply::Finish:
            // The reply is complete: say so, and let the client close first.
            phase_ = Phase::Draining;
            deadline_ = nowMs + rules_.idleMs;
            return;
        case AfterReply::Close:
            phase_ = Phase::Closed;
            return;
        case AfterReply::Hold:
            phase_ = Phase::Holding;
            deadline_ = nowMs + rules_.holdMs;
            return;
        case AfterReply::ReceiveFirmware: {
            phase_ = Phase::Firmware;
            deadline_ = nowMs + rules_.idleMs;
            if (!leftover_.empty()) {
                // Moved into a local and cleared first, because feedFirmware() may finish the
                // transfer and reply before returning.
                const std::string early = std::move(leftover_);
                leftover_.clear();
                feedFirmware(early.data(), early.size(), nowMs);
            }
            return;
        }
        case AfterReply::Reboot:
            phase_ = Phase::Closed;
            // The loop reads rebootsDevice() when it closes the connection.
            reboot_ = true;
            return;
    }
}

// Acts on a passed deadline according to the phase.
void SimConnection::expired(int64_t nowMs) {
    switch (phase_) {
        case Phase::Command:
            log(reader_.started() ? "dropped an incomplete command"
                                  : "dropped a connection that sent nothing");
            phase_ = Phase::Closed;
            return;
        case Phase::Firmware: {
            // Reports the shortfall, e.g. "transfer incomplete: 100 of 4096 bytes", as a normal
            // failure reply.
            const std::string reply =
                result_reply(false, "transfer incomplete: " + std::to_string(firmware_.received()) +
                                        " of " + std::to_string(firmware_.expected()) + " bytes");
            log(describe("firmware", reply));
            respond(reply, AfterReply::Finish, nowMs);
            return;
        }
        case Phase::Waiting:
            // In Waiting, the deadline was the due time of the next piece, which nextPiece() now
            // turns into output.
            nextPiece(nowMs);
            return;
        default:
            // A reply the client does not take, or a connection kept long enough.
            phase_ = Phase::Closed;
            return;
    }
}
