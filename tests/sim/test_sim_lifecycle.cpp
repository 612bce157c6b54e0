// SPDX-License-Identifier: Apache-2.0
// Start-up, options, discovery, many devices, reboot, and the state file.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <thread>

#include "links/announcement.h"
#include "links/discovery_listener.h"
#include "sim_harness.h"
#include "support/tcp_peer.h"

namespace {

using Clock = std::chrono::steady_clock;

// A bare UDP socket on loopback that takes the simulator's announcements one by one.
class AnnouncementSocket {
  public:
    AnnouncementSocket() {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~AnnouncementSocket() { close(fd_); }
    int port() const { return port_; }

    // The next well-formed announcement's JSON and sender, within the wait.
    bool next(int waitMs, std::string& json, std::string& sender) {
        // The deadline is fixed once, so datagrams that fail to parse do not lengthen the wait.
        // Each pass polls only for the time still left, clamped at zero.
        const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
        while (true) {
            const auto left = std::max<int64_t>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                       .count());
            pollfd p{fd_, POLLIN, 0};
            // A poll timeout (0) or error (negative) ends the wait with false. With waitMs of 0
            // this returns as soon as nothing is queued.
            if (poll(&p, 1, static_cast<int>(left)) <= 0) return false;
            uint8_t buf[8192];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n =
                recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            // Empty datagrams and ones parse_announcement rejects are skipped, and the loop goes
            // on to the next. Only a parsed one fills json and the sender's dotted address.
            if (n > 0 && parse_announcement(buf, static_cast<size_t>(n), json)) {
                char text[INET_ADDRSTRLEN];
                inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
                sender = text;
                return true;
            }
        }
    }
    // Drops everything that has arrived.
    void drain() {
        // Calls next with a zero wait until it reports nothing, so only datagrams already queued
        // are dropped and the loop does not sit waiting for new ones.
        std::string json, sender;
        while (next(0, json, sender)) {
        }
    }

