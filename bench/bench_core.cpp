// SPDX-License-Identifier: Apache-2.0
// Core benchmarks, each against a floor measured in the same run:
//   roundtrip  get_system_info over loopback vs a raw connect/write/read/close client
//   firmware   a 64 MiB transfer (update_sendfile) vs a raw send of the same bytes
//   discovery  announcements from 10,000 senders taken into the device table vs a bare
//              receive loop, block by block as the table grows
//   json       device replies read by the compact fast path and announcements by the name
//              scan vs Qt's reader (and compact writer) on the same texts
// Usage: bench_core [roundtrip|firmware|discovery|json]...   (default: all)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_device.h"
#include "common/compact_json.h"
#include "links/discovery_listener.h"
#include "links/json_name_scan.h"
#include "links/link_set.h"
#include "protocol/device_session.h"
#include "protocol/packet.h"

namespace {

// The floor for one command: connect, write the same 33 bytes, one read, close.
bool rawRoundTrip(int port, const std::string& packet) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a = loopback(port);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (ok) {
        sendAll(fd, packet.data(), packet.size());
        char buf[4096];
        ok = recv(fd, buf, sizeof buf, 0) > 0;
    }
    close(fd);
    return ok;
}

void benchRoundTrip(LinkSet& links) {
    BenchDevice dev;
    pointAt(links, dev);
    DeviceSession session(links);
    const std::string packet = frame_packet(kCommandStart, R"({"cmd":"get_system_info"})");
    constexpr int kBlock = 500;
    constexpr int kRounds = 7;
    std::vector<double> ours, raw, ratio;
    std::string ret;
    for (int round = 0; round < kRounds; ++round) {
        auto t0 = Clock::now();
        for (int i = 0; i < kBlock; ++i) rawRoundTrip(dev.port(), packet);
        const double r = seconds(Clock::now() - t0) / kBlock;
        t0 = Clock::now();
        for (int i = 0; i < kBlock; ++i) {
            ret.clear();
            session.get_system_info(Way::Net, ret);
        }
        const double o = seconds(Clock::now() - t0) / kBlock;
        ours.push_back(o);
        raw.push_back(r);
        ratio.push_back(o / r);
    }
    std::printf(
        "roundtrip: ours %.1f us, raw %.1f us per command; ratio ours/raw %.2f (target <= 1.3)\n",
        median(ours) * 1e6, median(raw) * 1e6, median(ratio));
}

void benchFirmware(LinkSet& links) {
    BenchDevice dev;
    pointAt(links, dev);
    DeviceSession session(links);
    const std::string file(64u << 20, '\x5a');
    constexpr double kPause = 0.100;  // the device's fixed pause before the final read
    std::vector<double> ratio, ours, raw;
    for (int round = 0; round < 9; ++round) {
        const double r = rawTransfer(dev.port(), file);
        std::string ret;
        session.set_update(Way::Net, ret, "fw.bin", static_cast<int32_t>(file.size()), 0);
        std::istringstream ms(file);
        const auto t0 = Clock::now();
        session.update_sendfile(Way::Net, ret, ms);
        const double o = seconds(Clock::now() - t0) - kPause;
        ours.push_back(file.size() / o / 1e6);
        raw.push_back(file.size() / r / 1e6);
        ratio.push_back(r / o);
    }
    std::printf(
        "firmware: ours %.0f MB/s, raw %.0f MB/s (64 MiB, the fixed 100 ms pause before "
        "the final read left out); ratio ours/raw throughput %.2f (target >= 0.9)\n",
        median(ours), median(raw), median(ratio));
}

// Sender sockets, one per loopback address 127.1.x.y.
std::vector<int> makeSenders(int n) {
    std::vector<int> fds;
    for (int i = 0; i < n; ++i) {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        char addr[32];
        std::snprintf(addr, sizeof addr, "127.1.%d.%d", i / 250, i % 250 + 1);
        sockaddr_in a = loopback(0, addr);
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            std::perror("bind sender");
            std::exit(1);
        }
        fds.push_back(fd);
    }
    return fds;
}

