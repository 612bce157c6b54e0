// SPDX-License-Identifier: Apache-2.0
// Queries, settings and malformed commands, against ondra-sim over raw TCP and ondractl.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <memory>
#include <vector>

#include "protocol/packet.h"
#include "sim_harness.h"
#include "support/wire_bytes.h"

namespace {

// Each test owns one simulator process: start() launches it with the test's arguments and reports
// the launch error on failure, and ask() sends one framed command to it.
class SimCommands : public ::testing::Test {
  protected:
    void start(const QStringList& args = {}) {
        std::string error;
        ASSERT_TRUE(sim.start(args, error)) << error;
    }
    // query gives an empty object when no well-formed reply came, so the member checks after it
    // fail instead of reading garbage.
    QJsonObject ask(const std::string& json) { return query(sim.address(), sim.port(), json); }

    SimProcess sim;
};

// A member by dotted path ("eth0.mac").
QJsonValue member(QJsonObject o, const QString& path) {
    // For "eth0.mac" the parts are eth0 and mac: every part but the last steps into a nested
    // object, and a missing step becomes an empty object, so the result is then undefined rather
    // than an error. o is taken by value, so the walk leaves the caller's object alone.
    const QStringList parts = path.split('.');
    for (int i = 0; i + 1 < parts.size(); ++i) o = o.value(parts[i]).toObject();
    return o.value(parts.last());
}

// Text that is not a JSON object, including empty output, parses to an empty object.
QJsonObject parse(const QByteArray& text) {
    return QJsonDocument::fromJson(text).object();
}

TEST_F(SimCommands, SystemInfoHasEveryMemberTheToolReads) {
    start({"--name", "Desk"});
    const QJsonObject info = ask(R"({"cmd":"get_system_info"})");
    ASSERT_FALSE(info.isEmpty()) << "no well-framed JSON reply";
    EXPECT_EQ(info.value("name").toString(), "Desk");
    EXPECT_TRUE(info.value("software").isString());
    EXPECT_TRUE(info.value("runtime").isString());
    // The -1 default keeps a missing or non-numeric printmode from passing as 0.
    EXPECT_EQ(info.value("printmode").toInt(-1), 0);
    EXPECT_TRUE(info.value("reboot").isDouble());
    EXPECT_TRUE(info.value("recvtimeout").isDouble());
    for (const char* iface : {"eth0", "wlan", "4g"}) {
        EXPECT_TRUE(member(info, QString(iface) + ".ip").isString()) << iface;
        EXPECT_TRUE(member(info, QString(iface) + ".mac").isString()) << iface;
    }
    // eth0 reports the loopback address the simulator listens on.
    EXPECT_EQ(member(info, "eth0.ip").toString().toStdString(), sim.address());
    for (const char* usb : {"usb0", "usb1", "usb2", "usb3"}) {
        for (const char* key : {".dev", ".port", ".info"}) {
            // The USB members only have to be present; any JSON type is accepted.
            EXPECT_FALSE(member(info, QString(usb) + key).isUndefined()) << usb << key;
        }
    }
    for (const char* cloud : {"mqtt", "veltra"}) {
        for (const char* key : {".appid", ".appkey", ".server_url", ".dvsno"}) {
            EXPECT_TRUE(member(info, QString(cloud) + key).isString()) << cloud << key;
        }
    }
    EXPECT_FALSE(info.contains("hardware"));

    const QJsonObject net = ask(R"({"cmd":"get_network_info"})");
    for (const char* iface : {"eth0", "wlan"}) {
        EXPECT_TRUE(member(net, QString(iface) + ".dhcp").isDouble()) << iface;
        for (const char* key : {".ip", ".mask", ".gateway", ".dns"}) {
            EXPECT_TRUE(member(net, QString(iface) + key).isString()) << iface << key;
        }
    }
}

TEST_F(SimCommands, AccessPointScanListsTheConfiguredNumber) {
    // Zero access points must still give an array, only an empty one. Each count gets its own
    // simulator s, and the fixture's sim is never started here.
    for (const int count : {3, 0}) {
        SimProcess s;
        std::string error;
        ASSERT_TRUE(s.start({"--access-points", QString::number(count)}, error)) << error;
        const QJsonObject reply = query(s.address(), s.port(), R"({"cmd":"get_wlan_ap"})");
        ASSERT_TRUE(reply.value("ap").isArray()) << count;
        const QJsonArray aps = reply.value("ap").toArray();
        EXPECT_EQ(aps.size(), count);
        for (const auto& ap : aps) {
            EXPECT_TRUE(ap.toObject().value("ssid").isString());
            EXPECT_TRUE(ap.toObject().value("mac").isString());
            EXPECT_FALSE(ap.toObject().value("signal").isUndefined());
        }
    }
}

TEST_F(SimCommands, EverySettingFromOndractlShowsInTheNextQuery) {
    start();
    // The cases run in order against one simulator, so later ones build on earlier ones: the
    // second set-wlan switches to DHCP with empty addresses, which the wlan.ip check after the
    // loop relies on. The lowercase MAC must come back with upper-case hex digits.
    const struct {
        QStringList args;
        QString query;  // info or network
        QString path;
        QJsonValue expected;
    } cases[] = {
        {{"set-name", "Front desk"}, "info", "name", "Front desk"},
        {{"set-printmode", "1"}, "info", "printmode", 1},
        {{"set-reboot", "3"}, "info", "reboot", 3},
        {{"set-recvtimeout", "45"}, "info", "recvtimeout", 45},
        {{"set-mac", "02:11:22:33:44:5a"}, "info", "eth0.mac", "02:11:22:33:44:5A"},
        {{"set-usb-ports", "9200", "9201", "9202", "9203"}, "info", "usb2.port", "9202"},
        // Outside loopback: stored, while the device stays where it is (SimMove).
        {{"set-eth0", "0", "203.0.113.9", "255.255.255.0", "203.0.113.254", "203.0.113.53"},
         "network",
         "eth0.ip",
         "203.0.113.9"},
        {{"set-eth0", "1", "", "", "", ""}, "network", "eth0.dhcp", 1},
        {{"set-wlan", "SimNet-2", "pw", "0", "127.0.1.9", "255.255.0.0", "127.0.1.254",
          "127.0.1.53"},
         "network",
         "wlan.mask",
         "255.255.0.0"},
        {{"set-wlan", "SimNet-1", "pw", "1", "", "", "", ""}, "network", "wlan.ssid", "SimNet-1"},
        {{"set-remote", "app1", "key1", "dv1", "mqtt://127.0.0.1:1883", "app2", "key2", "dv2",
          "mqtt://127.0.0.1:1884"},
         "info",
         "veltra.server_url",
         "mqtt://127.0.0.1:1884"},
    };
    for (const auto& c : cases) {
        // Each setting goes through ondractl, which must exit 0 and print result 1. It is then
        // read back with ondractl's info or network command rather than over raw TCP.
        const CtlResult set = ondractl(at(sim) + c.args);
        EXPECT_EQ(set.status, 0) << c.args.join(' ').toStdString() << ": " << set.err.toStdString();
        EXPECT_EQ(parse(set.out).value("result").toString(), "1")
            << c.args.join(' ').toStdString() << ": " << set.out.toStdString();
        const CtlResult got = ondractl(at(sim) + QStringList{c.query});
        EXPECT_EQ(member(parse(got.out), c.path), c.expected)
            << c.args.join(' ').toStdString() << ": " << got.out.toStdString();
    }
    // Members set by one command and not checked above.
    const QJsonObject info = ask(R"({"cmd":"get_system_info"})");
    // key1 and dv1 are the mqtt half of the set-remote case; 9200 is the first of the four ports
    // given to set-usb-ports, which fill usb0 to usb3 in order.
    EXPECT_EQ(member(info, "mqtt.appkey").toString(), "key1");
    EXPECT_EQ(member(info, "mqtt.dvsno").toString(), "dv1");
    EXPECT_EQ(member(info, "usb0.port").toString(), "9200");
    EXPECT_EQ(member(info, "wlan.ip").toString(), "");  // DHCP, no address given
}

TEST_F(SimCommands, RefusedSettingsSayWhyAndChangeNothing) {
    start();
    // Snapshots taken before the refusals. runtime is dropped from this snapshot and from the
    // later one, so only the other members are compared.
    QJsonObject before = ask(R"({"cmd":"get_system_info"})");
    const QJsonObject netBefore = ask(R"({"cmd":"get_network_info"})");
    before.remove("runtime");
    // 4000 characters, enough to be refused as too long.
    const std::string longName(4000, 'n');
    // Values outside any integer range, 1e300 and -1e19, are refused as not integers rather than
    // as out of range. Each error text must match exactly.
    const struct {
        std::string json;
        QString why;
    } cases[] = {
        {R"({"cmd":"set_printmode","printmode":"2"})", "printmode must be 0 to 1"},
        {R"({"cmd":"set_printmode","printmode":"1x"})", "printmode is not an integer"},
        {R"({"cmd":"set_printmode","printmode":1e300})", "printmode is not an integer"},
        {R"({"cmd":"set_printmode","printmode":-1e19})", "printmode is not an integer"},
        {R"({"cmd":"set_reboot","reboot":"8"})", "reboot must be 0 to 7"},
        {R"({"cmd":"set_recvtimeout","recvtimeout":"-5"})", "recvtimeout must be 0 to 65535"},
        {R"({"cmd":"set_eth0_mac","mac":"zz:11:22:33:44:55"})", "mac is not a unicast MAC address"},
        {R"({"cmd":"set_eth0_mac","mac":"01:00:5E:00:00:01"})", "mac is not a unicast MAC address"},
        {R"({"cmd":"set_usb_port","port0":"9100","port1":"0","port2":"1","port3":"2"})",
         "port1 must be 1 to 65535"},
        {R"({"cmd":"set_usb_port","port0":"9100"})", "missing port1"},
        {R"({"cmd":"set_eth0_config","dhcp":"0","ip":"300.1.1.1","mask":"255.0.0.0","gateway":"","dns":""})",
         "ip is not an IPv4 address"},
        {R"({"cmd":"set_eth0_config","dhcp":"0","ip":"127.0.0.2","mask":"255.0.255.0","gateway":"","dns":""})",
         "mask is not a netmask"},
        {R"({"cmd":"set_eth0_config","dhcp":"0","ip":"","mask":"","gateway":"","dns":""})",
         "a fixed address needs ip and mask"},
        {R"({"cmd":"set_wlan_config","utf8":"0","ssid":"x","dhcp":"1","ip":"","mask":"","gateway":"","dns":""})",
         "missing password"},
        {R"({"cmd":"set_remote","mqtt":"x","veltra":{}})", "mqtt is not an object"},
        {R"({"cmd":"set_system_name","name":")" + longName + R"("})", "value too long"},
        {R"({"cmd":"format_disk"})", "unknown command"},
        {R"({"name":"x"})", "missing cmd"},
    };
    // Every refusal still gets a JSON reply, carrying result 0 and the reason.
    for (const auto& c : cases) {
        const QJsonObject reply = ask(c.json);
        EXPECT_EQ(reply.value("result").toString(), "0") << c.json.substr(0, 80);
        EXPECT_EQ(reply.value("error").toString(), c.why) << c.json.substr(0, 80);
    }
    QJsonObject after = ask(R"({"cmd":"get_system_info"})");
    after.remove("runtime");
    // No refused command may leave part of its change behind: for example, port0 9100 from the
    // set_usb_port case with a bad port1 must not be stored.
    EXPECT_EQ(after, before);
    EXPECT_EQ(ask(R"({"cmd":"get_network_info"})"), netBefore);
}

TEST_F(SimCommands, MalformedCommandsGetAnErrorReply) {
    start();
    const std::string json = R"({"cmd":"get_system_info"})";
    // badCrc is a correct packet with byte 4 raised by one; the case names this a checksum one too
    // high.
    std::string badCrc = wire_packet(kCommandStart, json);
    badCrc[4] = static_cast<char>(badCrc[4] + 1);
    std::string tooLong = wire_packet(kCommandStart, json);
    // tooLong keeps its short text, but its header now announces 5000 bytes, so the device must
    // refuse from the header alone instead of waiting for text that never comes.
    THead head = read_head(tooLong.data());
    head.size = 5000;
    write_head(tooLong.data(), head);
    const struct {
        const char* what;
        std::string bytes;
        QString why;
    } cases[] = {
        {"announcement start mark", wire_packet(kAnnounceStart, json), "bad start mark"},
        {"zero start mark", std::string(8, '\0') + json, "bad start mark"},
        {"checksum one too high", badCrc, "bad checksum"},
        {"size beyond a packet", tooLong, "command too long"},
        {"text that is not JSON", wire_packet(kCommandStart, "hello"), "not a JSON object"},
        {"a JSON array", wire_packet(kCommandStart, "[1,2]"), "not a JSON object"},
        {"empty text", wire_packet(kCommandStart, ""), "not a JSON object"},
    };
    // A fresh connection per case, because the device closes the connection after the error reply,
    // which closedWithin checks.
    for (const auto& c : cases) {
        RawConnection conn(sim.address(), sim.port());
        ASSERT_TRUE(conn.connected());
        ASSERT_TRUE(conn.send(c.bytes));
        const QJsonObject reply = parse(QByteArray::fromStdString(conn.readReply()));
        EXPECT_EQ(reply.value("result").toString(), "0") << c.what;
        EXPECT_EQ(reply.value("error").toString(), c.why) << c.what;
        EXPECT_TRUE(conn.closedWithin(3000)) << c.what << ": the device ends the exchange";
    }
    // PS-SIM is the name the simulator reports when no --name is given; this query shows the
    // errors did not stop it.
    EXPECT_EQ(ask(json).value("name").toString(), "PS-SIM") << "still serving";
}

TEST_F(SimCommands, ACommandThatNeverCompletesIsDropped) {
    start({"--idle-ms", "300"});
    const std::string packet = wire_packet(kCommandStart, R"({"cmd":"get_system_info"})");
    // The cut points are nothing, five bytes of the header, and all but the last byte. With
    // --idle-ms 300, each connection must be closed within 5 s without any reply bytes.
    for (const size_t sent : {size_t{0}, size_t{5}, packet.size() - 1}) {
        RawConnection conn(sim.address(), sim.port());
        ASSERT_TRUE(conn.send(packet.substr(0, sent)));
        std::string got;
        EXPECT_TRUE(conn.closedWithin(5000, &got)) << sent << " bytes sent";
        EXPECT_EQ(got, "") << sent << " bytes sent";
    }
}

TEST_F(SimCommands, ASlowClientDoesNotHoldUpOthers) {
    start();
    const std::string packet = wire_packet(kCommandStart, R"({"cmd":"get_network_info"})");
    std::vector<std::unique_ptr<RawConnection>> conns;
    for (int i = 0; i < 5; ++i) {
        conns.push_back(std::make_unique<RawConnection>(sim.address(), sim.port()));
        // Connection i sends 3 + i bytes, that is 3 to 7, all still inside the 8-byte header.
        ASSERT_TRUE(conns.back()->send(packet.substr(0, 3 + i)));  // everyone half-way
    }
    // The last one finishes first and is answered while the others still wait.
    for (int i = 4; i >= 0; --i) {
        // The rest is sent in reverse order, so connection 4 completes first and its reply must
        // come while connections 0 to 3 are still unfinished.
        ASSERT_TRUE(conns[i]->send(packet.substr(3 + i)));
        EXPECT_TRUE(parse(QByteArray::fromStdString(conns[i]->readReply())).contains("eth0"))
            << "connection " << i;
    }
}

TEST_F(SimCommands, VerboseLogNamesCommandsButNoSecrets) {
    start({"--verbose"});
    ask(R"({"cmd":"set_wlan_config","utf8":"0","ssid":"SimNet-1","password":"hush-wlan","dhcp":"1","ip":"","mask":"","gateway":"","dns":""})");
    ask(R"({"cmd":"set_remote","mqtt":{"appid":"a","appkey":"hush-key","dvsno":"d","server_url":"u"},"veltra":{"appid":"a","appkey":"b","dvsno":"c","server_url":"d"}})");
    ask(R"({"cmd":"get_system_info"})");
    // Terminating first makes the stderr log complete before it is read; a clean exit gives status
    // 0.
    ASSERT_EQ(sim.terminate(), 0);
    const QByteArray log = sim.errors();
    EXPECT_TRUE(log.contains("set_wlan_config -> result 1")) << log.toStdString();
    EXPECT_TRUE(log.contains("set_remote -> result 1")) << log.toStdString();
    EXPECT_TRUE(log.contains("get_system_info -> reply")) << log.toStdString();
    // hush appears only in the wlan password and the mqtt appkey, so any occurrence in the log
    // means one of them was written out.
    EXPECT_FALSE(log.contains("hush")) << log.toStdString();
}

}  // namespace