  private:
    int fd_ = -1;
    int port_ = 0;
};

QString announceTo(int port) {
    return QStringLiteral("127.0.0.1:%1").arg(port);
}

// --help must exit 0 and mention --announce-every. Every bad argument list must make the simulator
// exit with code 2 and an error line starting "ondra-sim: ".
TEST(SimOptions, HelpAndBadOptions) {
    QProcess help;
    help.start(QStringLiteral(ONDRA_SIM_PATH), {"--help"});
    ASSERT_TRUE(help.waitForFinished(10000));
    EXPECT_EQ(help.exitCode(), 0);
    EXPECT_TRUE(help.readAllStandardOutput().contains("--announce-every"));

    // Covers a non-numeric port, a port above 65535, an unknown fault mode, a zero count and an
    // unknown option. It also covers a bad announce target, a missing value, a negative reboot
    // time and the two combinations noted inline.
    const QStringList bad[] = {
        {"--port", "x"},
        {"--port", "70000"},
        {"--fault", "sometimes"},
        {"--count", "0"},
        {"--bogus"},
        {"--announce-to", "nowhere"},
        {"--port"},
        {"--reboot-seconds", "-1"},
        {"--listen", "not-an-address"},
        {"--listen", "0.0.0.0", "--count", "2"},  // many devices only on loopback
        {"--mqtt-broker", "127.0.0.1:1883"},      // without a device number
    };
    for (const auto& args : bad) {
        QProcess p;
        p.start(QStringLiteral(ONDRA_SIM_PATH), args);
        // The arguments joined by spaces are streamed into each failure message, so a failing case
        // names itself.
        ASSERT_TRUE(p.waitForFinished(10000)) << args.join(' ').toStdString();
        EXPECT_EQ(p.exitCode(), 2) << args.join(' ').toStdString();
        EXPECT_TRUE(p.readAllStandardError().startsWith("ondra-sim: "))
            << args.join(' ').toStdString();
    }
}

TEST(SimDiscovery, ManyDevicesAreHeardFromTheirOwnAddresses) {
    DiscoveryListener listener;
    ASSERT_TRUE(listener.start(0, "127.0.0.1")) << listener.errorString().toStdString();
    SimProcess sim;
    std::string error;
    ASSERT_TRUE(sim.start({"--count", "3", "--name", "Desk", "--announce-every", "0.3",
                           "--announce-to", announceTo(listener.port())},
                          error))
        << error;
    // waitUntil gives the listener up to 10000 ms to hold three rows; announcements are sent every
    // 0.3 s.
    ASSERT_TRUE(waitUntil([&] { return listener.table().size() >= 3; }, 10000))
        << listener.table().size() << " devices heard";
    const auto& rows = listener.table().rows();
    for (int i = 0; i < 3; ++i) {
        const std::string address = "127.0.0." + std::to_string(i + 1);
        const int row = listener.table().find(address);
        ASSERT_GE(row, 0) << address;
        EXPECT_EQ(rows[row].name, QStringLiteral("Desk-000%1").arg(i + 1));
        // Each address answers for its own device.
        EXPECT_EQ(query(address, sim.port(), R"({"cmd":"get_system_info"})").value("name"),
                  QStringLiteral("Desk-000%1").arg(i + 1));
    }

    // Devices keep their own state; a rename shows in the next announcement.
    EXPECT_EQ(query("127.0.0.2", sim.port(), R"({"cmd":"set_system_name","name":"Lobby"})")
                  .value("result"),
              "1");
    // The rename of the second device must reach the listener through a later announcement within
    // 5 s. Afterwards the third device must still report its start-up name, so the devices do not
    // share a name.
    EXPECT_TRUE(waitUntil(
        [&] {
            const int row = listener.table().find("127.0.0.2");
            return row >= 0 && listener.table().rows()[row].name == "Lobby";
        },
        5000));
    EXPECT_EQ(query("127.0.0.3", sim.port(), R"({"cmd":"get_system_info"})").value("name"),
              "Desk-0003");
}

TEST(SimDiscovery, OndractlDiscoverListsTheDevice) {
    // freeUdpPort only finds a port that was free when it was checked. The simulator announces to
    // it, and ondractl listens on it for 2 s.
    const int port = freeUdpPort();
    SimProcess sim;
    std::string error;
    ASSERT_TRUE(sim.start(
        {"--name", "PS-7", "--announce-every", "0.2", "--announce-to", announceTo(port)}, error))
        << error;
    const CtlResult r =
        ondractl({"discover", "--seconds", "2", "--listen-port", QString::number(port), "--json"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    // The output is compared byte for byte: a one-element JSON array with the device's address and
    // name, then a newline.
    EXPECT_EQ(r.out, QByteArray(R"([{"address":"127.0.0.1","name":"PS-7"}])"
                                "\n"));
}

TEST(SimReboot, SilentWhileRebootingThenAnnouncesAgain) {
    AnnouncementSocket udp;
    SimProcess sim;
    std::string error;
    ASSERT_TRUE(sim.start({"--reboot-seconds", "1.5", "--announce-every", "0.1", "--announce-to",
                           announceTo(udp.port())},
                          error))
        << error;
    std::string json, sender;
    // Waits up to 5 s for the first announcement. With no --count, the single device must send
    // from 127.0.0.1.
    ASSERT_TRUE(udp.next(5000, json, sender)) << "announces at start-up";
    EXPECT_EQ(sender, "127.0.0.1");

    const CtlResult reboot = ondractl(at(sim) + QStringList{"reboot"});
    EXPECT_EQ(reboot.status, 0) << reboot.err.toStdString();
    // The reboot time is taken after ondractl returns, so the later elapsed check measures from no
    // earlier than the request.
    const auto rebooted = Clock::now();
    // Sleeping 200 ms and then draining drops announcements queued before the reboot took effect,
    // so the next check only sees ones sent during it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    udp.drain();
    // Well inside the reboot: no answer and no announcement.
    EXPECT_EQ(command(sim.address(), sim.port(), R"({"cmd":"get_system_info"})", 300), "");
    EXPECT_FALSE(udp.next(600, json, sender)) << "announced while rebooting";

    // The first announcement after the reboot must come at least 1000 ms after the request. It and
    // get_system_info must both give the default name PS-SIM.
    ASSERT_TRUE(udp.next(10000, json, sender)) << "no announcement after the reboot";
    EXPECT_GE(Clock::now() - rebooted, std::chrono::milliseconds(1000));
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(json)).object().value("name"),
              "PS-SIM");
    EXPECT_EQ(query(sim.address(), sim.port(), R"({"cmd":"get_system_info"})").value("name"),
              "PS-SIM");
}

// A fixed eth0 address inside 127.0.0.0/8 moves the device there: it answers and announces
// from it, and no longer at the old one. Other addresses and DHCP are stored only.
TEST(SimMove, FixedLoopbackEth0AddressMovesTheDevice) {
    AnnouncementSocket udp;
    SimProcess sim;
    std::string error;
    ASSERT_TRUE(sim.start(
        {"--count", "2", "--announce-every", "0.2", "--announce-to", announceTo(udp.port())},
        error))
        << error;
    // Builds a set_eth0_config request by string concatenation, with the given dhcp flag, ip and
    // mask and an empty gateway and dns. It sends the request to the device at `at` and returns
    // its result field, where "1" means accepted.
    const auto eth0 = [&](const std::string& at, const char* dhcp, const char* ip,
                          const char* mask) {
        return query(at, sim.port(),
                     std::string(R"({"cmd":"set_eth0_config","dhcp":")") + dhcp + R"(","ip":")" +
                         ip + R"(","mask":")" + mask + R"(","gateway":"","dns":""})")
            .value("result");
    };
    // Reads back the stored eth0 ip from get_network_info at the given address.
    const auto eth0Ip = [&](const std::string& at) {
        return query(at, sim.port(), R"({"cmd":"get_network_info"})")
            .value("eth0")
            .toObject()
            .value("ip")
            .toString();
    };

