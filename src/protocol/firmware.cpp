// SPDX-License-Identifier: Apache-2.0
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "protocol/command_text.h"
#include "protocol/device_session.h"

namespace {

constexpr int kChunkSize = 4096;
constexpr int kChunksPerBlock = 256;
// The device needs a moment after the last chunk before it answers.
constexpr auto kPauseBeforeFinalRead = std::chrono::milliseconds(100);

int64_t remaining_size(std::istream& ms) {
    const auto here = ms.tellg();
    if (here < 0) return 0;
    ms.seekg(0, std::ios::end);
    const auto end = ms.tellg();
    ms.seekg(here);
    return static_cast<int64_t>(end - here);
}

}  // namespace

int32_t stream_crc(std::istream& ms) {
    const auto here = ms.tellg();
    uint32_t sum = 0;
    char buf[65536];
    while (ms.read(buf, sizeof buf) || ms.gcount() > 0) {
        sum += static_cast<uint32_t>(get_crc(buf, static_cast<int32_t>(ms.gcount())));
    }
    ms.clear();
    ms.seekg(here);
    return static_cast<int32_t>(sum);
}

bool DeviceSession::refuse_mqtt_firmware(int32_t way) {
    if (way == 0 || way == 1) return false;
    set_status(CommandStatus::BadArgument,
               "firmware travels over USB or the network only, not through the broker");
    return true;
}

bool DeviceSession::set_update(int32_t way, std::string& ret, const std::string& filename,
                               int32_t filesize, int32_t crc) {
    const int32_t size = prepare_command(CommandText()
                                             .add("cmd", "set_update")
                                             .add("filename", filename)
                                             .add("filesize", filesize)
                                             .add("crc", crc)
                                             .str());
    if (size < 0 || refuse_mqtt_firmware(way)) return false;
    uint32_t rlen = 0;
    bool readOk = true;
    if (way == 0) {
        readOk = usb_round_trip(size, rlen);
    } else {
        if (!open_net()) return false;
        links_.WriteNet(SendPacketBuffer, size);
        readOk = links_.ReadNet(RecvPacketBuffer, rlen);
        // The connection stays open: the file data follows on it.
    }
    note_read(rlen, readOk);
    append_reply(ret);
    return true;
}

bool DeviceSession::update_sendfile(int32_t way, std::string& ret, std::istream& ms,
                                    const ProgressFn& progress) {
    begin();
    bytesSent_ = 0;
    sentSum_ = 0;
    std::memset(RecvPacketBuffer, 0, sizeof RecvPacketBuffer);
    if (refuse_mqtt_firmware(way)) return false;
    const bool usb = way == 0;

    if (usb) {
        links_.OpenUsb();
    } else if (!links_.NetConnected() && !open_net()) {
        return false;
    }
    // A broken link cannot take the rest of the file: say so at once instead of waiting
    // out every remaining chunk or reporting success.
    const auto failed = [&] {
        set_status(CommandStatus::LinkFailed, links_.LastError());
        if (usb)
            links_.CloseUSB();
        else
            links_.CloseNet();  // also drops whatever bulk data the link still held
        return false;
    };

    const int64_t total = remaining_size(ms);
    // The file is read a block at a time and written in 4096-byte chunks from it; over the
    // network the link may send a block's chunks as one piece.
    std::vector<uint8_t> block(static_cast<size_t>(kChunkSize) * kChunksPerBlock);
    while (bytesSent_ < total) {
        ms.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(block.size()));
        const auto got = static_cast<int64_t>(ms.gcount());
        if (got <= 0) break;
        if (!usb) links_.NetBulk(true);
        for (int64_t at = 0; at < got; at += kChunkSize) {
            const auto n = static_cast<int32_t>(std::min<int64_t>(kChunkSize, got - at));
            const uint8_t* chunk = block.data() + at;
            if (!(usb ? links_.WriteUSB(chunk, n) : links_.WriteNet(chunk, n))) return failed();
            sentSum_ += static_cast<uint32_t>(get_crc(chunk, n));
            if (progress) progress(bytesSent_ + at + n, total);
        }
        if (!usb && !links_.NetBulk(false)) return failed();
        bytesSent_ += got;
    }

    uint32_t rlen = 0;
    bool readOk = true;
    if (usb) {
        readOk = links_.ReadUSB(RecvPacketBuffer, rlen);
        links_.CloseUSB();
    } else {
        std::this_thread::sleep_for(kPauseBeforeFinalRead);
        readOk = links_.ReadNet(RecvPacketBuffer, rlen);
        links_.CloseNet();
    }
    note_read(rlen, readOk);
    append_reply(ret);
    return true;
}
