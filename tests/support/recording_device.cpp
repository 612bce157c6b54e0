// SPDX-License-Identifier: Apache-2.0
#include "support/recording_device.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>

#include "protocol/packet.h"
#include "support/wire_bytes.h"

// The peer's handler hands every accepted connection to serve.
RecordingDevice::RecordingDevice()
    : peer_(std::make_unique<TcpPeer>([this](TcpPeer::Conn& conn) { serve(conn); })) {}

// release wakes any serve waiting on a hold first. This lets the peer's thread finish that
// connection before peer_.reset joins it.
RecordingDevice::~RecordingDevice() {
    release();
    peer_.reset();
}

void RecordingDevice::setReply(const std::string& cmd, const std::string& json) {
    std::lock_guard<std::mutex> lock(mutex_);
    replies_[cmd] = json;
}

void RecordingDevice::hold() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = true;
}

void RecordingDevice::release() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = false;
    }
    released_.notify_all();
}

std::vector<std::string> RecordingDevice::commands() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
}

size_t RecordingDevice::count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_.size();
}

// A short head ends the connection unrecorded. The packet counts as intact only if its start is
// kCommandStart, its text is as long as the head says and its CRC matches. cmd is looked up even
// for a bad packet, and a missing cmd gives an empty name.
void RecordingDevice::serve(TcpPeer::Conn& conn) {
    const std::string head = conn.read(kHeadSize);
    if (head.size() != static_cast<size_t>(kHeadSize)) return;
    const THead h = read_head(head.data());
    const std::string json = conn.read(h.size);
    const bool intact = h.start == kCommandStart && json.size() == h.size &&
                        static_cast<uint32_t>(get_crc(json.data(), h.size)) == h.crc;
    const QJsonObject command = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
    const std::string cmd = command.value(QStringLiteral("cmd")).toString().toStdString();
    std::string reply = R"({"result":"1"})";
    {
        std::unique_lock<std::mutex> lock(mutex_);
        commands_.push_back(intact ? json : std::string("<bad packet>"));
        if (const auto it = replies_.find(cmd); it != replies_.end()) reply = it->second;
        // The command is recorded before the wait, so count() grows while answers are held. The
        // wait ends on release or after 10 s, whichever comes first.
        released_.wait_for(lock, std::chrono::seconds(10), [this] { return !held_; });
    }
    // A reply set to an empty string sends nothing before the connection closes.
    if (!reply.empty()) conn.send(wire_packet(kCommandStart, reply));
    conn.close();
}
