// SPDX-License-Identifier: Apache-2.0
// Ctrl-C and TERM during `ondractl update`: the transfer stops between two chunks, the user
// hears what that leaves on the device, and the status is the signal's (128 + its number).

#include <gtest/gtest.h>

#include <QProcess>
#include <condition_variable>
#include <csignal>
#include <mutex>

#include "fleet_support.h"
#include "protocol/packet.h"
#include "support/tcp_peer.h"
#include "support/wire_bytes.h"

namespace {

// A device that tells its version, accepts the update, takes the first bytes of the file and
// then reads no more until the test lets it, so that the transfer is surely under way (the
// file is larger than the loopback buffers hold) when the signal comes.
class HeldTransfer {
  public:
    int port() const { return peer_.port(); }

    // Waits until file data has arrived.
    bool waitForData() {
        std::unique_lock lock(m_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [this] { return received_ > 0; });
    }
    // Reads on, to the end of what comes.
    void release() {
        std::lock_guard lock(m_);
        released_ = true;
        changed_.notify_all();
    }
    int connections() const { return peer_.connections(); }

  private:
    void serve(TcpPeer::Conn& c) {
        for (;;) {
            const std::string head = c.read(8, 20000);
            if (head.size() < 8) return;
            const std::string text = c.read(read_head(head.data()).size);
            if (text.find("get_system_info") != std::string::npos) {
                c.send(wire_packet(0xAA55, R"({"software":"1.0.0"})"));
                continue;
            }
            c.send(wire_packet(0xAA55, R"({"result":"1"})"));
            const std::string first = c.read(4096, 20000);
            std::unique_lock lock(m_);
            received_ = first.size();
            changed_.notify_all();
            changed_.wait_for(lock, std::chrono::seconds(20), [this] { return released_; });
            lock.unlock();
            c.readToEnd(20000);
            return;
        }
    }

    std::mutex m_;
    std::condition_variable changed_;
    size_t received_ = 0;
    bool released_ = false;
    TcpPeer peer_{[this](TcpPeer::Conn& c) { serve(c); }};
};

struct SignalCase {
    int signal;
    int status;
};

const SignalCase kCases[] = {{SIGINT, 130}, {SIGTERM, 143}};

// 32 MiB: more than loopback sockets buffer, so the sender is still at it when held.
QByteArray largeFirmware() {
    return QByteArray(32 << 20, 'f');
}

// Starts ondractl with `args`, signals it once `device` has file data, lets the device read
// on, and waits for the end.
FleetCtl::Result interrupted(FleetCtl& ctl, const QStringList& args, HeldTransfer& device,
                             int signal) {
    QProcess p;
    p.start(QStringLiteral(ONDRACTL_PATH), QStringList{"--config", ctl.path("config.ini")} + args);
    FleetCtl::Result r;
    if (!p.waitForStarted()) return r;
    const bool under = device.waitForData();
    ::kill(static_cast<pid_t>(p.processId()), signal);
    device.release();
    if (!under || !p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        r.err = "no transfer under way, or ondractl did not finish";
        return r;
    }
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

}  // namespace

TEST(UpdateSignals, OneDeviceStopsTheTransferAndSaysTheDeviceMayNeedARestart) {
    for (const SignalCase& c : kCases) {
        SCOPED_TRACE(strsignal(c.signal));
        HeldTransfer device;
        FleetCtl ctl;
        const QString firmware = ctl.file("fw.bin", largeFirmware());
        const auto r = interrupted(
            ctl,
            {"--host", "127.0.0.1", "--port", QString::number(device.port()), "update", firmware},
            device, c.signal);
        EXPECT_EQ(r.status, c.status) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("stopped after ")) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(" of 33554432 bytes; the print server may need a restart"))
            << r.err.toStdString();
    }
}

TEST(UpdateSignals, RolloutStopsTheTransferUnderWayAndStartsNoOtherDevice) {
    for (const SignalCase& c : kCases) {
        SCOPED_TRACE(strsignal(c.signal));
        HeldTransfer first;
        HeldTransfer second;
        FleetCtl ctl;
        const QString firmware = ctl.file("fw.bin", largeFirmware());
        const QString hosts =
            ctl.file("hosts", "127.0.0.1:" + QByteArray::number(first.port()) +
                                  "\n127.0.0.1:" + QByteArray::number(second.port()) + "\n");
        const auto r = interrupted(ctl, {"--hosts", hosts, "--jobs", "1", "update", firmware},
                                   first, c.signal);
        EXPECT_EQ(r.status, c.status) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(" of 33554432 bytes; the print server may need a restart"))
            << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("0 updated, 1 failed, 1 not started")) << r.err.toStdString();
        EXPECT_EQ(second.connections(), 0);
    }
}
