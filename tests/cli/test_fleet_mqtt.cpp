// SPDX-License-Identifier: Apache-2.0
// Many devices through the broker on one connection: a real mosquitto, two of them bridged
// (devices at one site, ondractl at the other), and one restarted in the middle of a run.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QJsonDocument>
#include <future>
#include <memory>

#include "fleet_support.h"
#include "mqtt/device_peer.h"
#include "mqtt/mosquitto_broker.h"
#include "sim/sim_harness.h"
#include "support/tcp_peer.h"

namespace {

constexpr int kDevices = 20;

QByteArray deviceNumbers(const QString& base) {
    QByteArray out;
    for (int i = 1; i <= kDevices; ++i) {
        out += base.toUtf8() + QStringLiteral("-%1\n").arg(i, 4, 10, QChar('0')).toUtf8();
    }
    return out;
}

// How many clients connected to `broker` since its log held `from` bytes, and how many of
// them were ondractl's.
std::pair<int, int> connectionsSince(const MosquittoBroker& broker, size_t from) {
    const std::string log = broker.log().substr(from);
    int all = 0;
    int ours = 0;
    for (size_t at = log.find("New client connected"); at != std::string::npos;
         at = log.find("New client connected", at + 1)) {
        ++all;
        const size_t as = log.find(" as ", at);
        if (log.compare(as + 4, 9, "ondractl-") == 0) ++ours;
    }
    return {all, ours};
}

// Every target of the run has one line, and the simulated devices BASE-0001 to BASE-count
// each answered their own command; `others` more targets were in the list.
void expectAllAnswered(const FleetCtl::Result& r, const QString& base, int count = kDevices,
                       int others = 0) {
    ASSERT_EQ(r.status, 0) << r.err.toStdString() << r.out.toStdString();
    const auto lines = r.byTarget();
    ASSERT_EQ(lines.size(), static_cast<size_t>(count + others));
    EXPECT_EQ(r.lines.size(), lines.size()) << "one line for every target";
    for (int i = 1; i <= count; ++i) {
        const std::string no =
            QStringLiteral("%1-%2").arg(base).arg(i, 4, 10, QChar('0')).toStdString();
        const QJsonObject reply = lines.at(no).value("reply").toObject();
        EXPECT_EQ(reply.value("mqtt").toObject().value("dvsno").toString().toStdString(), no)
            << "each reply reached the command of its own device";
    }
}

// A TCP port nobody listens on at ::1 (0 when ::1 cannot be bound).
int unusedIpv6Port() {
    const int fd = socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    socklen_t len = sizeof a;
    int port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
        port = ntohs(a.sin6_port);
    }
    if (fd >= 0) close(fd);
    return port;
}

QStringList overBroker(const MosquittoBroker& broker, const QString& numbers) {
    return {"--way",        "mqtt",  "--broker",  QStringLiteral("127.0.0.1:%1").arg(broker.port()),
            "--device-nos", numbers, "--timeout", "5000"};
}

}  // namespace

TEST(FleetMqtt, TwentyDevicesOnOneBrokerConnection) {
    MosquittoBroker broker;
    std::string error;
    ASSERT_TRUE(broker.start(error)) << error;
    SimProcess sims;
    ASSERT_TRUE(
        sims.start({"--listen", "127.0.51.1", "--count", QString::number(kDevices), "--mqtt-broker",
                    QStringLiteral("127.0.0.1:%1").arg(broker.port()), "--device-no", "one"},
                   error))
        << error;
    const size_t before = broker.log().size();

    FleetCtl ctl;
    const auto r =
        ctl.run(overBroker(broker, ctl.file("nos", deviceNumbers("one"))) + QStringList{"info"});
    expectAllAnswered(r, "one");
    EXPECT_TRUE(r.err.contains("20 answered, 0 failed")) << r.err.toStdString();
    EXPECT_EQ(connectionsSince(broker, before), std::make_pair(1, 1))
        << "one broker connection served all " << kDevices << " devices";

    // A device that is not there fails alone, with the wait in its reason.
    const auto some = ctl.run(overBroker(broker, ctl.file("some", "one-0001\nnobody-here\n")) +
                              QStringList{"--timeout", "500", "set-printmode", "1"});
    EXPECT_EQ(some.status, 1);
    EXPECT_EQ(some.byTarget().at("one-0001").value("ok"), true);
    EXPECT_EQ(some.byTarget().at("nobody-here").value("error"),
              "no reply from device nobody-here within 500 ms");

    const auto noBroker =
        ctl.run({"--way", "mqtt", "--broker", QStringLiteral("127.0.0.1:%1").arg(unusedTcpPort()),
                 "--device-nos", ctl.file("nos", deviceNumbers("one")), "info"});
    EXPECT_EQ(noBroker.status, 3);
    EXPECT_TRUE(noBroker.out.isEmpty());
}

