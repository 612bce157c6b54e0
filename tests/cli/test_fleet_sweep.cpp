// SPDX-License-Identifier: Apache-2.0
// ondractl over many simulated devices in one run: sweeps, target lists, --all.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <set>

#include "fleet_support.h"
#include "sim/sim_harness.h"
#include "support/tcp_peer.h"

namespace {

std::vector<std::string> addressesFrom(int first3, int first4, int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        out.push_back("127.0." + std::to_string(first3) + "." + std::to_string(first4 + i));
    }
    return out;
}

}  // namespace

TEST(FleetSweep, FiftyDevicesAndTheFaultyOnesInOneRun) {
    SimProcess fleet;
    SimProcess silent;
    SimProcess closing;
    std::string error;
    ASSERT_TRUE(fleet.start({"--listen", "127.0.21.1", "--count", "50"}, error)) << error;
    ASSERT_TRUE(silent.start({"--listen", "127.0.22.1", "--fault", "silent"}, error)) << error;
    ASSERT_TRUE(closing.start({"--listen", "127.0.22.2", "--fault", "close"}, error)) << error;

    FleetCtl ctl;
    // The list opens with a comment line, then the 50 working devices, then the two faulty ones,
    // each as address:port with its own process's port.
    const QByteArray hosts = "# the floor\n" + hostLines(addressesFrom(21, 1, 50), fleet.port()) +
                             "127.0.22.1:" + QByteArray::number(silent.port()) + "\n" +
                             "127.0.22.2:" + QByteArray::number(closing.port()) + "\n";
    // --timeout 1000 bounds how long the run waits on the silent device, and the two failures make
    // the run exit 1.
    const auto r = ctl.run({"--hosts", ctl.file("hosts", hosts), "--timeout", "1000", "info"});
    EXPECT_EQ(r.status, 1) << r.err.toStdString();
    ASSERT_EQ(r.lines.size(), 52u) << r.out.toStdString();
    // byTarget keys the lines by target, so a size of 52 also shows that no address got two lines.
    const auto lines = r.byTarget();
    ASSERT_EQ(lines.size(), 52u) << "one line per device";
    for (const std::string& a : addressesFrom(21, 1, 50)) {
        const QJsonObject& line = lines.at(a);
        EXPECT_EQ(line.value("ok"), true) << a;
        // Each simulated device reports its own address as its eth0 ip, so this check proves the
        // reply came from that address and not from a neighbour.
        EXPECT_EQ(line.value("reply").toObject().value("eth0").toObject().value("ip"),
                  QString::fromStdString(a));
        EXPECT_FALSE(line.contains("error")) << a;
    }
    const QJsonObject& quiet = lines.at("127.0.22.1");
    EXPECT_EQ(quiet.value("ok"), false);
    // The port in the line must be the one written in the list line, not one taken from anywhere
    // else.
    EXPECT_EQ(quiet.value("port"), silent.port()) << "the port the list gave";
    EXPECT_TRUE(quiet.value("error").toString().contains("no reply"))
        << quiet.value("error").toString().toStdString();
    const QJsonObject& closed = lines.at("127.0.22.2");
    EXPECT_EQ(closed.value("ok"), false);
    EXPECT_TRUE(closed.value("error").toString().contains("closed the connection"))
        << closed.value("error").toString().toStdString();
    EXPECT_TRUE(r.err.contains("50 answered, 2 failed")) << r.err.toStdString();
}

