// SPDX-License-Identifier: Apache-2.0
// Fleet runs under faults: devices that fall silent, hang up, answer garbage or die mid-run,
// a backup killed at any moment, and hosts files no one should have written.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <set>

#include "fleet_support.h"
#include "sim/sim_harness.h"
#include "support/tcp_peer.h"

namespace {

// ondractl started for a test that acts while it runs.
class RunningCtl {
  public:
    RunningCtl(FleetCtl& ctl, const QStringList& args) {
        p_.start(QStringLiteral(ONDRACTL_PATH),
                 QStringList{"--config", ctl.path("config.ini")} + args);
        p_.closeWriteChannel();
    }
    ~RunningCtl() {
        p_.kill();
        p_.waitForFinished();
    }
    bool started() { return p_.waitForStarted(); }
    qint64 pid() const { return p_.processId(); }
    // Waits until `n` lines have come on stdout (false if it ended first or 60 s passed).
    bool waitForLines(int n) {
        while (out_.count('\n') < n) {
            if (!p_.waitForReadyRead(60000)) return false;
            out_ += p_.readAllStandardOutput();
        }
        return true;
    }
    void kill() {
        p_.kill();
        p_.waitForFinished();
    }
    // The exit status once it ends by itself (-1: it did not end within 60 s, or crashed).
    int finish() {
        if (!p_.waitForFinished(60000)) return -1;
        out_ += p_.readAllStandardOutput();
        return p_.exitStatus() == QProcess::NormalExit ? p_.exitCode() : -1;
    }
    const QByteArray& out() const { return out_; }

  private:
    QProcess p_;
    QByteArray out_;
};

QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

}  // namespace

TEST(FleetFaults, DevicesThatFailInAnyWayGetOneLineEachAndTheRunEnds) {
    std::string error;
    SimProcess healthy;
    ASSERT_TRUE(healthy.start({"--listen", "127.0.41.1", "--count", "3"}, error)) << error;
    struct Faulty {
        const char* address;
        const char* mode;
        SimProcess sim;
    } faulty[] = {{"127.0.42.1", "silent", {}},
                  {"127.0.42.2", "close", {}},
                  {"127.0.42.3", "garbage", {}},
                  {"127.0.42.4", "oversize", {}}};
    QByteArray hosts = hostLines({"127.0.41.1", "127.0.41.2", "127.0.41.3"}, healthy.port());
    for (Faulty& f : faulty) {
        ASSERT_TRUE(f.sim.start({"--listen", f.address, "--fault", f.mode}, error)) << error;
        hosts += QByteArray(f.address) + ':' + QByteArray::number(f.sim.port()) + '\n';
    }
    // And a device that is not there at all, and one that dies while the run waits on it.
    hosts += "127.0.0.1:" + QByteArray::number(unusedTcpPort()) + '\n';
    SimProcess dying;
    ASSERT_TRUE(dying.start(
        {"--listen", "127.0.42.5", "--fault", "slow", "--slow-ms", "600000", "--verbose"}, error))
        << error;
    hosts += "127.0.42.5:" + QByteArray::number(dying.port()) + '\n';

    FleetCtl ctl;
    RunningCtl run(ctl, {"--hosts", ctl.file("hosts", hosts), "--timeout", "3000", "info"});
    ASSERT_TRUE(run.started());
    // The dying device has taken its command: now it goes.
    dying.process().setReadChannel(QProcess::StandardError);
    while (!dying.errors().contains("get_system_info")) {
        ASSERT_TRUE(dying.process().waitForReadyRead(30000)) << dying.errors().toStdString();
    }
    dying.crash();
    EXPECT_EQ(run.finish(), 1);

    std::map<std::string, QJsonObject> lines;
    int count = 0;
    for (const QByteArray& line : run.out().split('\n')) {
        if (line.isEmpty()) continue;
        ++count;
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        lines[o.value("target").toString().toStdString()] = o;
    }
    EXPECT_EQ(count, 9) << run.out().toStdString();
    ASSERT_EQ(lines.size(), 9u) << "one line a target";
    for (const char* ok : {"127.0.41.1", "127.0.41.2", "127.0.41.3"}) {
        EXPECT_EQ(lines[ok].value("ok"), true) << ok;
    }
    // Garbage in a sound packet and a reply cut short fail like silence does.
    for (const auto& [target, line] : lines) {
        if (target.rfind("127.0.41.", 0) == 0) continue;
        EXPECT_EQ(line.value("ok"), false) << target;
        EXPECT_FALSE(line.value("error").toString().isEmpty()) << target;
    }
    EXPECT_EQ(lines["127.0.42.3"].value("error").toString(),
              QStringLiteral("malformed reply: the text is not JSON"));
}

