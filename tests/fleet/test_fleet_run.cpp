// SPDX-License-Identifier: Apache-2.0
// The fleet run object every front end uses: each job is told its target's index (two
// targets may share an address), each target goes over its own way (network, MQTT through
// the one broker connection, USB for a USB target), and a broker that
// cannot be reached fails the device numbers alone, with the reason.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <map>
#include <memory>
#include <mutex>

#include "common/settings.h"
#include "fleet/fleet_jobs.h"
#include "fleet/fleet_run.h"
#include "mqtt/device_peer.h"
#include "mqtt/mosquitto_broker.h"
#include "protocol/device_session.h"
#include "protocol/firmware_file.h"
#include "protocol/packet.h"
#include "sim/sim_harness.h"
#include "support/tcp_peer.h"
#include "support/wire_bytes.h"

namespace {

// A print server on 127.0.0.1 that answers every command with `json`.
std::unique_ptr<TcpPeer> answering(const std::string& json) {
    const std::string reply = wire_packet(kCommandStart, json);
    return std::make_unique<TcpPeer>([reply](TcpPeer::Conn& conn) {
        const std::string head = conn.read(kHeadSize);
        if (head.size() != static_cast<size_t>(kHeadSize)) return;
        conn.read(read_head(head.data()).size);
        conn.send(reply);
        conn.close();
    });
}

Settings loopback(int brokerPort) {
    Settings s;
    s.readTimeoutMs = 3000;
    s.mqttHost = QStringLiteral("127.0.0.1");
    s.mqttPort = brokerPort;
    return s;
}

// What one run gave: each report by the sink's index, and the way and index each job saw.
struct Seen {
    std::mutex mutex;
    std::map<size_t, DeviceReport> reports;
    std::map<size_t, Way> wayOf;
    std::map<size_t, FleetTarget> targetOf;
};

// get_system_info on every target, noting what each job was given.
void runInfo(FleetRun& run, const std::vector<FleetTarget>& targets, Seen& seen) {
    const FleetRunner::Job info = command_job(command_row(CommandId::Info), {});
    run.run(
        targets,
        [&](DeviceSession& d, const FleetTarget& t, size_t index) {
            {
                std::lock_guard lock(seen.mutex);
                seen.wayOf[index] = d.target().way;
                seen.targetOf[index] = t;
            }
            return info(d, t, index);
        },
        [&](size_t index, const DeviceReport& r) {
            std::lock_guard lock(seen.mutex);
            seen.reports[index] = r;
        });
}

std::string replyName(const DeviceReport& r) {
    return r.replyCompact.value_or(std::string());
}

}  // namespace

// One address on two ports, listed twice more in another order: every job gets the index
// of its own entry, and each report holds the answer of the port that entry names.
TEST(FleetRunObject, TheJobIsToldItsTargetsIndex) {
    const auto a = answering(R"({"name":"A"})");
    const auto b = answering(R"({"name":"B"})");
    const std::vector<FleetTarget> targets = {
        {Way::Net, "127.0.0.1", a->port(), {}},
        {Way::Net, "127.0.0.1", b->port(), {}},
        {Way::Net, "127.0.0.1", b->port(), {}},
        {Way::Net, "127.0.0.1", a->port(), {}},
    };
    for (const int jobs : {1, 4}) {
        SCOPED_TRACE(jobs);
        FleetRun run(loopback(unusedTcpPort()), {jobs, 0, false});
        Seen seen;
        runInfo(run, targets, seen);
        ASSERT_EQ(seen.reports.size(), targets.size());
        for (size_t i = 0; i < targets.size(); ++i) {
            EXPECT_EQ(seen.targetOf.at(i).port, targets[i].port) << i;
            const DeviceReport& r = seen.reports.at(i);
            EXPECT_EQ(r.verdict, Verdict::Answered) << i << " " << r.error;
            EXPECT_EQ(r.port, targets[i].port) << i;
            EXPECT_EQ(replyName(r),
                      targets[i].port == a->port() ? R"({"name":"A"})" : R"({"name":"B"})")
                << i;
        }
    }
}

// An address, a device number and a USB target in one run: the network
// one over TCP, the device number through the broker, the third over the USB link (where
// no print server is plugged in here, so it fails, but it is tried there and nowhere else).
TEST(FleetRunObject, EachTargetGoesItsOwnWay) {
    MosquittoBroker broker;
    std::string error;
    ASSERT_TRUE(broker.start(error)) << error;
    DevicePeer device(broker.port(), "D-7", {{R"({"name":"D-7"})"}});
    ASSERT_TRUE(device.start());
    const auto net = answering(R"({"name":"N"})");
    const std::vector<FleetTarget> targets = {
        {Way::Net, "127.0.0.1", net->port(), {}},
        {Way::Mqtt, {}, 0, "D-7"},
        {Way::Usb, {}, 0, {}},
    };

    FleetRun run(loopback(broker.port()), {4, 0, false});
    ASSERT_TRUE(run.connect(targets, error)) << error;
    Seen seen;
    runInfo(run, targets, seen);
    ASSERT_EQ(seen.reports.size(), 3u);
    EXPECT_EQ(seen.wayOf.at(0), Way::Net);
    EXPECT_EQ(seen.wayOf.at(1), Way::Mqtt);
    EXPECT_EQ(seen.wayOf.at(2), Way::Usb);
    EXPECT_EQ(replyName(seen.reports.at(0)), R"({"name":"N"})");
    EXPECT_EQ(seen.reports.at(1).verdict, Verdict::Answered) << seen.reports.at(1).error;
    EXPECT_EQ(replyName(seen.reports.at(1)), R"({"name":"D-7"})");
    EXPECT_EQ(device.requests().size(), 1u);
    EXPECT_FALSE(seen.reports.at(2).ok());
    EXPECT_FALSE(seen.reports.at(2).error.empty());
}

