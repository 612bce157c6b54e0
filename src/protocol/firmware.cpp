#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "protocol/command_text.h"
#include "protocol/compacket.h"
#include "protocol/exchange.h"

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

// A broken connection cannot take the rest of the file: say so instead of reporting
// success.
bool transfer_failed(Links& l) {
    exchange::set_status(CommandStatus::LinkFailed, l.LastError());
    l.CloseNet();  // also drops whatever bulk data the link still held
    return false;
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
    // The file is read a block at a time and written in 4096-byte chunks from it; over the
    // network the link may send a block's chunks as one piece.
    std::vector<uint8_t> block(static_cast<size_t>(kChunkSize) * kChunksPerBlock);
    while (sent < total) {
        ms.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(block.size()));
        const auto got = static_cast<int64_t>(ms.gcount());
        if (got <= 0) break;
        if (!usb) l.NetBulk(true);
        for (int64_t at = 0; at < got; at += kChunkSize) {
            const auto n = static_cast<int32_t>(std::min<int64_t>(kChunkSize, got - at));
            const bool written =
                usb ? l.WriteUSB(block.data() + at, n) : l.WriteNet(block.data() + at, n);
            if (!written && !usb) return transfer_failed(l);
            if (progress) progress(sent + at + n, total);
        }
        if (!usb && !l.NetBulk(false)) return transfer_failed(l);
        sent += got;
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
