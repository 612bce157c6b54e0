// SPDX-License-Identifier: Apache-2.0
// ondractl's answers to the rules every front end shares (tests/data/operation_rules.json):
// a value outside an operation's range or check is refused with the same words before
// anything is sent, and set_remote counts as done only when the device says 1.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <mutex>

#include "support/tcp_peer.h"
#include "support/wire_bytes.h"

namespace {

// Reads the shared rules file; a failed open is recorded as a test failure but still returns an
// empty object, so the loops over it then run no cases.
QJsonObject rules() {
    QFile f(QStringLiteral(OPERATION_RULES_PATH));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << OPERATION_RULES_PATH;
    return QJsonDocument::fromJson(f.readAll()).object();
}

// A device that answers every command with `answer` and counts what it was sent.
struct Device {
    // m guards both commands and answer, which the peer's handler and the test side read and
    // write.
    std::mutex m;
    int commands = 0;
    std::string answer = R"({"result":"1"})";
    // The peer is declared after m, commands and answer, so they are built before the handler can
    // run and are destroyed after the peer.
    TcpPeer peer{[this](TcpPeer::Conn& c) {
        const std::string head = c.read(8);
        if (head.size() < 8) return;
        // Bytes 2 and 3 of the 8-byte header hold the body length, low byte first; for example
        // 0x10 then 0x01 gives 0x0110, that is 272 bytes.
        const size_t size = static_cast<unsigned char>(head[2]) |
                            static_cast<size_t>(static_cast<unsigned char>(head[3])) << 8;
        // The body is read and thrown away; each connection handles just one command and one
        // reply.
        c.read(size);
        std::string reply;
        {
            std::lock_guard l(m);
            ++commands;
            reply = answer;
        }
        c.send(wire_packet(0xAA55, reply));
    }};
    int sent() {
        std::lock_guard l(m);
        return commands;
    }
};

struct Outcome {
    int status = -1;
    QString err;
};

// Each run gets a config file in the temporary directory, its stdin is closed so any prompt sees
// end of input, and it has up to 20 seconds to finish.
Outcome ondractl(const QTemporaryDir& dir, const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(ONDRACTL_PATH),
            QStringList{"--config", dir.filePath("config.ini")} + args);
    p.closeWriteChannel();
    p.waitForFinished(20000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
}

// A refused case: ondractl said the case's words, exit 2, and nothing reached the device;
// else the device was sent what it takes and the run was done.
void expectRuled(const QJsonObject& c, const Outcome& r, Device& d) {
    if (c.contains("refused")) {
        EXPECT_EQ(r.status, 2) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.value("refused").toString())) << r.err.toStdString();
        // Connections, not commands, are counted, so a refusal must come before ondractl even
        // connects.
        EXPECT_EQ(d.peer.connections(), 0) << "nothing may be sent";
    } else {
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        // An allowed case only needs at least one command to have reached the device.
        EXPECT_GT(d.sent(), 0);
    }
}

QStringList texts(const QJsonArray& a) {
    QStringList out;
    for (const QJsonValue& v : a) out << v.toString();
    return out;
}

}  // namespace

TEST(OperationRules, OndractlRefusesOutOfRuleValuesBeforeSending) {
    QTemporaryDir dir;
    for (const QJsonValue& v : rules().value("commands").toArray()) {
        const QJsonObject c = v.toObject();
        SCOPED_TRACE(c.value("case").toString().toStdString());
        Device d;
        const Outcome r = ondractl(
            dir, QStringList{"--host", "127.0.0.1", "--port", QString::number(d.peer.port()),
                             c.value("command").toString(), "--"} +
                     texts(c.value("args").toArray()));
        expectRuled(c, r, d);
    }
}

TEST(OperationRules, OndractlRestoreHoldsABackupToTheSameRules) {
    QTemporaryDir dir;
    for (const QJsonValue& v : rules().value("restores").toArray()) {
        const QJsonObject c = v.toObject();
        SCOPED_TRACE(c.value("case").toString().toStdString());
        Device d;
        const QJsonObject entry{{"target", "127.0.0.1"},
                                {"way", "net"},
                                {"port", d.peer.port()},
                                {"system", c.value("system")}};
        const QString path = dir.filePath("backup.json");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Every case overwrites the same backup.json with a single device entry carrying that
        // case's system block.
        f.write(QJsonDocument(QJsonObject{{"devices", QJsonArray{entry}}}).toJson());
        f.close();
        const Outcome r = ondractl(dir, {"restore", path});
        expectRuled(c, r, d);
    }
}

// One device and many are judged alike: the single-device path and a fleet run of one.
TEST(OperationRules, OndractlCountsSetRemoteDoneOnlyWithResultOne) {
    QTemporaryDir dir;
    const QStringList values{"id", "key", "dv", "u", "id2", "key2", "dv2", "u2"};
    for (const QJsonValue& v : rules().value("remoteReplies").toArray()) {
        const QJsonObject c = v.toObject();
        SCOPED_TRACE(c.value("case").toString().toStdString());
        Device d;
        // The device's answer is set before ondractl runs, so every command in both runs gets the
        // case's reply.
        d.answer = c.value("reply").toString().toStdString();
        const QString port = QString::number(d.peer.port());
        const Outcome one = ondractl(
            dir, QStringList{"--host", "127.0.0.1", "--port", port, "set-remote"} + values);
        QFile hosts(dir.filePath("hosts"));
        ASSERT_TRUE(hosts.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The hosts list for the fleet run names just the one device, so both runs talk to the
        // same peer.
        hosts.write("127.0.0.1:" + port.toUtf8() + "\n");
        hosts.close();
        const Outcome many =
            ondractl(dir, QStringList{"--hosts", hosts.fileName(), "set-remote"} + values);
        if (c.contains("refused")) {
            // A refused reply makes the single-device run exit 6 with the case's words, while the
            // fleet run exits 1 and counts the device as failed.
            EXPECT_EQ(one.status, 6) << one.err.toStdString();
            EXPECT_TRUE(one.err.contains(c.value("refused").toString())) << one.err.toStdString();
            EXPECT_EQ(many.status, 1) << many.err.toStdString();
            EXPECT_TRUE(many.err.contains("0 answered, 1 failed")) << many.err.toStdString();
        } else {
            EXPECT_EQ(one.status, 0) << one.err.toStdString();
            EXPECT_EQ(many.status, 0) << many.err.toStdString();
        }
    }
}
