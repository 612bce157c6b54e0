// SPDX-License-Identifier: Apache-2.0
// The connection object without a window: what it says after a command failed, after a
// device was chosen, and which signals tell a front end.

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <memory>

#include "fleet/device_connection.h"
#include "support/tcp_peer.h"

namespace {

class DeviceConnectionTest : public ::testing::Test {
  protected:
    void SetUp() override {
#ifdef __SANITIZE_THREAD__
        // The command runner hands work to its thread through Qt's event queue, which is
        // synchronised inside Qt; Debian's Qt is not built with ThreadSanitizer, so every
        // hand-over reads as a race. These tests run in the other builds.
        GTEST_SKIP() << "Qt's cross-thread events are invisible to ThreadSanitizer";
#endif
        connection_ = std::make_unique<DeviceConnection>();
    }

    // Loads a config.ini with `extra` lines in section `system`; the device port is one
    // nobody listens on.
    void load(const QString& extra = QString()) {
        ASSERT_TRUE(dir_.isValid());
        const QString path = dir_.filePath(QStringLiteral("config.ini"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("[system]\nlanguage=ENG\n%1[network]\nport=%2\n"
                                  "discovery_port=%3\n")
                       .arg(extra)
                       .arg(port_)
                       .arg(freeUdpPort())
                       .toUtf8());
        file.close();
        connection_->load(path);
    }

    // Runs get_system_info on the chosen device and waits for its end.
    void runAndWait(bool quiet) {
        QSignalSpy finished(&connection_->runner(), &CommandRunner::finished);
        DeviceSession::Command command = [](DeviceSession& s, std::string& ret) {
            return s.get_system_info(Way::Net, ret);
        };
        const bool started =
            quiet ? connection_->runQuietCommand(QStringLiteral("get_system_info"), command, {})
                  : connection_->runCommand(QStringLiteral("get_system_info"), command, {});
        ASSERT_TRUE(started);
        ASSERT_TRUE(finished.wait(10000));
    }

    QTemporaryDir dir_;
    int port_ = unusedTcpPort();
    std::unique_ptr<DeviceConnection> connection_;  // made once the test is to run
};

}  // namespace

// A device nobody answers for: the note says so and one error is reported; quiet work
// judges itself and leaves both alone; a note of the caller's replaces the command's.
TEST_F(DeviceConnectionTest, FailedCommandBecomesNoteAndOneReport) {
    load();
    connection_->chooseDevice(ConnectionTarget{Way::Net, "127.0.0.1", port_, {}});
    QSignalSpy reports(connection_.get(), &DeviceConnection::errorToReport);
    QSignalSpy notes(connection_.get(), &DeviceConnection::notesChanged);

    runAndWait(true);
    EXPECT_EQ(reports.count(), 0);
    EXPECT_EQ(notes.count(), 0);
    EXPECT_TRUE(connection_->noteText().isEmpty());

    runAndWait(false);
    ASSERT_EQ(reports.count(), 1);
    EXPECT_TRUE(reports.at(0).at(0).toString().startsWith(
        QStringLiteral("The print server could not be reached: ")))
        << reports.at(0).at(0).toString().toStdString();
    EXPECT_GE(notes.count(), 1);
    EXPECT_EQ(connection_->noteText(), QStringLiteral("Cannot reach the print server."));
    EXPECT_FALSE(connection_->noteDetails().isEmpty());

    connection_->setCommandNote(QStringLiteral("Checked."));
    EXPECT_EQ(connection_->noteText(), QStringLiteral("Checked."));
    EXPECT_TRUE(connection_->noteDetails().isEmpty());
}

// A code page the program does not know is a lasting note, before any command's.
TEST_F(DeviceConnectionTest, UnknownCodePageIsALastingNote) {
    load(QStringLiteral("codepage=no-such-page\n"));
    EXPECT_EQ(connection_->noteText(), QStringLiteral("Unknown code page no-such-page."));
    connection_->setCommandNote(QStringLiteral("Checked."));
    EXPECT_EQ(connection_->noteText(), QStringLiteral("Checked. Unknown code page no-such-page."));
}

// Choosing a device, by the flow's end, the Devices page or a moved device: the target, the
// state and the status key change together, and each change is signalled.
TEST_F(DeviceConnectionTest, ChoosingADeviceSignalsTargetAndStatus) {
    load();
    QSignalSpy targets(connection_.get(), &DeviceConnection::targetChanged);
    QSignalSpy statuses(connection_.get(), &DeviceConnection::statusChanged);
    EXPECT_EQ(connection_->isready(), IsReady::NeverConnected);
    EXPECT_TRUE(connection_->statusKey().isEmpty());

    const struct {
        ConnectionTarget target;
        const char* deviceText;
        const char* statusKey;
    } cases[] = {
        {{Way::Usb, "", 0, {}}, "", "msg018"},
        {{Way::Net, "127.0.0.2", 0, {}}, "127.0.0.2", "msg019"},
        {{Way::Mqtt, "", 0, "D-7"}, "D-7", "msg021"},
    };
    int signalled = 0;
    for (const auto& c : cases) {
        connection_->chooseDevice(c.target);
        ++signalled;
        EXPECT_EQ(connection_->target(), c.target);
        EXPECT_EQ(connection_->isready(), IsReady::DeviceChosen);
        EXPECT_EQ(connection_->deviceText(), QLatin1String(c.deviceText));
        EXPECT_EQ(connection_->statusKey(), QLatin1String(c.statusKey));
        EXPECT_EQ(targets.count(), signalled);
        EXPECT_EQ(statuses.count(), signalled);
    }

    connection_->setIsready(IsReady::FlowRunning);
    connection_->connectToMovedDevice(QStringLiteral("127.0.0.3"));
    EXPECT_EQ(connection_->way(), Way::Net);
    EXPECT_EQ(connection_->target().address, "127.0.0.3");
    EXPECT_EQ(connection_->isready(), IsReady::DeviceChosen);
    EXPECT_EQ(connection_->statusKey(), QStringLiteral("msg019"));
    EXPECT_GT(targets.count(), signalled);
    EXPECT_GT(statuses.count(), signalled);
}
