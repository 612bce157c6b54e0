// SPDX-License-Identifier: Apache-2.0
#include "sim_harness.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <chrono>

#include "protocol/packet.h"
#include "support/tcp_peer.h"
#include "support/wire_bytes.h"

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds until deadline, floored at zero so poll() gets a non-negative time-out; a passed
// deadline makes poll return at once.
int msLeft(Clock::time_point deadline) {
    const auto d = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return d.count() > 0 ? static_cast<int>(d.count()) : 0;
}

// The text of one whole reply packet, checked here rather than by the product's own
// check: start mark 0xAA55, size, byte-sum crc. Empty for anything else.
std::string replyText(const std::string& packet) {
    // Eight bytes is the header read_head decodes; anything shorter gives empty text.
    if (packet.size() < 8) return {};
    const THead h = read_head(packet.data());
    const std::string text = packet.substr(8);
    uint32_t sum = 0;
    // Unsigned byte sum: for the text "abc" the header must carry size 3 and crc 97+98+99 = 294;
    // bytes after the announced size make the sizes differ and the text empty.
    for (const char c : text) sum += static_cast<uint8_t>(c);
    if (h.start != kCommandStart || h.size != text.size() || h.crc != sum) return {};
    return text;
}

}  // namespace

// A still-running sim is killed, not asked to stop, with up to 5 s to wait for it to end.
SimProcess::~SimProcess() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

// Adds --port 0 so the sim picks its own port, and an --announce-to address at a free UDP port,
// unless the caller gave either; the real address comes from the sim's first stdout line.
bool SimProcess::start(const QStringList& args, std::string& error) {
    QStringList all = args;
    if (!all.contains("--port"))
        all << "--port"
            << "0";
    if (!all.contains("--announce-to")) {
        announcePort_ = freeUdpPort();
        all << "--announce-to" << QStringLiteral("127.0.0.1:%1").arg(announcePort_);
    }
    process_.start(QStringLiteral(ONDRA_SIM_PATH), all);
    if (!process_.waitForStarted(10000)) {
        error = "ondra-sim did not start: " + process_.errorString().toStdString();
        return false;
    }
    // Waits up to 10 s for a whole first line, giving up early if the process exits.
    QElapsedTimer timer;
    timer.start();
    while (!process_.canReadLine() && timer.elapsed() < 10000) {
        if (process_.state() == QProcess::NotRunning) break;
        process_.waitForReadyRead(100);
    }
    const QByteArray line = process_.readLine().trimmed();
    if (!line.startsWith("listening ")) {
        error = "no \"listening\" line; stderr: " + errors().toStdString();
        return false;
    }
    const QByteArray where = line.split(' ').value(1);
    const int colon = where.lastIndexOf(':');
    address_ = where.left(colon).toStdString();
    port_ = where.mid(colon + 1).toInt();
    return port_ > 0;
}

// The exit code only for a normal exit within 10 s; -1 for a crash or a time-out.
int SimProcess::terminate() {
    process_.terminate();
    if (!process_.waitForFinished(10000)) return -1;
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

void SimProcess::crash() {
    process_.kill();
    process_.waitForFinished(10000);
}

// readAllStandardError drains what it returns, so stderr is kept in errors_ and each call returns
// everything read so far.
QByteArray SimProcess::errors() {
    errors_ += process_.readAllStandardError();
    return errors_;
}

// A failed connect leaves fd_ at -1: send then returns false and read, receiveOnce and readReply
// return empty.
RawConnection::RawConnection(const std::string& address, int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd_);
        fd_ = -1;
    }
}

RawConnection::~RawConnection() {
    if (fd_ >= 0) close(fd_);
}

// Loops because send may write fewer bytes than asked; MSG_NOSIGNAL turns a closed peer into an
// error return instead of SIGPIPE, and any return of zero or less gives false.
bool RawConnection::send(const std::string& bytes) {
    size_t done = 0;
    while (fd_ >= 0 && done < bytes.size()) {
        const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return fd_ >= 0;
}

// All polls share one deadline, so the whole read takes at most about waitMs; recv is capped at
// the bytes still wanted, and time-out, end of stream or error return what has arrived, possibly
// fewer than n.
std::string RawConnection::read(size_t n, int waitMs) {
    std::string out;
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    char buf[65536];
    while (fd_ >= 0 && out.size() < n) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, msLeft(deadline)) <= 0) break;
        const ssize_t r = recv(fd_, buf, std::min(sizeof buf, n - out.size()), 0);
        if (r <= 0) break;
        out.append(buf, static_cast<size_t>(r));
    }
    return out;
}

// One recv of whatever is ready, up to 64 KiB, after waiting up to waitMs for it.
std::string RawConnection::receiveOnce(int waitMs) {
    pollfd p{fd_, POLLIN, 0};
    if (fd_ < 0 || poll(&p, 1, waitMs) <= 0) return {};
    char buf[65536];
    const ssize_t r = recv(fd_, buf, sizeof buf, 0);
    return r > 0 ? std::string(buf, static_cast<size_t>(r)) : std::string();
}

// The header and then exactly the size it announces are read with a waitMs each, so the wait can
// reach twice waitMs; a short or failing packet gives empty text.
std::string RawConnection::readReply(int waitMs) {
    const std::string head = read(8, waitMs);
    if (head.size() < 8) return {};
    return replyText(head + read(read_head(head.data()).size, waitMs));
}

// True once the peer closes or recv fails; false when the deadline passes first, even if bytes
// keep arriving. Bytes received meanwhile are appended to got when it is given.
bool RawConnection::closedWithin(int waitMs, std::string* got) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    char buf[4096];
    while (fd_ >= 0) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, msLeft(deadline)) <= 0) return false;
        const ssize_t r = recv(fd_, buf, sizeof buf, 0);
        if (r <= 0) return true;
        if (got) got->append(buf, static_cast<size_t>(r));
    }
    return true;
}

// One-shot exchange: one send of all bytes, then reading until the peer closes or waitMs passes; a
// failed connect or a short send gives an empty result.
std::string exchange(const std::string& address, int port, const std::string& bytes, int waitMs) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    std::string out;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size())) {
        out = TcpPeer::Conn(fd).readToEnd(waitMs);
    }
    close(fd);
    return out;
}

// Wraps json in a command packet and returns the reply's text, empty when no reply arrives or it
// fails the header check.
std::string command(const std::string& address, int port, const std::string& json, int waitMs) {
    return replyText(exchange(address, port, wire_packet(kCommandStart, json), waitMs));
}

// An empty or non-JSON reply, or one that is not an object, gives an empty object.
QJsonObject query(const std::string& address, int port, const std::string& json) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(command(address, port, json)))
        .object();
}

// The config path lies in a fresh temporary directory; stdin is closed so any read of input sees
// its end rather than waiting, and a run past waitMs is killed and reported as -1.
CtlResult ondractl(const QStringList& args, int waitMs) {
    QTemporaryDir dir;  // no settings file: defaults
    QProcess p;
    p.start(QStringLiteral(ONDRACTL_PATH),
            QStringList{"--config", dir.filePath("config.ini")} + args);
    p.waitForStarted();
    p.closeWriteChannel();
    if (!p.waitForFinished(waitMs)) {
        p.kill();
        p.waitForFinished();
        return {-1, p.readAllStandardOutput(), "ondractl did not finish"};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

// The --host and --port arguments that point ondractl at a started sim.
QStringList at(const SimProcess& sim) {
    return {"--host", QString::fromStdString(sim.address()), "--port", QString::number(sim.port())};
}