    ASSERT_EQ(eth0("127.0.0.1", "0", "127.0.0.57", "255.0.0.0"), "1");
    EXPECT_EQ(eth0Ip("127.0.0.57"), "127.0.0.57");
    EXPECT_EQ(command("127.0.0.1", sim.port(), R"({"cmd":"get_system_info"})", 500), "");
    bool heard = false;
    std::string json, sender;
    while (!heard && udp.next(5000, json, sender)) heard = sender == "127.0.0.57";
    EXPECT_TRUE(heard) << "no announcement from the new address";

    // Stored, not used: an address outside loopback, DHCP, and the other device's address.
    const struct {
        const char *dhcp, *ip, *mask;
    } staying[] = {{"0", "192.0.2.10", "255.255.255.0"},
                   {"1", "127.0.0.58", "255.0.0.0"},
                   {"0", "127.0.0.2", "255.0.0.0"}};
    // Each setting must be accepted and must show as the stored ip when read at 127.0.0.57. This
    // shows the device stays at that address in all three cases.
    for (const auto& c : staying) {
        ASSERT_EQ(eth0("127.0.0.57", c.dhcp, c.ip, c.mask), "1") << c.ip;
        EXPECT_EQ(eth0Ip("127.0.0.57"), c.ip) << "still at 127.0.0.57";
    }
    EXPECT_EQ(query("127.0.0.2", sim.port(), R"({"cmd":"get_system_info"})").value("name"),
              "PS-SIM-0002");
}

// Each test gets a fresh temporary directory. args() points --state at state.json inside it and
// starts two devices, so stored entries for device 0 and device 1 both apply.
class SimState : public ::testing::Test {
  protected:
    QString stateFile() const { return dir.filePath("state.json"); }
    QStringList args() const { return {"--state", stateFile(), "--count", "2"}; }
    QTemporaryDir dir;
};

// Three runs share one state file. The first stores a name and a printmode and stops cleanly. The
// second checks both, stores a receive timeout and crashes. The third checks that the name and the
// timeout were both kept.
TEST_F(SimState, SettingsSurviveARestartAndACrash) {
    {
        SimProcess sim;
        std::string error;
        ASSERT_TRUE(sim.start(args(), error)) << error;
        EXPECT_EQ(ondractl(at(sim) + QStringList{"set-name", "Kept"}).status, 0);
        EXPECT_EQ(query("127.0.0.2", sim.port(), R"({"cmd":"set_printmode","printmode":"1"})")
                      .value("result"),
                  "1");
        // terminate returns the simulator's exit code; a clean stop must give 0.
        EXPECT_EQ(sim.terminate(), 0) << sim.errors().toStdString();
    }
    {
        SimProcess sim;
        std::string error;
        ASSERT_TRUE(sim.start(args(), error)) << error;
        EXPECT_EQ(query(sim.address(), sim.port(), R"({"cmd":"get_system_info"})").value("name"),
                  "Kept");
        EXPECT_EQ(query("127.0.0.2", sim.port(), R"({"cmd":"get_system_info"})").value("printmode"),
                  1);
        // A change acknowledged just before a crash is not lost.
        EXPECT_EQ(ondractl(at(sim) + QStringList{"set-recvtimeout", "77"}).status, 0);
        // The process ends right after the change is acknowledged, so the third start sees 77 only
        // if the change was stored before the reply went out.
        sim.crash();
    }
    SimProcess sim;
    std::string error;
    ASSERT_TRUE(sim.start(args(), error)) << error;
    const QJsonObject info = query(sim.address(), sim.port(), R"({"cmd":"get_system_info"})");
    EXPECT_EQ(info.value("name"), "Kept");
    EXPECT_EQ(info.value("recvtimeout"), 77);
    // Masking with the group and other read bits must leave no permission at all, so only the
    // owner can read the file.
    EXPECT_EQ(QFile(stateFile()).permissions() & (QFile::ReadGroup | QFile::ReadOther),
              QFile::Permissions())
        << "the state file holds cloud keys: owner only";
    // After a clean stop and a crash, no file matching *.tmp* may be left in the directory.
    EXPECT_TRUE(QDir(dir.path()).entryList({"*.tmp*"}, QDir::Files).isEmpty());
}

