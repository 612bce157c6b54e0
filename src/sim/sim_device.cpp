// SPDX-License-Identifier: Apache-2.0
#include "sim_device.h"

#include <arpa/inet.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>

#include "protocol/packet.h"
#include "sim_log.h"
#include "sim_replies.h"
#include "sim_settings.h"

namespace {

// The steady clock is monotonic, so the run time is not disturbed by wall-clock changes.
int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The command name logged when there is none to read.
const std::string kUnreadable = "?";

// A fixed eth0 address the device can take on this machine without any set-up: inside
// 127.0.0.0/8. Any other address is kept in the state but not used.
bool usable_fixed_address(const NetConfig& eth0) {
    in_addr a{};
    return eth0.dhcp == 0 && inet_pton(AF_INET, eth0.ip.c_str(), &a) == 1 &&
           (ntohl(a.s_addr) >> 24) == 127;
}

}  // namespace

// Logs the "result" and any "error" only when the reply is an object with a string result, and
// otherwise only the reply's size. The command name is cut to 40 bytes, and control bytes become
// '?', so a log entry stays on one line.
std::string describe(const std::string& cmd, const std::string& reply) {
    // Never the reply's values: they may hold keys and passwords.
    std::string result = "reply " + std::to_string(reply.size()) + " bytes";
    const auto doc = QJsonDocument::fromJson(QByteArray::fromStdString(reply));
    if (doc.isObject() && doc.object().value("result").isString()) {
        result = "result " + doc.object().value("result").toString().toStdString();
        const auto error = doc.object().value("error").toString().toStdString();
        if (!error.empty()) result += " (" + error + ")";
    }
    std::string name = cmd.substr(0, 40);
    for (char& c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    return name + " -> " + result;
}

SimDevice::SimDevice(int index, std::string address, DeviceState state, const DeviceConfig& config)
    : index_(index),
      address_(std::move(address)),
      config_(config),
      state_(std::move(state)),
      bootMs_(now_ms()) {}

// The address has its own mutex, apart from the state's, since listeners read it while commands
// change the state.
std::string SimDevice::address() const {
    std::lock_guard lock(addressMutex_);
    return address_;
}

void SimDevice::setAddress(const std::string& address) {
    std::lock_guard lock(addressMutex_);
    address_ = address;
}

DeviceState SimDevice::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void SimDevice::setDown(bool down) {
    // Coming back up resets the boot time, so runtime() counts from the end of the reboot.
    if (!down) bootMs_ = now_ms();
    down_ = down;
}

std::string SimDevice::runtime() const {
    return runtime_text((now_ms() - bootMs_) / 1000);
}

std::string SimDevice::announcement(bool withMac) const {
    return frame_packet(kAnnounceStart, announcement_json(state(), withMac));
}

// Input that is not a JSON object, or has no string "cmd", gets a failure reply logged as "?". The
// read-only commands answer from a snapshot of the state, reboot and set_update ask the caller to
// act, and anything else is tried as a setting.
SimDevice::Outcome SimDevice::handle(const std::string& json, Transport transport) {
    Outcome out;
    QJsonParseError parseError{};
    const auto doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &parseError);
    if (!doc.isObject()) {
        out.cmd = kUnreadable;
        out.reply = result_reply(false, "not a JSON object");
        return out;
    }
    const QJsonObject command = doc.object();
    const auto cmdValue = command.value("cmd");
    if (!cmdValue.isString()) {
        out.cmd = kUnreadable;
        out.reply = result_reply(false, "missing cmd");
        return out;
    }
    out.cmd = cmdValue.toString().toStdString();
    const std::string& cmd = out.cmd;

    if (cmd == "get_system_info") {
        out.reply = system_info_reply(state(), runtime());
    } else if (cmd == "get_network_info") {
        out.reply = network_info_reply(state());
    } else if (cmd == "get_wlan_ap") {
        out.reply = wlan_ap_reply(config_.accessPoints);
    } else if (cmd == "reboot") {
        out.reply = result_reply(true);
        out.next = Outcome::Next::Reboot;
    } else if (cmd == "set_update") {
        return firmwareOffer(command, transport);
    } else {
        std::string error;
        DeviceState changed;
        SettingResult result;
        {
            std::lock_guard lock(mutex_);
            // The setting is applied to a copy, so a refused or too-long value leaves state_
            // exactly as it was.
            DeviceState s = state_;
            result = apply_setting(cmd, command, s, error);
            if (result == SettingResult::Applied && !device_replies_fit(s)) {
                result = SettingResult::Refused;
                error = "value too long";
            }
            // The committed state is copied while still locked, so the listener gets a consistent
            // snapshot after the lock is released.
            if (result == SettingResult::Applied) state_ = changed = s;
        }
        if (result == SettingResult::NotASetting) {
            out.reply = result_reply(false, "unknown command");
        } else {
            out.reply = result_reply(result == SettingResult::Applied, error);
            if (result == SettingResult::Applied && onChange_) onChange_(index_, changed);
            // A move is requested only for an applied eth0 change to a fixed loopback address that
            // differs from the current one.
            if (result == SettingResult::Applied && cmd == "set_eth0_config" &&
                usable_fixed_address(changed.eth0) && changed.eth0.ip != address()) {
                out.next = Outcome::Next::Move;
                out.moveTo = changed.eth0.ip;
            }
        }
    }
    return out;
}

