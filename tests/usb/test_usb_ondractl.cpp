// SPDX-License-Identifier: Apache-2.0
// ondractl --way usb as a child of this test: it inherits the test bed and the umockdev
// preload, and the test plays the print server on the node's other end. Unlike a
// umockdev-run script, this follows a dialogue over several opens of the node.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <fstream>
#include <string>

#include "protocol/packet.h"
#include "support/wire_bytes.h"
#include "usb_testbed.h"

namespace {

std::string packet(const std::string& json) {
    return wire_packet(kCommandStart, json);
}

class UsbOndractl : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!underUmockdev()) GTEST_SKIP() << "needs the umockdev preload (umockdev-wrapper)";
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(bed.load("print_server.umockdev"));
    }

    void start(const QStringList& args) {
        process.start(QStringLiteral(ONDRACTL_PATH),
                      QStringList{"--way", "usb", "--timeout", "3000", "--config",
                                  dir.filePath("config.ini")} +
                          args);
        ASSERT_TRUE(process.waitForStarted());
    }

    int finish() {
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished();
            return -1;
        }
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    QTemporaryDir dir;
    UsbTestbed bed;
    QProcess process;
};

TEST_F(UsbOndractl, UpdateAnnouncesThenSendsTheFileOverASecondOpen) {
    std::string firmware(8193, '\0');
    for (size_t i = 0; i < firmware.size(); ++i) {
        firmware[i] = static_cast<char>((i * 13 + 5) & 0xFF);
    }
    const QString file = dir.filePath(QStringLiteral("fw.bin"));
    std::ofstream(file.toStdString(), std::ios::binary) << firmware;
    const int32_t crc = get_crc(firmware.data(), static_cast<int32_t>(firmware.size()));

    FakePrintServer device(bed.deviceFd("/dev/usb/lp0"));
    start({QStringLiteral("update"), file});
    const std::string announcement = device.readPacket();
    device.send(packet(R"({"result":"1"})"));
    const std::string data = device.read(firmware.size());
    const std::string extra = device.readAvailable(100);
    device.send(packet(R"({"result":"1","state":"done"})"));
    const int exitCode = finish();

    EXPECT_EQ(announcement, packet(R"({"cmd":"set_update","filename":"fw.bin","filesize":"8193",)"
                                   R"("crc":")" +
                                   std::to_string(crc) + R"("})"));
    EXPECT_TRUE(data == firmware) << "the file arrives byte for byte";
    EXPECT_EQ(extra, "");
    EXPECT_EQ(exitCode, 0) << process.readAllStandardError().toStdString();
    EXPECT_EQ(process.readAllStandardOutput().toStdString(),
              "{\"result\":\"1\",\"state\":\"done\"}\n");
}

TEST_F(UsbOndractl, UnplugDuringTheCommandEndsItWithTheReason) {
    FakePrintServer device(bed.deviceFd("/dev/usb/lp0"));
    start({QStringLiteral("info")});
    EXPECT_EQ(device.readPacket().size(), 33u);
    device.hangUp();
    const int exitCode = finish();
    EXPECT_EQ(exitCode, 1);
    EXPECT_NE(process.readAllStandardError().toStdString().find(
                  "the USB print server at /dev/usb/lp0 went away"),
              std::string::npos);
}

}  // namespace
