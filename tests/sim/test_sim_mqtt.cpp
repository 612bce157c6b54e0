// SPDX-License-Identifier: Apache-2.0
// ondra-sim answering over MQTT through the real mosquitto broker.

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <memory>

#include "mqtt/broker_suite.h"
#include "sim_harness.h"
#include "support/tcp_peer.h"

namespace {

// brokerAddress gives the shared broker's loopback host:port. overMqtt builds the ondractl options
// that reach a device number through that broker, with a 3000 ms timeout.
class SimMqtt : public BrokerSuite<> {
  protected:
    static QString brokerAddress() { return QStringLiteral("127.0.0.1:%1").arg(broker_->port()); }
    static QStringList overMqtt(const QString& deviceNo) {
        return {"--way",    "mqtt",          "--device-no", deviceNo,
                "--broker", brokerAddress(), "--timeout",   "3000"};
    }
};

// One simulated device is reached both over MQTT as sim-9 and over TCP. A rename sent through the
// broker must show in a TCP get_system_info.
TEST_F(SimMqtt, CommandsOverTheBrokerShareTheDeviceWithTcp) {
    SimProcess sim;
    std::string error;
    ASSERT_TRUE(sim.start(
        {"--mqtt-broker", brokerAddress(), "--device-no", "sim-9", "--reboot-seconds", "1"}, error))
        << error;

    const CtlResult info = ondractl(overMqtt("sim-9") + QStringList{"info"});
    ASSERT_EQ(info.status, 0) << info.err.toStdString();
    const QJsonObject o = QJsonDocument::fromJson(info.out).object();
    EXPECT_EQ(o.value("name"), "PS-SIM");
    // The device number given at start-up comes back as mqtt.dvsno in info.
    EXPECT_EQ(o.value("mqtt").toObject().value("dvsno"), "sim-9");

    EXPECT_EQ(ondractl(overMqtt("sim-9") + QStringList{"set-name", "Via broker"}).status, 0);
    EXPECT_EQ(query(sim.address(), sim.port(), R"({"cmd":"get_system_info"})").value("name"),
              "Via broker");

    // A reboot asked for over MQTT silences the TCP side too, for a while.
    EXPECT_EQ(ondractl(overMqtt("sim-9") + QStringList{"reboot"}).status, 0);
    // After the MQTT reboot, TCP commands must go unanswered (empty within 200 ms) within 3 s.
    // With a 1 s reboot, they must answer again within 10 s.
    EXPECT_TRUE(waitUntil(
        [&] { return command(sim.address(), sim.port(), R"({"cmd":"get_wlan_ap"})", 200).empty(); },
        3000));
    EXPECT_TRUE(waitUntil(
        [&] {
            return !command(sim.address(), sim.port(), R"({"cmd":"get_wlan_ap"})", 200).empty();
        },
        10000));
}

// A wrong password read from a file makes the simulator exit with code 1 and mention MQTT. stderr
// must not contain the password text. The right password, with a trailing newline, lets it start
// and answer ondractl over the broker.
TEST_F(SimMqtt, PasswordComesFromAFileAndNeverShows) {
    QTemporaryDir dir;
    QFile wrong(dir.filePath("password"));
    ASSERT_TRUE(wrong.open(QIODevice::WriteOnly));
    wrong.write("not-the-password\n");
    wrong.close();

    QProcess p;
    // Started directly rather than through SimProcess, so that its exit code and stderr can be
    // read once it stops.
    p.start(QStringLiteral(ONDRA_SIM_PATH),
            {"--port", "0", "--announce-to", QStringLiteral("127.0.0.1:%1").arg(freeUdpPort()),
             "--mqtt-broker", brokerAddress(), "--device-no", "sim-10", "--mqtt-password-file",
             wrong.fileName()});
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 1);
    const QByteArray err = p.readAllStandardError();
    EXPECT_TRUE(err.contains("MQTT")) << err.toStdString();
    EXPECT_FALSE(err.contains("not-the-password")) << err.toStdString();

    QFile right(dir.filePath("right"));
    ASSERT_TRUE(right.open(QIODevice::WriteOnly));
    right.write(QByteArray(MosquittoBroker::kPassword) + "\n");
    right.close();
    SimProcess sim;
    std::string error;
    ASSERT_TRUE(sim.start({"--mqtt-broker", brokerAddress(), "--device-no", "sim-11",
                           "--mqtt-password-file", right.fileName()},
                          error))
        << error;
    EXPECT_EQ(ondractl(overMqtt("sim-11") + QStringList{"info"}).status, 0);
}

}  // namespace
