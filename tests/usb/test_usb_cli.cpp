// SPDX-License-Identifier: Apache-2.0
// ondractl --way usb end to end: umockdev-run emulates the print server's sysfs entry and
// its node /dev/usb/lp0 and replays a scripted dialogue in which every write must match
// byte for byte (a mismatch ends umockdev-run with an error). A script covers one open of
// the node (umockdev starts it again when the node is closed), so the firmware update,
// which opens the node twice, is in test_usb_ondractl.cpp.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <fstream>
#include <string>
#include <vector>

#include "protocol/packet.h"
#include "support/tcp_peer.h"
#include "support/wire_bytes.h"

namespace {

const QString kDataDir = QStringLiteral(USB_TEST_DATA_DIR);

// Bytes in the script notation: control bytes as ^ plus a letter, ^ itself as ^`.
std::string scriptBytes(const std::string& bytes) {
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 32) {
            out += '^';
            out += static_cast<char>(b + 64);
        } else if (c == '^') {
            out += "^`";
        } else {
            out += c;
        }
    }
    return out;
}

struct Step {
    char op;  // 'w' the program writes, 'r' the device answers
    std::string bytes;
};

struct CliRun {
    int exitCode = -1;
    std::string out, err;
};

class UsbCli : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString writeScript(const std::vector<Step>& steps) {
        const QString path = dir.filePath(QStringLiteral("lp0.script"));
        std::ofstream f(path.toStdString(), std::ios::binary);
        for (const Step& s : steps) f << s.op << " 0 " << scriptBytes(s.bytes) << '\n';
        return path;
    }

    CliRun ondractl(const QString& devices, const std::vector<Step>& steps,
                    const QStringList& args) {
        QStringList argv{QStringLiteral("--device"), kDataDir + "/" + devices};
        if (!steps.empty()) {
            argv << QStringLiteral("--script") << "/dev/usb/lp0=" + writeScript(steps);
        }
        argv << QStringLiteral("--");
        // A sanitized ondractl needs its runtime ahead of the umockdev preload.
        const QString asan = QStringLiteral(ONDRA_ASAN_RUNTIME);
        if (!asan.isEmpty()) {
            argv << QStringLiteral("env") << "LD_PRELOAD=" + asan + ":libumockdev-preload.so.0";
        }
        argv << QStringLiteral(ONDRACTL_PATH) << QStringLiteral("--way") << QStringLiteral("usb")
             << QStringLiteral("--timeout") << QString::number(timeoutMs)
             << QStringLiteral("--config") << dir.filePath(QStringLiteral("config.ini")) << args;
        QProcess p;
        p.start(QStringLiteral("umockdev-run"), argv);
        CliRun r;
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            r.err = "umockdev-run did not finish";
            return r;
        }
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = p.readAllStandardOutput().toStdString();
        r.err = p.readAllStandardError().toStdString();
        return r;
    }

    QTemporaryDir dir;
    int timeoutMs = 3000;
};

std::string packet(const std::string& json) {
    return wire_packet(kCommandStart, json);
}

struct CommandCase {
    const char* name;
    QStringList args;
    std::string json;  // the command text ondractl must send
};

void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << c.name;
}

class UsbCliCommands : public UsbCli, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(UsbCliCommands, SendsTheFramedCommandAndPrintsTheReply) {
    const std::string answer = R"({"result":"1","name":"PS-1"})";
    const CliRun r =
        ondractl(QStringLiteral("print_server.umockdev"),
                 {{'w', packet(GetParam().json)}, {'r', packet(answer)}}, GetParam().args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, answer + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Commands, UsbCliCommands,
    ::testing::Values(
        CommandCase{"Info", {"info"}, R"({"cmd":"get_system_info"})"},
        CommandCase{"Network", {"network"}, R"({"cmd":"get_network_info"})"},
        CommandCase{"Scan", {"scan"}, R"({"cmd":"get_wlan_ap"})"},
        CommandCase{"SetName", {"set-name", "Desk"}, R"({"cmd":"set_system_name","name":"Desk"})"},
        CommandCase{"SetReboot", {"set-reboot", "3"}, R"({"cmd":"set_reboot","reboot":"3"})"},
        CommandCase{"SetUsbPorts",
                    {"set-usb-ports", "9100", "9101", "9102", "9103"},
                    R"({"cmd":"set_usb_port","port0":"9100","port1":"9101","port2":"9102",)"
                    R"("port3":"9103"})"},
        CommandCase{"Send", {"send", R"({"cmd":"x"})"}, R"({"cmd":"x"})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UsbCli, InfoSendsTheSystemInfoCommandByteForByte) {
    const CliRun r =
        ondractl(QStringLiteral("print_server.umockdev"),
                 {{'w', hexBytes("55 AA 19 00 3D 09 00 00") + R"({"cmd":"get_system_info"})"},
                  {'r', packet(R"({"name":"PS-1"})")}},
                 {QStringLiteral("info")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "{\"name\":\"PS-1\"}\n");
}

TEST_F(UsbCli, NoPrintServerAttachedExitsWithTheReason) {
    const CliRun r =
        ondractl(QStringLiteral("other_printer.umockdev"), {}, {QStringLiteral("info")});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("no USB print server (0525:a4a8) is attached"), std::string::npos)
        << r.err;
}

TEST_F(UsbCli, SilentDeviceEndsInNoReply) {
    timeoutMs = 300;
    const CliRun r =
        ondractl(QStringLiteral("print_server.umockdev"),
                 {{'w', packet(R"({"cmd":"get_system_info"})")}}, {QStringLiteral("info")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("no reply from the USB print server at /dev/usb/lp0 within 300 ms"),
              std::string::npos)
        << r.err;
}

}  // namespace
