// SPDX-License-Identifier: Apache-2.0
// Backup of many devices into one file, and restoring it onto fresh ones.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include "fleet/restore_plan.h"
#include "fleet_support.h"
#include "sim/sim_harness.h"
#include "support/tcp_peer.h"

namespace {

// The three loopback addresses the first test's sim listens on, and the targets whose settings are
// compared before and after the restore.
const std::vector<std::string> kAddresses = {"127.0.31.1", "127.0.31.2", "127.0.31.3"};

// Returns an empty object when the file cannot be opened or is not a JSON object, so a missing
// backup fails the comparisons rather than the test process.
QJsonObject readJson(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// The settings of each device in a backup file, by target (the run time left out).
std::map<std::string, QJsonObject> settingsIn(const QJsonObject& backup) {
    // Keyed by target text, so if two entries name the same target the later one replaces the
    // earlier.
    std::map<std::string, QJsonObject> out;
    for (const QJsonValue& v : backup.value("devices").toArray()) {
        QJsonObject system = v.toObject().value("system").toObject();
        // The run time differs between two backups taken at different moments, so it is removed to
        // let equal settings compare equal.
        system.remove("runtime");
        out[v.toObject().value("target").toString().toStdString()] =
            QJsonObject{{"system", system}, {"network", v.toObject().value("network")}};
    }
    return out;
}

}  // namespace

// Changes settings on three sim devices, backs them up, restores the file onto fresh sims at the
// same addresses and backs up again; both backups must hold the same settings per device.
TEST(FleetBackup, RestoreOntoFreshDevicesGivesTheSameSettings) {
    FleetCtl ctl;
    // The hosts give addresses only; the sim's port comes from --port on each run.
    const QString hosts = ctl.file("hosts", QByteArray("127.0.31.1\n127.0.31.2\n127.0.31.3\n"));
    const QString backupPath = ctl.path("fleet.json");
    QJsonObject before;
    {
        SimProcess old;
        std::string error;
        ASSERT_TRUE(old.start({"--listen", "127.0.31.1", "--count", "3"}, error)) << error;
        const QStringList at{"--hosts", hosts, "--port", QString::number(old.port())};
        // Each change goes to all three hosts in one run; a failure stops the test and prints the
        // command and stderr.
        for (const QStringList& change :
             {QStringList{"set-printmode", "1"},
              {"set-reboot", "3"},
              {"set-recvtimeout", "45"},
              {"set-usb-ports", "9200", "9201", "9202", "9203"},
              {"set-remote", "app1", "key1", "dvs1", "mqtt://a", "app2", "key2", "dvs2",
               "https://b"},
              {"set-mac", "02:AA:BB:CC:DD:EE"},
              {"set-eth0", "0", "10.20.30.40", "255.255.255.0", "10.20.30.1", "10.20.30.2"}}) {
            const auto r = ctl.run(at + change);
            ASSERT_EQ(r.status, 0) << change.join(' ').toStdString() << r.err.toStdString();
        }
        for (size_t i = 0; i < kAddresses.size(); ++i) {
            ASSERT_EQ(ctl.run({"--host", QString::fromStdString(kAddresses[i]), "--port",
                               QString::number(old.port()), "set-name",
                               QStringLiteral("Desk %1").arg(i + 1)})
                          .status,
                      0);
        }
        // One stdout line is expected for each of the three devices.
        const auto backup = ctl.run(at + QStringList{"backup", backupPath});
        ASSERT_EQ(backup.status, 0) << backup.err.toStdString();
        EXPECT_EQ(backup.lines.size(), 3u);
        EXPECT_EQ(backup.byTarget().at("127.0.31.2").value("name"), "Desk 2");
        // The app key set above is in the file (checked below) but must not reach stdout.
        EXPECT_FALSE(backup.out.contains("key1")) << "app keys go to the file only";
        // old goes out of scope at the end of this block, before fresh is started on the same
        // addresses.
        before = readJson(backupPath);
    }
    struct stat st {};
    ASSERT_EQ(stat(backupPath.toLocal8Bit().constData(), &st), 0);
    // Masking with 0777 keeps only the permission bits: the file holding app keys must be readable
    // and writable by its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(before.value("tool"), "ondractl");
    EXPECT_FALSE(before.value("version").toString().isEmpty());
    // A time ending in 'Z' is in UTC.
    EXPECT_TRUE(before.value("time").toString().endsWith('Z')) << "UTC";
    ASSERT_EQ(settingsIn(before).size(), 3u);
    EXPECT_EQ(
        settingsIn(before).at("127.0.31.1")["system"].toObject().value("mqtt").toObject().value(
            "appkey"),
        "key1");

    // Fresh devices on the same addresses: the backup names them by address.
    SimProcess fresh;
    std::string error;
    ASSERT_TRUE(fresh.start({"--listen", "127.0.31.1", "--count", "3"}, error)) << error;
    const QString port = QString::number(fresh.port());
    // No --hosts: the targets come from the backup's entries. --with-network adds the mac and eth0
    // steps.
    const auto restore = ctl.run({"--port", port, "restore", backupPath, "--with-network"});
    ASSERT_EQ(restore.status, 0) << restore.err.toStdString() << restore.out.toStdString();
    ASSERT_EQ(restore.lines.size(), 3u);
    // The steps go out in the catalogue's restore order, named by each row's setting.
    EXPECT_EQ(restore.lines[0].value("restored").toArray(),
              QJsonArray({"name", "printmode", "reboot", "recvtimeout", "usb ports",
                          "remote parameters", "mac", "eth0"}));
    // The summary is written to stderr, not among the per-device lines.
    EXPECT_TRUE(restore.err.contains("3 restored, 0 failed")) << restore.err.toStdString();

    // The second backup reads the fresh devices; with the run time left out it must equal the
    // first per address.
    const auto again =
        ctl.run({"--hosts", hosts, "--port", port, "backup", ctl.path("after.json")});
    ASSERT_EQ(again.status, 0) << again.err.toStdString();
    const auto after = settingsIn(readJson(ctl.path("after.json")));
    const auto expected = settingsIn(before);
    for (const std::string& a : kAddresses) {
        EXPECT_EQ(after.at(a), expected.at(a)) << a;
    }
}

// A dry restore must print the commands it would send and open no connection to the device the
// entry names.
TEST(FleetBackup, DryRunPrintsTheCommandsAndSendsNothing) {
    std::atomic<int> commands{0};
    TcpPeer device([&](TcpPeer::Conn&) { ++commands; });
    FleetCtl ctl;
    // Values mix text and numbers ("printmode":"1", "reboot":2, usb ports of both kinds); every
    // one goes out as text, so reboot 2 becomes "2" and port 9101 becomes "9101". There is no
    // recvtimeout, so no step sets it.
    const QByteArray backup =
        R"({"tool":"ondractl","version":"0.1","time":"2024-12-13T10:00:00Z","devices":[
{"target":"127.0.0.1","way":"net","port":)" +
        QByteArray::number(device.port()) +
        R"(,"system":{"name":"Desk","printmode":"1","reboot":2,"usb0":{"port":"9100"},"usb1":{"port":9101},"usb2":{"port":"9102"},"usb3":{"port":"9103"},"mqtt":{"appid":"a","appkey":"secret-1","dvsno":"d","server_url":"u"},"veltra":{"appid":"","appkey":"secret-2","dvsno":"","server_url":""},"eth0":{"ip":"127.0.0.1","mac":"02:00:00:00:00:01"}},"network":{"eth0":{"dhcp":0,"ip":"10.0.0.9","mask":"255.0.0.0","gateway":"10.0.0.1","dns":"10.0.0.1"}}}
]})";
    const auto r = ctl.run({"restore", ctl.file("b.json", backup), "--dry-run", "--with-network"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_EQ(r.lines[0].value("target"), "127.0.0.1");
    EXPECT_EQ(r.lines[0].value("dry_run"), true);
    const QJsonArray expected = QJsonDocument::fromJson(R"([
        {"cmd":"set_system_name","name":"Desk"},
        {"cmd":"set_printmode","printmode":"1"},
        {"cmd":"set_reboot","reboot":"2"},
        {"cmd":"set_usb_port","port0":"9100","port1":"9101","port2":"9102","port3":"9103"},
        {"cmd":"set_remote","mqtt":{"appid":"a","appkey":"***","dvsno":"d","server_url":"u"},
         "veltra":{"appid":"","appkey":"***","dvsno":"","server_url":""}},
        {"cmd":"set_eth0_mac","mac":"02:00:00:00:00:01"},
        {"cmd":"set_eth0_config","dhcp":"0","ip":"10.0.0.9","mask":"255.0.0.0","gateway":"10.0.0.1","dns":"10.0.0.1"}
    ])")
                                    .array();
    // Both app keys, mqtt's and veltra's, appear as "***".
    EXPECT_EQ(r.lines[0].value("commands").toArray(), expected) << r.out.toStdString();
    EXPECT_FALSE(r.out.contains("secret")) << "app keys are masked";
    EXPECT_EQ(device.connections(), 0) << "a dry run sends nothing";
}