TEST(FleetFaults, ABackupKilledAtAnyMomentLeavesThePreviousOneWhole) {
    std::string error;
    SimProcess fleet;
    // Slow devices served one at a time, so that the run has moments to be killed in.
    ASSERT_TRUE(fleet.start(
        {"--listen", "127.0.45.1", "--count", "12", "--fault", "slow", "--slow-ms", "40"}, error))
        << error;
    std::vector<std::string> addresses;
    for (int i = 1; i <= 12; ++i) addresses.push_back("127.0.45." + std::to_string(i));
    FleetCtl ctl;
    const QString hosts = ctl.file("hosts", hostLines(addresses, fleet.port()));
    const QByteArray previous = R"({"tool":"ondractl","devices":[]})"
                                "\n";
    const QString path = ctl.file("fleet.json", previous);
    const QStringList args{"--hosts", hosts, "--jobs", "1", "backup", path};

    bool sawTemporary = false;
    for (const int linesBeforeKill : {0, 1, 6, 12}) {
        RunningCtl run(ctl, args);
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.waitForLines(linesBeforeKill)) << linesBeforeKill;
        const QString temp = QStringLiteral("fleet.json.tmp.%1").arg(run.pid());
        run.kill();

        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray now = f.readAll();
        if (now != previous) {
            // Killed after it put the new backup in place: that one is whole.
            EXPECT_EQ(linesBeforeKill, 12);
            EXPECT_EQ(QJsonDocument::fromJson(now).object().value("devices").toArray().size(), 12);
        }
        if (filesIn(ctl.path("")).contains(temp)) {
            sawTemporary = true;
            struct stat st {};
            ASSERT_EQ(stat(ctl.path(temp).toLocal8Bit().constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u) << "it holds app keys";
        }
    }
    EXPECT_TRUE(sawTemporary) << "no kill came while the backup was being written";

    // The next run puts a whole backup in place and removes what the killed ones left.
    const auto r = ctl.run(args);
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("left by a backup that was stopped")) << r.err.toStdString();
    EXPECT_EQ(filesIn(ctl.path("")), QStringList({"fleet.json", "hosts"}));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(f.readAll()).object().value("devices").toArray().size(), 12);
}

TEST(FleetFaults, HostsFilesOfGarbageOrManyLinesGiveAClearErrorOrARun) {
    FleetCtl ctl;
    QByteArray garbage;
    for (unsigned i = 0; i < 300000; ++i) garbage += static_cast<char>(i * 7919u % 256);
    const auto bad = ctl.run({"--hosts", ctl.file("garbage", garbage), "info"});
    EXPECT_EQ(bad.status, 2) << bad.err.toStdString();
    EXPECT_TRUE(bad.err.startsWith("ondractl: ")) << bad.err.toStdString();
    EXPECT_TRUE(bad.err.contains("garbage:1: ")) << bad.err.toStdString();
    EXPECT_LT(bad.err.size(), 300) << "the message shows only a part of the line";
    EXPECT_TRUE(bad.out.isEmpty());

    // 100,000 lines naming two devices: a normal run, one line each.
    const auto answer = [](TcpPeer::Conn& conn) {
        const std::string head = conn.read(8);
        if (head.size() < 8) return;
        conn.read(static_cast<uint8_t>(head[2]) | (static_cast<uint8_t>(head[3]) << 8));
        conn.send(hexBytes("55 AA 0E 00 8A 04 00 00") + R"({"result":"1"})");
    };
    TcpPeer first(answer);
    TcpPeer second(answer);
    QByteArray many;
    for (int i = 0; i < 50000; ++i) {
        many += "# a comment\n127.0.0.1:" + QByteArray::number(first.port()) + "\n";
        many += "127.0.0.1:" + QByteArray::number(second.port()) + "  \n";
    }
    const auto r = ctl.run({"--hosts", ctl.file("many", many), "info"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.lines.size(), 2u) << r.out.toStdString();
}
