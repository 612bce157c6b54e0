// SPDX-License-Identifier: Apache-2.0
#include "support/tcp_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;

// Returns never less than 0, so once the deadline has passed poll gets a zero wait rather than a
// negative, unbounded one.
int msLeft(Clock::time_point deadline) {
    const auto d = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return d.count() > 0 ? static_cast<int>(d.count()) : 0;
}

// Builds an IPv4 address with the port in network byte order. Port 0 lets bind pick a free one.
sockaddr_in loopback(int port, const char* address = "127.0.0.1") {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address, &a.sin_addr);
    return a;
}

int boundPort(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

}  // namespace

// Gathers exactly n bytes unless the deadline passes, the peer closes or an error occurs. Each
// recv asks only for what is still missing, so later bytes stay queued. A shorter result means it
// stopped early.
std::string TcpPeer::Conn::read(size_t n, int timeoutMs) {
    std::string out;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    char buf[65536];
    while (out.size() < n) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, msLeft(deadline)) <= 0) break;
        const ssize_t r = recv(fd_, buf, std::min(sizeof buf, n - out.size()), 0);
        if (r <= 0) break;
        out.append(buf, static_cast<size_t>(r));
    }
    return out;
}

// Reads until the peer closes or the whole timeout passes. The deadline covers all reads together,
// not each one.
std::string TcpPeer::Conn::readToEnd(int timeoutMs) {
    std::string out;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    char buf[65536];
    while (true) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, msLeft(deadline)) <= 0) break;
        const ssize_t r = recv(fd_, buf, sizeof buf, 0);
        if (r <= 0) break;
        out.append(buf, static_cast<size_t>(r));
    }
    return out;
}

// Loops over partial writes. MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE, and a failed
// write silently leaves the rest unsent.
void TcpPeer::Conn::send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t r = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (r <= 0) return;
        done += static_cast<size_t>(r);
    }
}

// Discards any incoming data. Returns true once recv reports end of stream or an error, and false
// if the deadline passes first.
bool TcpPeer::Conn::waitClosed(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    char buf[4096];
    while (true) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, msLeft(deadline)) <= 0) return false;
        const ssize_t r = recv(fd_, buf, sizeof buf, 0);
        if (r <= 0) return true;
    }
}

// Setting fd_ to -1 makes a second close do nothing, so a handler may close and run() closes
// again.
void TcpPeer::Conn::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// Listens on a kernel-chosen loopback port with a backlog of 64, throwing if bind or listen fails.
// port_ is set before the accept thread starts.
TcpPeer::TcpPeer(Handler handler) : handler_(std::move(handler)) {
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a = loopback(0);
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(listenFd_, 64) != 0) {
        throw std::runtime_error("TcpPeer: cannot listen on loopback");
    }
    port_ = boundPort(listenFd_);
    thread_ = std::thread([this] { run(); });
}

// run checks stop_ at least every 50 ms, so join waits for at most one poll plus any handler still
// running.
TcpPeer::~TcpPeer() {
    stop_ = true;
    thread_.join();
    ::close(listenFd_);
}

// Connections are served one at a time on this thread. The next accept only happens after the
// handler returns.
void TcpPeer::run() {
    while (!stop_) {
        pollfd p{listenFd_, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++connections_;
        Conn conn(fd);
        handler_(conn);
        conn.close();
    }
}

// Binds to port 0 to learn a free port and closes again. Another process may take the port before
// it is used; freeUdpPort does the same for UDP.
int unusedTcpPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback(0);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    const int port = boundPort(fd);
    ::close(fd);
    return port;
}

int freeUdpPort() {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = loopback(0);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    const int port = boundPort(fd);
    ::close(fd);
    return port;
}

// Binds the sending socket to fromAddress, so the receiver sees that sender, and sends to the port
// on 127.0.0.1. Returns true only if the whole datagram was sent; a failed bind returns false.
bool sendUdp(const std::string& bytes, int port, const std::string& fromAddress) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in from = loopback(0, fromAddress.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
        ::close(fd);
        return false;
    }
    sockaddr_in to = loopback(port);
    const ssize_t r =
        sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::close(fd);
    return r == static_cast<ssize_t>(bytes.size());
}

// Skips every character that is not a hex digit, so spaces and separators may appear anywhere.
// Each pair of digits makes one byte, so "4f 6b" gives "Ok"; a trailing odd digit is dropped.
std::string hexBytes(const std::string& hex) {
    std::string out;
    unsigned value = 0;
    int digits = 0;
    for (const char c : hex) {
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (d < 0) continue;
        value = value * 16 + static_cast<unsigned>(d);
        if (++digits == 2) {
            out += static_cast<char>(value);
            value = 0;
            digits = 0;
        }
    }
    return out;
}

// Shows the two start bytes in hex, then size and crc read little-endian. For example, bytes 2 and
// 3 of 0x10 0x00 give size 16. The remaining bytes follow as text, and fewer than 8 bytes give a
// short-packet note.
std::string decodedPacket(const std::string& bytes) {
    if (bytes.size() < 8) return "short packet of " + std::to_string(bytes.size()) + " bytes";
    const auto byte = [&](size_t i) {
        return static_cast<uint32_t>(static_cast<uint8_t>(bytes[i]));
    };
    char head[96];
    std::snprintf(head, sizeof head, "start %02X %02X, size %u, crc %u, text: ", byte(0), byte(1),
                  byte(2) | byte(3) << 8, byte(4) | byte(5) << 8 | byte(6) << 16 | byte(7) << 24);
    return head + bytes.substr(8);
}