// Every case is a backup that must be refused with status 2, a message on stderr and nothing on
// stdout, and no case may open a connection to the device.
TEST(FleetBackup, ABadBackupSendsNothing) {
    std::atomic<int> commands{0};
    TcpPeer device([&](TcpPeer::Conn&) { ++commands; });
    FleetCtl ctl;
    const QByteArray port = QByteArray::number(device.port());
    const QByteArray at = R"("target":"127.0.0.1","port":)" + port;
    const QByteArray good = "{" + at + R"(,"system":{"name":"x"}})";
    // A 5000-byte text is put into a name or an app key to make a command too long to send.
    const QByteArray big(5000, 'k');
    // KEY is swapped for the long text in one case, so the remote parameters step is the one
    // refused.
    const QByteArray remote = R"("mqtt":{"appid":"a","appkey":"KEY","dvsno":"d","server_url":"u"},)"
                              R"("veltra":{"appid":"","appkey":"","dvsno":"","server_url":""})";
    const struct {
        QByteArray devices;
        const char* error;
        // Only the cases that set this pass --with-network; "eth0 is missing" and the dhcp range
        // check are reached only then.
        bool withNetwork = false;
    } cases[] = {
        {"{" + at + R"(,"system":{"printmode":"fast"}})", "printmode is not a whole number"},
        {"{" + at + R"(,"system":{"usb0":{"port":1}}})", "usb0 to usb3 are not all there"},
        {R"({"target":"not an address","system":{"name":"x"}})", "is not an IPv4 address"},
        {"{" + at + R"(,"system":{"name":"x"}})", "eth0 is missing", true},
        // A way that is no word is refused, not taken for the network.
        {"{" + at + R"(,"way":1,"system":{"name":"x"}})", "way must be"},
        {"{" + at + R"(,"way":null,"system":{"name":"x"}})", "way must be"},
        {"{" + at + R"(,"way":true,"system":{"name":"x"}})", "way must be"},
        {R"({"target":2130706433,"system":{"name":"x"}})", "target must be text"},
        {R"({"target":"127.0.0.1","port":"80","system":{"name":"x"}})", "port must be"},
        {R"({"target":"127.0.0.1","port":80.5,"system":{"name":"x"}})", "port must be"},
        {"{" + at + R"(,"system":[1]})", "system is not an object"},
        {"{" + at + R"(,"system":{"name":true}})", "name is not text"},
        {"{" + at +
             R"(,"system":{"usb0":{"port":1},"usb1":{"port":2},"usb2":{"port":3},)"
             R"("usb3":{"port":70000}}})",
         "usb3.port must be from 0 to 65535"},
        {"{" + at +
             R"(,"system":{"name":"x","eth0":{"mac":"m"}},"network":{"eth0":{"dhcp":2,"ip":"",)"
             R"("mask":"","gateway":"","dns":""}}})",
         "dhcp must be from 0 to 1", true},
        // Texts no packet can carry are found before the first connection, in any entry.
        {good + ",{" + at + R"(,"way":"net","system":{"name":")" + big + R"("}})",
         "entry 2: (127.0.0.1) name: the command is"},
        {R"({"target":"127.0.0.1","port":)" + port + R"(,"system":{)" +
             QByteArray(remote).replace("KEY", big) + "}}",
         "remote parameters: the command is"},
        {good + "," + good, "entry 2: (127.0.0.1) names a device an earlier entry names"},
        {"7", "entry 1: is not an object"},
        {"", "holds no devices"},
        {"{" + at + R"(,"system":{"name":"\x41"}})",
         "is not a backup of ondractl: the text is not JSON"},
        // Deeper than the strict reader goes: said so, not taken for text that is no JSON.
        {"{" + at + R"(,"system":{"name":"x"},"deep":)" + QByteArray(1100, '[') +
             QByteArray(1100, ']') + "}",
         "is not a backup of ondractl: the text is nested too deeply (over 1024 levels)"},
    };
    for (const auto& c : cases) {
        // Each case rewrites the same file, wrapping its entries in a devices array under the
        // right tool.
        const QString path =
            ctl.file("bad.json", R"({"tool":"ondractl","devices":[)" + c.devices + "]}");
        QStringList args{"restore", path};
        if (c.withNetwork) args << "--with-network";
        const auto r = ctl.run(args);
        EXPECT_EQ(r.status, 2) << c.error;
        EXPECT_TRUE(r.err.contains(c.error)) << c.error << ": " << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    }
    // A file whose top level is an array is refused with the same status.
    EXPECT_EQ(ctl.run({"restore", ctl.file("no.json", "[]")}).status, 2);
    // Counted once after all cases: none of them reached the device, even those with a good first
    // entry.
    EXPECT_EQ(device.connections(), 0);
}