TEST(FleetMqtt, DevicesAtOneSiteAnswerThroughABridgedBroker) {
    // Site B: the broker ondractl talks to. Site A: the devices' broker, bridged to B.
    MosquittoBroker siteB;
    std::string error;
    ASSERT_TRUE(siteB.start(error)) << error;
    MosquittoBroker siteA;
    siteA.addConfig(
        "connection site-a\n"
        "address 127.0.0.1:" +
        std::to_string(siteB.port()) +
        "\n"
        "remote_clientid site-a-bridge\n"
        "remote_username " +
        std::string(MosquittoBroker::kUser) + "\nremote_password " + MosquittoBroker::kPassword +
        "\ntopic # both 0\n");
    ASSERT_TRUE(siteA.start(error)) << error;
    ASSERT_TRUE(siteB.waitForLog("site-a-bridge 0 #", 0, 10000)) << siteB.log();

    SimProcess sims;
    ASSERT_TRUE(
        sims.start({"--listen", "127.0.52.1", "--count", QString::number(kDevices), "--mqtt-broker",
                    QStringLiteral("127.0.0.1:%1").arg(siteA.port()), "--device-no", "far"},
                   error))
        << error;
    const size_t before = siteB.log().size();
    FleetCtl ctl;
    const auto r =
        ctl.run(overBroker(siteB, ctl.file("nos", deviceNumbers("far"))) + QStringList{"info"});
    expectAllAnswered(r, "far");
    EXPECT_EQ(connectionsSince(siteB, before), std::make_pair(1, 1));
}

// The broker restarts while the run is under way: ondractl and the devices connect again,
// the queries that were under way are asked again, and every device answers once.
TEST(FleetMqtt, ABrokerRestartInTheMiddleOfARunLeavesNoQueryUnanswered) {
    constexpr int kSims = 200;
    MosquittoBroker broker;
    std::string error;
    ASSERT_TRUE(broker.start(error)) << error;
    SimProcess sims;
    ASSERT_TRUE(
        sims.start({"--listen", "127.0.53.1", "--count", QString::number(kSims), "--mqtt-broker",
                    QStringLiteral("127.0.0.1:%1").arg(broker.port()), "--device-no", "mid"},
                   error))
        << error;
    // Two devices of the list hold back their answer to the first query. With two workers,
    // one waits on the first device and the other on the middle one: the run is surely under
    // way, with their queries in flight, when the broker goes, and the second half of the
    // simulated devices are asked only after it is back.
    DevicePeer first(broker.port(), "held-1", {{}, {R"({"name":"held-1"})"}});
    DevicePeer middle(broker.port(), "held-2", {{}, {R"({"name":"held-2"})"}});
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(middle.start());
    QByteArray numbers = "held-1\n";
    for (int i = 1; i <= kSims; ++i) {
        numbers += QStringLiteral("mid-%1\n").arg(i, 4, 10, QChar('0')).toUtf8();
        if (i == kSims / 2) numbers += "held-2\n";
    }
    const size_t before = broker.log().size();

    FleetCtl ctl;
    const QStringList args =
        overBroker(broker, ctl.file("nos", numbers)) + QStringList{"--jobs", "2", "info"};
    auto run = std::async(std::launch::async, [&ctl, &args] { return ctl.run(args); });
    const bool held = first.waitForRequests(1, 30000) && middle.waitForRequests(1, 30000);
    if (held) {
        EXPECT_TRUE(broker.restart(error)) << error;
    }
    const FleetCtl::Result r = run.get();
    ASSERT_TRUE(held) << "the held devices were never asked";

    expectAllAnswered(r, "mid", kSims, 2);
    const auto lines = r.byTarget();
    for (const char* no : {"held-1", "held-2"}) {
        EXPECT_EQ(lines.at(no).value("reply").toObject().value("name"), no);
    }
    EXPECT_GE(first.requests().size(), 2u) << "the query in flight was asked again";
    EXPECT_GE(middle.requests().size(), 2u) << "the query in flight was asked again";
    EXPECT_EQ(connectionsSince(broker, before).second, 2) << "ondractl connected once more";
}

