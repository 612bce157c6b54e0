// SPDX-License-Identifier: Apache-2.0
// ondractl update --verify: the version before and after, against ondra-sim and against
// devices that keep their version or do not come back.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <mutex>

#include "protocol/packet.h"
#include "sim_harness.h"
#include "support/tcp_peer.h"
#include "support/wire_bytes.h"

namespace {

// Writes 100000 bytes of 0x42 to fw.bin in the directory and returns the path. The fake device
// reads up to 100000 bytes of upload.
QString firmwareFile(const QTemporaryDir& dir) {
    QFile f(dir.filePath("fw.bin"));
    f.open(QIODevice::WriteOnly);
    f.write(QByteArray(100'000, '\x42'));
    return f.fileName();
}

// A print server that takes any firmware file and then answers get_system_info as told:
// with `software`, or (when it is empty) by hanging up.
struct KeepingDevice {
    // Guards software and softwareAfterUpdate between the peer's thread and the test.
    std::mutex m;
    std::string software = "3.2";
    std::string softwareAfterUpdate = "3.2";
    std::atomic<int> announcements{0};
    // Each connection reads the 8-byte head, then the text length it gives. get_system_info gets
    // the current version, or a hang-up when software is empty. Any other command is acknowledged,
    // up to 100000 bytes are read and acknowledged again, and software becomes
    // softwareAfterUpdate.
    TcpPeer peer{[this](TcpPeer::Conn& c) {
        const std::string head = c.read(8);
        if (head.size() < 8) return;
        const std::string text = c.read(read_head(head.data()).size);
        std::lock_guard l(m);
        if (text == R"({"cmd":"get_system_info"})") {
            if (!software.empty())
                c.send(wire_packet(kCommandStart, R"({"software":")" + software + "\"}"));
            return;
        }
        ++announcements;
        c.send(wire_packet(kCommandStart, R"({"result":"1"})"));
        c.read(100'000);
        c.send(wire_packet(kCommandStart, R"({"result":"1"})"));
        software = softwareAfterUpdate;
    }};
    QStringList at() const {
        return {"--host", "127.0.0.1", "--port", QString::number(peer.port())};
    }
};

}  // namespace

// The simulator goes from 1.0.0 to 1.0.1 on update. With --verify, ondractl prints the update
// reply, then both versions, and exits 0.
TEST(OndractlVerify, NewVersionOfTheSimulatorIsPrintedBeforeAndAfter) {
    SimProcess sim;
    std::string error;
    ASSERT_TRUE(sim.start({}, error)) << error;
    QTemporaryDir dir;
    const CtlResult r = ondractl(at(sim) + QStringList{"update", firmwareFile(dir), "--verify"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QByteArray("{\"result\":\"1\"}\n"
                                "software before: 1.0.0\n"
                                "software after: 1.0.1\n"));
}

// Both cases must exit with status 4. A device still at 3.2 prints both version lines, and the
// error says it did not change. A device that hangs up afterwards prints only the before line, and
// the error names the 1 s window.
TEST(OndractlVerify, FailsUnlessTheDeviceComesBackWithAnotherVersion) {
    struct Case {
        const char* what;
        std::string after;  // empty: silent after the update
        QByteArray out;
        QByteArray says;
    };
    const Case cases[] = {
        {"keeps its version", "3.2",
         "{\"result\":\"1\"}\nsoftware before: 3.2\nsoftware after: 3.2\n",
         "the software version did not change"},
        {"does not come back", "", "{\"result\":\"1\"}\nsoftware before: 3.2\n",
         "the device did not answer again within 1 s"},
    };
    QTemporaryDir dir;
    const QString fw = firmwareFile(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeepingDevice dev;
        dev.softwareAfterUpdate = c.after;
        const CtlResult r = ondractl(dev.at() + QStringList{"update", fw, "--verify-seconds", "1"});
        EXPECT_EQ(r.status, 4) << r.err.toStdString();
        EXPECT_EQ(r.out, c.out);
        EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
    }
}

// With software empty, the device hangs up on get_system_info. ondractl must exit 1 saying nothing
// was sent, and the update branch must never run, so announcements stays 0.
TEST(OndractlVerify, VersionNotToldBeforehandSendsNothing) {
    KeepingDevice dev;
    dev.software.clear();
    QTemporaryDir dir;
    const CtlResult r = ondractl(dev.at() + QStringList{"update", firmwareFile(dir), "--verify"});
    EXPECT_EQ(r.status, 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("nothing sent")) << r.err.toStdString();
    EXPECT_EQ(dev.announcements, 0);
}