// The first entry is sound and the second is refused; read_backup must fail and hand out neither.
TEST(FleetBackup, ABackupIsReadWholeOrNotAtAll) {
    FleetCtl ctl;
    const QString path = ctl.file("b.json", R"({"tool":"ondractl","devices":[
{"target":"127.0.0.1","system":{"name":"good"}},
{"target":"127.0.0.2","way":"usb","system":{"name":"bad"}}]})");
    std::vector<BackupEntry> entries;
    std::string error;
    EXPECT_FALSE(read_backup(path.toStdString(), false, CodePage{}, entries, error));
    EXPECT_TRUE(entries.empty()) << "no entry of a refused backup is handed out";
    // The error names the entry by its place, counting from 1, and its target.
    EXPECT_NE(error.find("entry 2: (127.0.0.2) way must be"), std::string::npos) << error;
}

// With --by-name each entry is matched to the device carrying its name, not to its target address;
// entries here name 127.0.99.x, where no device listens.
TEST(FleetBackup, RestoreByNameFindsTheDeviceOfEachEntry) {
    SimProcess fleet;
    std::string error;
    ASSERT_TRUE(fleet.start({"--listen", "127.0.32.1", "--count", "3"}, error)) << error;
    const QString port = QString::number(fleet.port());
    FleetCtl ctl;
    // Entries for two names, made at other addresses; the third device has no entry.
    const QByteArray backup = R"({"tool":"ondractl","devices":[
{"target":"127.0.99.1","system":{"name":"PS-SIM-0003","recvtimeout":71}},
{"target":"127.0.99.2","system":{"name":"PS-SIM-0001","recvtimeout":72}}
]})";
    const QString hosts = ctl.file("hosts", "127.0.32.1\n127.0.32.2\n127.0.32.3\n");
    const auto r = ctl.run(
        {"--hosts", hosts, "--port", port, "restore", ctl.file("b.json", backup), "--by-name"});
    // Status 1 marks a run in which a device failed, unlike status 2 for input refused before any
    // device is reached.
    EXPECT_EQ(r.status, 1) << r.err.toStdString();
    const auto lines = r.byTarget();
    ASSERT_EQ(lines.size(), 3u) << r.out.toStdString();
    EXPECT_EQ(lines.at("127.0.32.1").value("ok"), true);
    EXPECT_EQ(lines.at("127.0.32.3").value("ok"), true);
    // The device whose name no entry holds gets an error line and no change.
    EXPECT_TRUE(lines.at("127.0.32.2").value("error").toString().contains("no entry"));
    EXPECT_EQ(
        query("127.0.32.3", fleet.port(), R"({"cmd":"get_system_info"})").value("recvtimeout"), 71);
    EXPECT_EQ(
        query("127.0.32.1", fleet.port(), R"({"cmd":"get_system_info"})").value("recvtimeout"), 72);
    EXPECT_EQ(
        query("127.0.32.2", fleet.port(), R"({"cmd":"get_system_info"})").value("recvtimeout"), 30);
}

TEST(FleetBackup, ARunInWhichNoDeviceAnswersKeepsTheLastBackup) {
    FleetCtl ctl;
    const QString path = ctl.file("fleet.json", "the last good backup");
    // The only host is a port no one listens on, so no device answers.
    const QString hosts = ctl.file("hosts", "127.0.0.1:" + QByteArray::number(unusedTcpPort()));
    const auto r = ctl.run({"--hosts", hosts, "backup", path});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains("was left as it was")) << r.err.toStdString();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The previous contents are still there byte for byte, even though they are no backup at all.
    EXPECT_EQ(f.readAll(), "the last good backup");
    // Only the hosts file and the backup remain in the folder.
    EXPECT_EQ(QDir(ctl.path("")).entryList(QDir::Files).size(), 2) << "no temporary file is left";
}
