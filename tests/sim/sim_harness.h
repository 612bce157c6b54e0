// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <functional>
#include <string>

#include "support/wait.h"

// ondra-sim run as a process on loopback: a free TCP port (--port 0) and, unless the test
// names one, a free UDP port for its announcements. Killed at the end of the test.
class SimProcess {
  public:
    SimProcess() = default;
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // Starts it and waits (at most 10 s) for its "listening ADDRESS:PORT" line.
    bool start(const QStringList& args, std::string& error);
    // SIGTERM, then the exit status (-1 if it did not end within 10 s).
    int terminate();
    // SIGKILL: a crash.
    void crash();

    const std::string& address() const { return address_; }
    int port() const { return port_; }
    int announcePort() const { return announcePort_; }
    // What it wrote to stderr so far.
    QByteArray errors();
    QProcess& process() { return process_; }

  private:
    QProcess process_;
    QByteArray errors_;
    std::string address_;
    int port_ = 0;
    int announcePort_ = 0;
};

// A raw client connection to the simulator, for exchanges that go beyond one command.
class RawConnection {
  public:
    RawConnection(const std::string& address, int port);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return fd_ >= 0; }
    bool send(const std::string& bytes);
    // Up to `n` bytes, fewer if the device closes or the wait runs out.
    std::string read(size_t n, int waitMs = 3000);
    // What one receive brings once bytes are there (as the tool reads a reply).
    std::string receiveOnce(int waitMs = 3000);
    // One framed reply's JSON; empty unless a well-formed packet arrived within the wait.
    std::string readReply(int waitMs = 3000);
    // Whether the device closed the connection (no more bytes) within the wait; bytes that
    // still came are added to `got`.
    bool closedWithin(int waitMs, std::string* got = nullptr);

  private:
    int fd_ = -1;
};

// One connection: sends `bytes`, then collects what comes back until the device closes
// or `waitMs` pass.
std::string exchange(const std::string& address, int port, const std::string& bytes,
                     int waitMs = 3000);
// Framed command, framed reply: the reply's JSON (checked: start mark 0xAA55, size, crc);
// empty when no well-formed reply came.
std::string command(const std::string& address, int port, const std::string& json,
                    int waitMs = 3000);
// The reply as a JSON object (empty when it is none).
QJsonObject query(const std::string& address, int port, const std::string& json);

// ondractl run as a process with an empty settings file.
struct CtlResult {
    int status = -1;
    QByteArray out;
    QByteArray err;
};
CtlResult ondractl(const QStringList& args, int waitMs = 30000);
QStringList at(const SimProcess& sim);  // --host ADDRESS --port N