TEST_F(SimState, ACorruptFileIsKeptAsideAndDefaultsAreUsed) {
    // Truncated JSON text, cut off inside a string value.
    const QByteArray corrupt = R"({"version":1,"devices":[{"name":"Half)";
    {
        QFile f(stateFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(corrupt);
    }
    SimProcess sim;
    std::string error;
    ASSERT_TRUE(sim.start(args(), error)) << error;
    // The simulator must still start and use the default name PS-SIM-0001. The corrupt file is
    // moved aside byte for byte to state.json.bad, and both "is corrupt" and ".bad" must appear in
    // the error output.
    EXPECT_EQ(query(sim.address(), sim.port(), R"({"cmd":"get_system_info"})").value("name"),
              "PS-SIM-0001");
    QFile bad(stateFile() + ".bad");
    ASSERT_TRUE(bad.open(QIODevice::ReadOnly)) << "the corrupt file is kept";
    EXPECT_EQ(bad.readAll(), corrupt);
    EXPECT_TRUE(sim.errors().contains("is corrupt")) << sim.errors().toStdString();
    EXPECT_TRUE(sim.errors().contains(".bad")) << sim.errors().toStdString();
}

// A printmode stored as the string "one" is rejected and reported as "device 0 printmode" for the
// first entry. The well-typed name from the same entry is still loaded, and printmode falls back
// to 0.
TEST_F(SimState, MembersOfTheWrongTypeAreNamedAndTheRestIsKept) {
    {
        QFile f(stateFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"version":1,"devices":[{"name":"Stored","printmode":"one"}]})");
    }
    SimProcess sim;
    std::string error;
    ASSERT_TRUE(sim.start(args(), error)) << error;
    const QJsonObject info = query(sim.address(), sim.port(), R"({"cmd":"get_system_info"})");
    EXPECT_EQ(info.value("name"), "Stored");
    EXPECT_EQ(info.value("printmode"), 0);
    EXPECT_TRUE(sim.errors().contains("device 0 printmode")) << sim.errors().toStdString();
}

TEST_F(SimState, OverLongStoredValuesAreRefusedAsASettingWouldBe) {
    // For names of 5000 and 70000 characters, the first device falls back to its default name and
    // the error names device 0. The second entry's short name is still loaded. Each pass stops the
    // simulator before the file is rewritten.
    for (const int length : {5000, 70000}) {
        {
            QFile f(stateFile());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(R"({"version":1,"devices":[{"name":")" + QByteArray(length, 'N') +
                    R"("},{"name":"Short"}]})");
        }
        SimProcess sim;
        std::string error;
        ASSERT_TRUE(sim.start(args(), error)) << error;
        EXPECT_EQ(query(sim.address(), sim.port(), R"({"cmd":"get_system_info"})").value("name"),
                  "PS-SIM-0001")
            << length;
        EXPECT_EQ(query("127.0.0.2", sim.port(), R"({"cmd":"get_system_info"})").value("name"),
                  "Short");
        EXPECT_TRUE(sim.errors().contains("device 0 holds values too long for a reply"))
            << sim.errors().toStdString();
        EXPECT_EQ(sim.terminate(), 0) << sim.errors().toStdString();
    }
}

TEST_F(SimState, TemporaryFilesOfAStoppedWriterAreRemovedAtStart) {
    // A pid that runs no process: a child that has already ended.
    QProcess gone;
    // true exits at once. Its pid is read between start and finish, so once waitForFinished
    // returns it belongs to a process that no longer runs.
    gone.start("true", {});
    ASSERT_TRUE(gone.waitForStarted());
    const qint64 gonePid = gone.processId();
    ASSERT_TRUE(gone.waitForFinished());
    const QString stale = stateFile() + ".tmp." + QString::number(gonePid);
    // The second file carries this test's own pid, which is alive while the simulator starts.
    const QString stillWriting = stateFile() + ".tmp." + QString::number(getpid());
    for (const QString& name : {stale, stillWriting}) {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"version":1,"devices":[{"mqtt":{"appkey":"secret"}}]})");
    }
    SimProcess sim;
    std::string error;
    ASSERT_TRUE(sim.start(args(), error)) << error;
    // Start-up must remove the file whose pid runs no process and report "removed" with its path.
    // It must leave the file of the live pid in place.
    EXPECT_FALSE(QFile::exists(stale));
    EXPECT_TRUE(QFile::exists(stillWriting)) << "a running writer's file is its own";
    EXPECT_TRUE(sim.errors().contains("removed " + stale.toUtf8())) << sim.errors().toStdString();
}

}  // namespace
