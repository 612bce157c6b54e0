// SPDX-License-Identifier: Apache-2.0
#pragma once

// What the benchmarks share: timing helpers, a loopback print server and the raw-socket
// floor of a firmware transfer.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "links/link_set.h"
#include "protocol/packet.h"

using Clock = std::chrono::steady_clock;

inline double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

inline sockaddr_in loopback(int port, const char* address = "127.0.0.1") {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address, &a.sin_addr);
    return a;
}

inline bool readExactly(int fd, char* buf, size_t n) {
    size_t done = 0;
    while (done < n) {
        const ssize_t r = recv(fd, buf + done, n - done, 0);
        if (r <= 0) return false;
        done += static_cast<size_t>(r);
    }
    return true;
}

inline void sendAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t r = send(fd, p, n, MSG_NOSIGNAL);
        if (r <= 0) return;
        p += r;
        n -= static_cast<size_t>(r);
    }
}

// A loopback device: per connection, one framed command and one framed reply; a
// `set_update` announcement is followed by its raw data on the same connection.
class BenchDevice {
  public:
    BenchDevice() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a = loopback(0);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(fd_, 128);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~BenchDevice() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    int port() const { return port_; }

  private:
    void run() {
        const std::string answer =
            frame_packet(kCommandStart, R"({"name":"bench","version":"1.0"})");
        const std::string ok = frame_packet(kCommandStart, R"({"result":"1"})");
        std::vector<char> data(1 << 20);
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            const int c = accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            const int one = 1;
            setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            char head[8];
            if (readExactly(c, head, 8)) {
                const THead h = read_head(head);
                std::string text(h.size, '\0');
                readExactly(c, text.data(), h.size);
                if (h.start == kCommandStart && text.find("set_update") != std::string::npos) {
                    const auto at = text.find("\"filesize\":\"") + 12;
                    size_t left = std::stoull(text.substr(at));
                    sendAll(c, ok.data(), ok.size());
                    while (left > 0) {
                        const ssize_t r = recv(c, data.data(), std::min(left, data.size()), 0);
                        if (r <= 0) break;
                        left -= static_cast<size_t>(r);
                    }
                    sendAll(c, ok.data(), ok.size());
                } else {
                    sendAll(c, answer.data(), answer.size());
                }
            }
            close(c);
        }
    }
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

inline void pointAt(LinkSet& links, const BenchDevice& dev) {
    NetLink::Config c;
    c.host = "127.0.0.1";
    c.port = dev.port();
    links.net.setConfig(c);
}

// The floor for the transfer: one connection, the same announcement, the whole file in
// large writes, the final reply.
inline double rawTransfer(int port, const std::string& file) {
    const std::string announce =
        frame_packet(kCommandStart, R"({"cmd":"set_update","filename":"fw.bin","filesize":")" +
                                        std::to_string(file.size()) + R"(","crc":"0"})");
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback(port);
    connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    char buf[4096];
    sendAll(fd, announce.data(), announce.size());
    recv(fd, buf, sizeof buf, 0);
    const auto t0 = Clock::now();
    sendAll(fd, file.data(), file.size());
    recv(fd, buf, sizeof buf, 0);
    const double s = seconds(Clock::now() - t0);
    close(fd);
    return s;
}