// The checks run in order (transport, members, zero size, size limit), and the first one that
// fails supplies the error.
SimDevice::Outcome SimDevice::firmwareOffer(const QJsonObject& command, Transport transport) {
    Outcome out;
    out.cmd = "set_update";
    std::string error;
    long long size = 0, crc = 0;
    std::string filename;
    if (transport != Transport::Tcp) {
        error = "firmware is taken over TCP only";
    } else if (!text_member(command, "filename", filename, error) ||
               !int_member(command, "filesize", 0, 2147483647, size, error) ||
               // Signed 32-bit on the wire; an unsigned form is taken as well.
               !int_member(command, "crc", -2147483648LL, 4294967295LL, crc, error)) {
    } else if (size == 0) {
        error = "empty firmware file";
    } else if (size > config_.maxFirmware) {
        error =
            "firmware file too large (at most " + std::to_string(config_.maxFirmware) + " bytes)";
    } else {
        out.reply = result_reply(true);
        out.next = Outcome::Next::ReceiveFirmware;
        out.firmware = {filename, static_cast<uint32_t>(size), static_cast<uint32_t>(crc)};
        return out;
    }
    out.reply = result_reply(false, error);
    return out;
}

// A mismatched sum changes nothing; a match counts the update and sets the software version from
// the count, e.g. the third update gives "1.0.3".
std::string SimDevice::finishFirmware(const FirmwareOffer& offer, uint32_t sum) {
    if (sum != offer.crc) return result_reply(false, "checksum mismatch");
    DeviceState changed;
    {
        std::lock_guard lock(mutex_);
        ++state_.firmwareUpdates;
        state_.software = "1.0." + std::to_string(state_.firmwareUpdates);
        state_.firmwareFile = offer.filename;
        changed = state_;
    }
    if (onChange_) onChange_(index_, changed);
    return result_reply(true);
}

std::string SimDevice::handleCommand(const std::string& json) {
    // While the device is down the reply is empty, and an empty answer publishes nothing on MQTT.
    if (isDown()) return {};
    // Handled as MQTT, so set_update is refused here. A reboot or a move has no connection to act
    // on and goes to the requesters instead.
    Outcome out = handle(json, Transport::Mqtt);
    sim_log_verbose(address() + " mqtt " + describe(out.cmd, out.reply));
    if (out.next == Outcome::Next::Reboot && onReboot_) onReboot_(index_);
    if (out.next == Outcome::Next::Move && onMove_) onMove_(index_, out.moveTo);
    return out.reply;
}
