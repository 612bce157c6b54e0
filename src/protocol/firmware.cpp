#include <chrono>
#include <cstring>
#include <thread>

#include "protocol/command_text.h"
#include "protocol/compacket.h"
#include "protocol/exchange.h"

namespace {

constexpr int kChunkSize = 4096;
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

bool set_update(int32_t way, std::string& ret, const std::string& filename, int32_t filesize,
                int32_t crc) {
    auto lock = exchange::lock_buffers();
    const int32_t size = exchange::prepare_command(CommandText()
                                                       .add("cmd", "set_update")
                                                       .add("filename", filename)
                                                       .add("filesize", filesize)
                                                       .add("crc", crc)
                                                       .str());
    if (size < 0) return false;
    Links& l = exchange::active_links();
    uint32_t rlen = 0;
    if (way == 0) {
        exchange::usb_round_trip(l, size, rlen);
    } else {
        if (!exchange::open_net(l)) return false;
        l.WriteNet(SendPacketBuffer, size);
        l.ReadNet(RecvPacketBuffer, rlen);
        // The connection stays open: the file data follows on it.
    }
    if (rlen == 0) exchange::set_status(CommandStatus::Ok, l.LastError());
    exchange::append_reply(ret);
    return true;
}

bool update_sendfile(int32_t way, std::string& ret, std::istream& ms, const ProgressFn& progress) {
    auto lock = exchange::lock_buffers();
    exchange::set_status(CommandStatus::Ok);
    std::memset(RecvPacketBuffer, 0, sizeof RecvPacketBuffer);
    Links& l = exchange::active_links();
    const bool usb = way == 0;

    if (usb) {
        l.OpenUsb();
    } else if (!l.NetConnected() && !exchange::open_net(l)) {
        return false;
    }

    const int64_t total = remaining_size(ms);
    int64_t sent = 0;
    if (!usb) l.NetBulk(true);
    uint8_t buf[kChunkSize];
    while (sent < total) {
        ms.read(reinterpret_cast<char*>(buf), kChunkSize);
        const auto got = static_cast<int32_t>(ms.gcount());
        if (got <= 0) break;
        const bool written = usb ? l.WriteUSB(buf, got) : l.WriteNet(buf, got);
        if (!written && !usb) {
            // A broken connection cannot take the rest; say so instead of reporting success.
            exchange::set_status(CommandStatus::LinkFailed, l.LastError());
            l.CloseNet();
            return false;
        }
        sent += got;
        if (progress) progress(sent, total);
    }
    if (!usb && !l.NetBulk(false)) {
        exchange::set_status(CommandStatus::LinkFailed, l.LastError());
        l.CloseNet();
        return false;
    }

    uint32_t rlen = 0;
    if (usb) {
        l.ReadUSB(RecvPacketBuffer, rlen);
        l.CloseUSB();
    } else {
        std::this_thread::sleep_for(kPauseBeforeFinalRead);
        l.ReadNet(RecvPacketBuffer, rlen);
        l.CloseNet();
    }
    if (rlen == 0) exchange::set_status(CommandStatus::Ok, l.LastError());
    exchange::append_reply(ret);
    return true;
}
