// SPDX-License-Identifier: Apache-2.0
// The raw-socket floor for the simulator benchmarks: the least a client can do.
//
//   sim_bench_client sweep --first 127.0.0.1 --count N --port P [--sample K] [--parallel J]
//       sends one framed get_system_info to each device (connect, write, read the whole
//       reply, close) and prints devices per second.
//   sim_bench_client listen --port P --expect N [--seconds S]
//       counts distinct announcement senders and prints when all N were heard.
//   sim_bench_client addresses --first 127.0.0.1 --count N [--sample K]
//       prints the (sampled) device addresses, one a line.
//   sim_bench_client freeport
//       prints a free loopback UDP port.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "protocol/packet.h"
#include "sim/device_addresses.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// One command on a fresh connection; true when a whole framed reply came back.
bool ask(const sockaddr_in& to, const std::string& packet) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool ok = false;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
        send(fd, packet.data(), packet.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(packet.size())) {
        char buf[8192];
        size_t got = 0;
        size_t want = kHeadSize;
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (got < want && Clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0) break;
            const ssize_t n = recv(fd, buf + got, sizeof buf - got, 0);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
            if (got >= static_cast<size_t>(kHeadSize)) want = kHeadSize + read_head(buf).size;
        }
        ok = got >= static_cast<size_t>(kHeadSize) && got >= want;
    }
    close(fd);
    return ok;
}

// The addresses of --count devices from --first, or an even sample of --sample of them.
std::vector<std::string> sampled_addresses(const std::map<std::string, std::string>& o) {
    const int count = std::stoi(o.at("--count"));
    const int sample = o.count("--sample") ? std::min(count, std::stoi(o.at("--sample"))) : count;
    std::vector<std::string> all;
    std::string error;
    if (!device_addresses(o.at("--first"), count, all, error)) throw std::runtime_error(error);
    std::vector<std::string> out;
    for (int i = 0; i < sample; ++i) out.push_back(all[static_cast<size_t>(i) * count / sample]);
    return out;
}

int sweep(const std::map<std::string, std::string>& o) {
    const int parallel = o.count("--parallel") ? std::stoi(o.at("--parallel")) : 1;
    const int port = std::stoi(o.at("--port"));
    std::vector<sockaddr_in> targets;
    for (const auto& address : sampled_addresses(o)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, address.c_str(), &a.sin_addr);
        targets.push_back(a);
    }
    const int sample = static_cast<int>(targets.size());
    const std::string packet = frame_packet(kCommandStart, R"({"cmd":"get_system_info"})");
    std::atomic<size_t> next{0};
    std::atomic<int> failed{0};
    const auto start = Clock::now();
    std::vector<std::thread> workers;
    for (int w = 0; w < parallel; ++w) {
        workers.emplace_back([&] {
            for (size_t i = next++; i < targets.size(); i = next++) {
                if (!ask(targets[i], packet)) ++failed;
            }
        });
    }
    for (auto& t : workers) t.join();
    const double took = seconds_since(start);
    std::printf("raw sweep: %d devices, %d parallel, %.3f s, %.0f devices/s, %d failed\n", sample,
                parallel, took, sample / took, failed.load());
    return failed ? 1 : 0;
}

int listen(const std::map<std::string, std::string>& o) {
    const int port = std::stoi(o.at("--port"));
    const size_t expect = std::stoul(o.at("--expect"));
    const double limit = o.count("--seconds") ? std::stod(o.at("--seconds")) : 30;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int rcvbuf = 8 * 1024 * 1024;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        std::perror("bind");
        return 2;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    std::unordered_set<uint32_t> heard;
    size_t datagrams = 0;
    const auto start = Clock::now();
    Clock::time_point first{};
    while (heard.size() < expect && seconds_since(start) < limit) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        uint8_t buf[2048];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n =
            recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < kHeadSize || read_head(buf).start != kAnnounceStart) continue;
        if (datagrams++ == 0) first = Clock::now();
        heard.insert(from.sin_addr.s_addr);
    }
    const double span = datagrams ? std::chrono::duration<double>(Clock::now() - first).count() : 0;
    std::printf(
        "listen: heard %zu of %zu senders in %.3f s (%.3f s from the first datagram), "
        "%zu datagrams\n",
        heard.size(), expect, seconds_since(start), span, datagrams);
    return heard.size() == expect ? 0 : 1;
}

int addresses(const std::map<std::string, std::string>& o) {
    for (const auto& a : sampled_addresses(o)) std::printf("%s\n", a.c_str());
    return 0;
}

int freeport() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        return 1;
    }
    std::printf("%d\n", ntohs(a.sin_port));
    close(fd);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: sim_bench_client sweep|listen --option value ...\n");
        return 2;
    }
    std::map<std::string, std::string> o;
    for (int i = 2; i + 1 < argc; i += 2) o[argv[i]] = argv[i + 1];
    try {
        if (std::strcmp(argv[1], "sweep") == 0) return sweep(o);
        if (std::strcmp(argv[1], "listen") == 0) return listen(o);
        if (std::strcmp(argv[1], "addresses") == 0) return addresses(o);
        if (std::strcmp(argv[1], "freeport") == 0) return freeport();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bad or missing option (%s)\n", e.what());
    }
    return 2;
}