// --broker [IPv6]:PORT names the same broker for many devices as for one: the port after
// the brackets, the address without them.
TEST(FleetMqtt, ABrokerGivenAsIpv6AddressAndPort) {
    const int v6port = unusedIpv6Port();
    ASSERT_NE(v6port, 0) << "::1 cannot be bound";
    MosquittoBroker broker;
    broker.addConfig("listener " + std::to_string(v6port) + " ::1\n");
    std::string error;
    ASSERT_TRUE(broker.start(error)) << error;
    ASSERT_TRUE(broker.waitForLog("Opening ipv6 listen socket on port " + std::to_string(v6port)))
        << broker.log();
    const QString v6broker = QStringLiteral("[::1]:%1").arg(v6port);
    SimProcess sims;
    ASSERT_TRUE(sims.start({"--listen", "127.0.53.1", "--count", QString::number(kDevices),
                            "--mqtt-broker", v6broker, "--device-no", "six"},
                           error))
        << error;

    FleetCtl ctl;
    const auto many = ctl.run({"--way", "mqtt", "--broker", v6broker, "--device-nos",
                               ctl.file("nos", deviceNumbers("six")), "info"});
    expectAllAnswered(many, "six");
    // The only listener on that port is the one on ::1.
    const std::string log = broker.log();
    const size_t ours = log.find(" as ondractl-");
    ASSERT_NE(ours, std::string::npos) << log;
    EXPECT_EQ(log.compare(log.rfind("New client connected from ", ours), 30,
                          "New client connected from ::1:"),
              0)
        << log;

    const auto one =
        ctl.run({"--way", "mqtt", "--broker", v6broker, "--device-no", "six-0002", "info"});
    EXPECT_EQ(one.status, 0) << one.err.toStdString();
    EXPECT_TRUE(one.out.contains("\"six-0002\"")) << one.out.toStdString();
}

// The reply wait is the one --timeout sets, for one device as for many: nobody answers on
// these topics, so both runs end with the wait they were given (the text says which).
TEST(FleetMqtt, TheReplyWaitIsTheTimeoutGivenForOneDeviceAndForMany) {
    MosquittoBroker broker;
    std::string error;
    ASSERT_TRUE(broker.start(error)) << error;
    const QString address = QStringLiteral("127.0.0.1:%1").arg(broker.port());
    FleetCtl ctl;

    const auto one = ctl.run({"--way", "mqtt", "--broker", address, "--device-no", "NOBODY",
                              "--timeout", "300", "info"});
    EXPECT_EQ(one.status, 1) << one.err.toStdString();
    EXPECT_TRUE(one.err.contains("within 300 ms")) << one.err.toStdString();

    const auto many =
        ctl.run({"--way", "mqtt", "--broker", address, "--device-nos",
                 ctl.file("nos", "NOBODY-1\nNOBODY-2\n"), "--timeout", "300", "info"});
    EXPECT_EQ(many.status, 1) << many.err.toStdString();
    ASSERT_EQ(many.lines.size(), 2u) << many.out.toStdString();
    for (const QJsonObject& line : many.lines) {
        EXPECT_TRUE(line.value("error").toString().contains("within 300 ms"))
            << QJsonDocument(line).toJson().toStdString();
    }
}

// A broker at an IPv6 address is named as it is written, in brackets, when it cannot be
// reached: for one device and for many.
TEST(FleetMqtt, AnUnreachableIpv6BrokerIsNamedInBrackets) {
    const int v6port = unusedIpv6Port();
    ASSERT_NE(v6port, 0) << "::1 cannot be bound";
    const QString v6broker = QStringLiteral("[::1]:%1").arg(v6port);
    FleetCtl ctl;
    const auto one =
        ctl.run({"--way", "mqtt", "--broker", v6broker, "--device-no", "six-0001", "info"});
    const auto many = ctl.run({"--way", "mqtt", "--broker", v6broker, "--device-nos",
                               ctl.file("nos", "six-0001\n"), "info"});
    for (const auto* r : {&one, &many}) {
        EXPECT_EQ(r->status, 3) << r->err.toStdString();
        EXPECT_TRUE(r->err.contains(("the MQTT broker at " + v6broker).toUtf8()))
            << r->err.toStdString();
    }
}
