// SPDX-License-Identifier: Apache-2.0
// Firmware rollouts over many devices: each update checked by the version the device
// reports afterwards; --stop-after ends a rollout that goes wrong.

#include <gtest/gtest.h>

#include "fleet_support.h"
#include "sim/sim_harness.h"

namespace {

// Sends get_system_info to address:port through query and returns the reply's "software" field as
// text, so a test can read the version a device reports without going through the rollout.
QString software(const std::string& address, int port) {
    return query(address, port, R"({"cmd":"get_system_info"})").value("software").toString();
}

}  // namespace

TEST(FleetRollout, EveryDeviceComesBackWithANewVersion) {
    SimProcess fleet;
    std::string error;
    ASSERT_TRUE(fleet.start({"--listen", "127.0.41.1", "--count", "3"}, error)) << error;
    FleetCtl ctl;
    const QString firmware = ctl.file("fw-2.bin", QByteArray(10000, 'f'));
    // The hosts list gives bare addresses with no port, so --port supplies the one port all three
    // simulated devices share; the firmware is 10000 bytes of 'f'.
    const auto r = ctl.run({"--hosts", ctl.file("hosts", "127.0.41.1\n127.0.41.2\n127.0.41.3\n"),
                            "--port", QString::number(fleet.port()), "update", firmware});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    ASSERT_EQ(r.lines.size(), 3u);
    for (const QJsonObject& line : r.lines) {
        EXPECT_EQ(line.value("ok"), true);
        EXPECT_EQ(line.value("reply").toObject(), QJsonObject({{"result", "1"}}));
        // The version read before and the version read after must differ; the move from 1.0.0 to
        // 1.0.1 is what proves each device took the update.
        EXPECT_EQ(line.value("software_before"), "1.0.0");
        EXPECT_EQ(line.value("software_after"), "1.0.1");
    }
    EXPECT_TRUE(r.err.contains("3 updated, 0 failed")) << r.err.toStdString();
}

TEST(FleetRollout, OneRefusalStopsTheRolloutAfterStopAfter) {
    SimProcess refusing;
    SimProcess fleet;
    std::string error;
    // The 10000-byte firmware is larger than the 100 given to --max-firmware, and the test expects
    // this device to refuse it with result "0".
    ASSERT_TRUE(refusing.start({"--listen", "127.0.42.1", "--max-firmware", "100"}, error))
        << error;
    // The other three devices listen on the refusing device's port, so a single --port reaches all
    // four hosts in the list.
    ASSERT_TRUE(fleet.start(
        {"--listen", "127.0.42.2", "--count", "3", "--port", QString::number(refusing.port())},
        error))
        << error;
    FleetCtl ctl;
    const QString firmware = ctl.file("fw-2.bin", QByteArray(10000, 'f'));
    const QString hosts = ctl.file("hosts", "127.0.42.1\n127.0.42.2\n127.0.42.3\n127.0.42.4\n");
    // With one job at a time, the refusing first host finishes before any other starts, so
    // --stop-after 1 leaves the remaining three skipped rather than updated.
    const auto r = ctl.run({"--hosts", hosts, "--port", QString::number(refusing.port()), "--jobs",
                            "1", "--stop-after", "1", "update", firmware});
    EXPECT_EQ(r.status, 1);
    // Four lines are expected: the refused host plus one skipped line for each host that never
    // started.
    ASSERT_EQ(r.lines.size(), 4u) << r.out.toStdString();
    const QJsonObject& refused = r.lines[0];
    EXPECT_EQ(refused.value("target"), "127.0.42.1");
    EXPECT_EQ(refused.value("ok"), false);
    EXPECT_EQ(refused.value("error"), "the device refused the update");
    EXPECT_EQ(refused.value("reply").toObject().value("result"), "0");
    for (size_t i = 1; i < r.lines.size(); ++i) {
        EXPECT_EQ(r.lines[i].value("skipped"), true) << i;
        EXPECT_EQ(r.lines[i].value("ok"), false) << i;
    }
    EXPECT_TRUE(r.err.contains("0 updated, 1 failed, 3 not started")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("failed: 127.0.42.1: the device refused the update"))
        << r.err.toStdString();
    // Each skipped device is asked directly and must still report 1.0.0, which shows that skipping
    // really sent nothing to it.
    for (const char* a : {"127.0.42.2", "127.0.42.3", "127.0.42.4"}) {
        EXPECT_EQ(software(a, fleet.port()), "1.0.0") << a << " was not updated";
    }
}