TEST(FleetSweep, SettingsReachEveryDeviceAndStdinCarriesTheList) {
    SimProcess fleet;
    std::string error;
    ASSERT_TRUE(fleet.start({"--listen", "127.0.23.1", "--count", "5"}, error)) << error;
    FleetCtl ctl;
    const auto addresses = addressesFrom(23, 1, 5);
    // "-" makes ondractl read the list from stdin; the text starts with a blank line that must be
    // skipped, and --jobs 2 works over the five devices two at a time.
    const auto r = ctl.run({"--hosts", "-", "--port", QString::number(fleet.port()), "--jobs", "2",
                            "set-printmode", "1"},
                           QByteArray("\n").append(hostLines(addresses, fleet.port())));
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    ASSERT_EQ(r.lines.size(), 5u);
    for (const QJsonObject& line : r.lines) {
        EXPECT_EQ(line.value("reply").toObject(), QJsonObject({{"result", "1"}}));
    }
    // Every device is asked again afterwards, so the check covers what the device now holds and
    // not only what it answered.
    for (const std::string& a : addresses) {
        EXPECT_EQ(query(a, fleet.port(), R"({"cmd":"get_system_info"})").value("printmode"), 1)
            << a;
    }
}

TEST(FleetSweep, ABadLineInTheListSendsNothing) {
    std::atomic<int> commands{0};
    // The handler bumps the counter once for each accepted connection; the test then relies on
    // device.connections() to show that none were made.
    TcpPeer device([&](TcpPeer::Conn&) { ++commands; });
    FleetCtl ctl;
    const QByteArray hosts = "127.0.0.1:" + QByteArray::number(device.port()) +
                             "\n# fine so far\n127.0.0.1:" + QByteArray::number(device.port()) +
                             "0000\n";
    // The same text is tried once as a file and once on stdin, so both ways of reading the list
    // must reject it the same way.
    for (const QStringList& source :
         {QStringList{"--hosts", ctl.file("hosts", hosts)}, QStringList{"--hosts", "-"}}) {
        const auto r = ctl.run(source + QStringList{"info"}, hosts);
        // Exit 2 with nothing on stdout and no connection made means the whole list is checked
        // before any device is contacted.
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_TRUE(r.err.contains(":3: the port must be a number from 1 to 65535"))
            << r.err.toStdString();
    }
    EXPECT_EQ(device.connections(), 0) << "nothing is sent when a line is bad";

    // A list holding only comments and blank lines, and a file that does not exist, are both
    // rejected with status 2.
    const auto empty = ctl.run({"--hosts", ctl.file("empty", "# nobody\n\n"), "info"});
    EXPECT_EQ(empty.status, 2);
    const auto missing = ctl.run({"--hosts", ctl.path("absent"), "info"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_TRUE(missing.err.contains("cannot read")) << missing.err.toStdString();
}

TEST(FleetSweep, AllActsOnTheDevicesHeardThatMatch) {
    // Both simulators announce themselves to this UDP port, and the config written below points
    // discovery at the same port.
    const int announcements = freeUdpPort();
    const QString to = QStringLiteral("127.0.0.1:%1").arg(announcements);
    SimProcess front;
    SimProcess back;
    std::string error;
    ASSERT_TRUE(front.start({"--listen", "127.0.24.1", "--count", "4", "--name", "Front",
                             "--announce-to", to, "--announce-every", "0.2"},
                            error))
        << error;
    ASSERT_TRUE(
        back.start({"--listen", "127.0.25.1", "--count", "3", "--name", "Back", "--port",
                    QString::number(front.port()), "--announce-to", to, "--announce-every", "0.2"},
                   error))
        << error;
    FleetCtl ctl;
    // The settings give ondractl the discovery port and a default device port, so the --all runs
    // need neither --hosts nor --port.
    ctl.settings({"[network]", QStringLiteral("discovery_port=%1").arg(announcements),
                  QStringLiteral("port=%1").arg(front.port())});

    // Collects the name from each line's reply into a set, so the checks do not depend on the
    // order devices answered in.
    const auto names = [](const FleetCtl::Result& r) {
        std::set<std::string> out;
        for (const QJsonObject& line : r.lines) {
            out.insert(line.value("reply").toObject().value("name").toString().toStdString());
        }
        return out;
    };
    // The 1.5 given to --all is several times the 0.2 announce interval, so every device should be
    // heard before the run acts on the ones whose name matches Front.
    const auto frontOnly = ctl.run({"--all", "1.5", "--match", "Front", "info"});
    ASSERT_EQ(frontOnly.status, 0) << frontOnly.err.toStdString();
    EXPECT_EQ(names(frontOnly),
              (std::set<std::string>{"Front-0001", "Front-0002", "Front-0003", "Front-0004"}));

    // The anchored pattern accepts only Back-0001 and Back-0003; Back-0002 and every Front name
    // fail it.
    const auto someBack = ctl.run({"--all", "1.5", "--match-re", "^Back-000[13]$", "info"});
    ASSERT_EQ(someBack.status, 0) << someBack.err.toStdString();
    EXPECT_EQ(names(someBack), (std::set<std::string>{"Back-0001", "Back-0003"}));

    const auto nobody = ctl.run({"--all", "1", "--match", "Side", "info"});
    EXPECT_EQ(nobody.status, 1);
    // Seven devices were heard, four Front and three Back, and when none of them matches, the run
    // exits 1.
    EXPECT_TRUE(nobody.err.contains("none of the 7 devices heard matches"))
        << nobody.err.toStdString();
}

// A value given as "-" is read from stdin once, and every device gets that same value.
TEST(FleetSweep, SecretsFromStdinReachEveryDevice) {
    SimProcess fleet;
    std::string error;
    ASSERT_TRUE(fleet.start({"--listen", "127.0.26.1", "--count", "3"}, error)) << error;
    FleetCtl ctl;
    const auto addresses = addressesFrom(26, 1, 3);
    // The three "-" values take the stdin lines in order: the first remote's key, the second
    // remote's key and the second remote's URL; the \r\n ending is stripped, leaving "key-two".
    const auto r = ctl.run({"--hosts", ctl.file("hosts", hostLines(addresses, fleet.port())),
                            "set-remote", "id-1", "-", "dv-1", "url-1", "id-2", "-", "dv-2", "-"},
                           "key-one\nkey-two\r\nurl-two\n");
    ASSERT_EQ(r.status, 0) << r.err.toStdString() << r.out.toStdString();
    ASSERT_EQ(r.lines.size(), 3u);
    for (const std::string& a : addresses) {
        const QJsonObject info = query(a, fleet.port(), R"({"cmd":"get_system_info"})");
        EXPECT_EQ(info.value("mqtt").toObject(), QJsonObject({{"appid", "id-1"},
                                                              {"appkey", "key-one"},
                                                              {"dvsno", "dv-1"},
                                                              {"server_url", "url-1"}}))
            << a;
        EXPECT_EQ(info.value("veltra").toObject(), QJsonObject({{"appid", "id-2"},
                                                                {"appkey", "key-two"},
                                                                {"dvsno", "dv-2"},
                                                                {"server_url", "url-two"}}))
            << a;
    }
}

// A device that refuses a setting (result 0) fails its line with its own words; the
// others are still served and the run exits 1.
TEST(FleetSweep, ARefusedSettingFailsWithTheDevicesError) {
    SimProcess fleet;
    std::string error;
    ASSERT_TRUE(fleet.start({"--listen", "127.0.27.1", "--count", "2"}, error)) << error;
    FleetCtl ctl;
    const auto r =
        ctl.run({"--hosts", ctl.file("hosts", hostLines(addressesFrom(27, 1, 2), fleet.port())),
                 "send", R"({"cmd":"set_printmode","printmode":"7"})"});
    EXPECT_EQ(r.status, 1) << r.err.toStdString();
    ASSERT_EQ(r.lines.size(), 2u) << r.out.toStdString();
    for (const QJsonObject& line : r.lines) {
        EXPECT_EQ(line.value("ok"), false);
        // The line's error is the device's own text, taken from its reply, and the reply's result
        // "0" is kept on the line as well.
        EXPECT_EQ(line.value("error"), "printmode must be 0 to 1");
        EXPECT_EQ(line.value("reply").toObject().value("result"), "0");
    }
    EXPECT_TRUE(r.err.contains("0 answered, 2 failed")) << r.err.toStdString();
}