void sendBlock(const std::vector<int>& senders, int from, int count, int port, int generation) {
    const sockaddr_in to = loopback(port);
    for (int i = from; i < from + count; ++i) {
        const std::string d =
            frame_packet(kAnnounceStart, R"({"name":"PS-)" + std::to_string(i) + "-" +
                                             std::to_string(generation) + R"(","model":"bench"})");
        sendto(senders[i], d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof to);
    }
}

// The floor: the same batched receive, nothing done with the datagrams.
int bareDrain(int fd) {
    static uint8_t buffers[64][8192];
    mmsghdr msgs[64];
    iovec iovs[64];
    int total = 0;
    while (true) {
        for (int i = 0; i < 64; ++i) {
            iovs[i] = {buffers[i], 8192};
            msgs[i] = {};
            msgs[i].msg_hdr.msg_iov = &iovs[i];
            msgs[i].msg_hdr.msg_iovlen = 1;
        }
        const int got = recvmmsg(fd, msgs, 64, MSG_DONTWAIT, nullptr);
        if (got <= 0) return total;
        total += got;
    }
}

long minorFaults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

// Median time of a first write to a fresh page, over 16 MiB.
double firstTouchMicroseconds() {
    constexpr size_t kBytes = 16u << 20, kPage = 4096;
    char* p = static_cast<char*>(
        mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (p == MAP_FAILED) return 0;
    std::vector<double> us;
    for (size_t at = 0; at < kBytes; at += 64 * kPage) {
        const auto t0 = Clock::now();
        for (size_t i = at; i < at + 64 * kPage; i += kPage) p[i] = 1;
        us.push_back(seconds(Clock::now() - t0) * 1e6 / 64);
    }
    munmap(p, kBytes);
    return median(us);
}

void benchDiscovery() {
    constexpr int kDevices = 10000;
    constexpr int kBlock = 1000;
    const std::vector<int> senders = makeSenders(kDevices);

    DiscoveryListener listener;
    if (!listener.start(0, QStringLiteral("127.0.0.1"))) {
        std::printf("discovery: %s\n", qPrintable(listener.errorString()));
        return;
    }
    const int bare = socket(AF_INET, SOCK_DGRAM, 0);
    const int big = 8 << 20;
    setsockopt(bare, SOL_SOCKET, SO_RCVBUFFORCE, &big, sizeof big);
    sockaddr_in a = loopback(0);
    bind(bare, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(bare, reinterpret_cast<sockaddr*>(&a), &len);
    const int barePort = ntohs(a.sin_port);

    std::printf("discovery: %d senders, blocks of %d datagrams (table size before the block)\n",
                kDevices, kBlock);
    std::vector<double> ratios[3];
    // Pass 0 adds every device; pass 1 repeats the same announcements (the steady state of
    // devices announcing every second); pass 2 renames them all in the full table.
    const char* const kPass[] = {"add", "repeat", "rename"};
    for (int pass = 0; pass < 3; ++pass) {
        const int generation = pass == 2 ? 1 : 0;
        for (int from = 0; from < kDevices; from += kBlock) {
            const size_t before = listener.table().size();
            sendBlock(senders, from, kBlock, barePort, generation);
            auto t0 = Clock::now();
            const int taken = bareDrain(bare);
            const double b = seconds(Clock::now() - t0);
            sendBlock(senders, from, kBlock, listener.port(), generation);
            // One drain() takes at most 512 datagrams (the event loop gets a turn between
            // slices), so the block is taken in as many calls as it needs: timed on one
            // call, ours would be credited with the whole block for half of its work.
            const long faultsBefore = minorFaults();
            t0 = Clock::now();
            for (int got = 0, n = 1; got < taken && n > 0; got += n) n = listener.drain();
            const double o = seconds(Clock::now() - t0);
            const long faults = minorFaults() - faultsBefore;
            ratios[pass].push_back(b / o);
            std::printf(
                "  %-7s table %5zu: ours %8.0f/s  bare %8.0f/s  ratio %.2f  (%ld page faults)%s\n",
                kPass[pass], before, kBlock / o, taken / b, b / o, faults,
                taken == kBlock ? "" : "  (datagrams lost in the floor socket)");
        }
    }
    std::printf(
        "discovery: %zu devices in the table; median ratio ours/bare: add %.2f, repeat "
        "%.2f, rename %.2f (target >= 0.5)\n",
        listener.table().size(), median(ratios[0]), median(ratios[1]), median(ratios[2]));
    // New rows live in memory the process touches for the first time; what a page fault
    // costs here says how much of the add figure is the machine rather than the table.
    std::printf("discovery: a first touch of a 4 KiB page costs %.1f us on this machine\n",
                firstTouchMicroseconds());
    for (int fd : senders) close(fd);
    close(bare);
}

// Nanoseconds a text for `work` over every text, the median of several rounds.
template <class Work>
double nanosPerText(const std::vector<std::string>& texts, Work work) {
    constexpr int kRepeat = 20000;
    std::vector<double> ns;
    for (int round = 0; round < 9; ++round) {
        const auto t0 = Clock::now();
        for (int i = 0; i < kRepeat; ++i) {
            for (const std::string& t : texts) work(t);
        }
        ns.push_back(seconds(Clock::now() - t0) * 1e9 / (kRepeat * texts.size()));
    }
    return median(ns);
}

void benchJson() {
    // Replies as devices send them: the largest common one, a list, a refusal, members out
    // of order, escapes.
    const std::vector<std::string> replies = {
        R"({"4g":{"ip":"","mac":"02:00:00:00:00:03"},"eth0":{"ip":"127.0.0.9","mac":)"
        R"("02:00:00:00:00:01"},"mqtt":{"appid":"","appkey":"","dvsno":"","server_url":""},)"
        R"("name":"PS-1","printmode":0,"reboot":false,"recvtimeout":30,"runtime":"0d 00:00:05",)"
        R"("software":"1.0.3","usb0":{"dev":"","info":"","port":"9100"}})",
        R"({"ap":[{"mac":"0A:1B:2C:3D:4E:00","signal":-40,"ssid":"SimNet-1"},)"
        R"({"mac":"0A:1B:2C:3D:4E:01","signal":-71,"ssid":"Office é"}]})",
        R"({"result":0,"error":"busy"})",
        R"({"result":"1","name":"PS-1","reboot":true,"eth0":{"mac":"x","ip":"127.0.0.1"}})",
    };
    volatile size_t sink = 0;
    const double ours = nanosPerText(replies, [&](const std::string& t) {
        sink = sink + read_plain_json_object(t)->compact.size();
    });
    const double qt = nanosPerText(replies, [&](const std::string& t) {
        const QJsonDocument doc = QJsonDocument::fromJson(
            QByteArray::fromRawData(t.data(), static_cast<qsizetype>(t.size())));
        sink = sink + static_cast<size_t>(doc.toJson(QJsonDocument::Compact).size());
    });
    std::printf(
        "json: compact reply read: ours %.0f ns, Qt's reader and writer %.0f ns a reply;"
        " ratio ours/Qt %.2f\n",
        ours, qt, ours / qt);

    const std::vector<std::string> announcements = {
        R"({"name":"PS-1234-0","model":"bench"})",
        R"({"name":"PS-1"})",
        R"({"model":"x","name":"Družárna 2","n":-0.5e+3,"a":[1,{}],"ok":true})",
    };
    std::string name;
    const double scan = nanosPerText(announcements, [&](const std::string& t) {
        sink = sink + static_cast<size_t>(scan_json_name(t.data(), t.size(), name)) + name.size();
    });
    const double qtName = nanosPerText(announcements, [&](const std::string& t) {
        const QJsonDocument doc = QJsonDocument::fromJson(
            QByteArray::fromRawData(t.data(), static_cast<qsizetype>(t.size())));
        sink = sink + static_cast<size_t>(doc.object().value("name").toString().size());
    });
    std::printf(
        "json: announcement name scan: ours %.0f ns, Qt's reader %.0f ns an announcement;"
        " ratio ours/Qt %.2f\n",
        scan, qtName, scan / qtName);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    LinkSet links;
    std::vector<std::string> which(argv + 1, argv + argc);
    if (which.empty()) which = {"roundtrip", "firmware", "discovery", "json"};
    for (const auto& w : which) {
        if (w == "roundtrip")
            benchRoundTrip(links);
        else if (w == "firmware")
            benchFirmware(links);
        else if (w == "discovery")
            benchDiscovery();
        else if (w == "json")
            benchJson();
        else
            std::fprintf(stderr, "unknown benchmark %s\n", w.c_str());
    }
    return 0;
}