// The broker is not there: connect() says so before anything is sent (ondractl stops
// there); a run that goes on reports the device numbers failed with that reason and still
// serves the addresses.
TEST(FleetRunObject, AnUnreachableBrokerFailsTheDeviceNumbersOnly) {
    const auto net = answering(R"({"name":"N"})");
    const std::vector<FleetTarget> targets = {
        {Way::Mqtt, {}, 0, "D-1"},
        {Way::Net, "127.0.0.1", net->port(), {}},
        {Way::Mqtt, {}, 0, "D-2"},
    };
    FleetRun run(loopback(unusedTcpPort()), {4, 0, false});
    std::string error;
    EXPECT_FALSE(run.connect(targets, error));
    ASSERT_FALSE(error.empty());

    Seen seen;
    runInfo(run, targets, seen);
    ASSERT_EQ(seen.reports.size(), 3u);
    for (const size_t i : {0u, 2u}) {
        EXPECT_EQ(seen.reports.at(i).verdict, Verdict::Failed) << i;
        EXPECT_EQ(seen.reports.at(i).error, error) << i;
        EXPECT_EQ(seen.reports.at(i).target, targets[i].deviceNo) << i;
        EXPECT_EQ(seen.wayOf.count(i), 0u) << "no job ran for " << i;
    }
    // The address's job and report carry its index in the list given, not in what was served.
    EXPECT_EQ(seen.wayOf.at(1), Way::Net);
    EXPECT_EQ(seen.reports.at(1).verdict, Verdict::Answered) << seen.reports.at(1).error;
    EXPECT_EQ(replyName(seen.reports.at(1)), R"({"name":"N"})");
}

// A rollout's notes tell how far each device is, by the operation's own step and words:
// bytes sent while the file goes out (never backwards, up to the whole file), then the
// wait for the new version; the report holds both versions.
TEST(FleetRunObject, RolloutNotesFollowTheOperationsSteps) {
    SimProcess sims;
    std::string error;
    ASSERT_TRUE(
        sims.start({"--listen", "127.0.43.1", "--count", "2", "--reboot-seconds", "1"}, error))
        << error;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fw.bin"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(100000, 'f'));
    file.close();
    FirmwareInfo info;
    ASSERT_TRUE(read_firmware_info(path.toStdString(), info, error)) << error;

    std::mutex mutex;
    std::map<size_t, std::vector<RolloutNote>> notes;
    Seen seen;
    FleetRun run(loopback(unusedTcpPort()), {kDefaultUpdateJobs, 0, false});
    const std::vector<FleetTarget> targets = {{Way::Net, "127.0.43.1", sims.port(), {}},
                                              {Way::Net, "127.0.43.2", sims.port(), {}}};
    run.run(targets,
            rollout_job(info, "fw.bin", 30,
                        [&](size_t index, const RolloutNote& note) {
                            std::lock_guard lock(mutex);
                            notes[index].push_back(note);
                        }),
            [&](size_t index, const DeviceReport& r) {
                std::lock_guard lock(seen.mutex);
                seen.reports[index] = r;
            });
    ASSERT_EQ(seen.reports.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const DeviceReport& r = seen.reports.at(i);
        EXPECT_EQ(r.verdict, Verdict::Updated) << r.error;
        EXPECT_EQ(r.softwareBefore, std::optional<std::string>("1.0.0"));
        EXPECT_EQ(r.softwareAfter, std::optional<std::string>("1.0.1"));
        const std::vector<RolloutNote>& n = notes[i];
        ASSERT_GE(n.size(), 2u);
        int64_t sent = 0;
        for (size_t k = 0; k + 1 < n.size(); ++k) {
            EXPECT_EQ(n[k].step, FirmwareStep::Send) << k;
            EXPECT_GE(n[k].sent, sent) << k;
            EXPECT_EQ(n[k].total, 100000) << k;
            sent = n[k].sent;
        }
        EXPECT_EQ(sent, 100000);
        EXPECT_EQ(n.back().step, FirmwareStep::WaitVersion);
        EXPECT_EQ(n.back().description,
                  "send fw.bin (100000 bytes) and wait up to 30 s for another version");
    }
}
