// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>
#include <string>

#include "app/connect_option.h"
#include "app/tmain.h"
#include "gui_support.h"
#include "sim_harness.h"
#include "support/tcp_peer.h"

namespace {

struct ParseCase {
    const char* text;
    bool ok;
    Way way;
    const char* address;
    int port;
    const char* deviceNo;
};

// Runs the window program with `args` in its own program folder; stdout and stderr kept.
struct WindowProcess {
    QProcess process;
    explicit WindowProcess(const TempHome& home, const QStringList& args,
                           const QString& platform = QStringLiteral("offscreen")) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ONDRA_HOME"), home.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(ONDRA_PATH), args);
    }
    ~WindowProcess() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
};

}  // namespace

TEST(ConnectOption, ParsesEveryWayAndRefusesTheRest) {
    const ParseCase cases[] = {
        {"127.0.0.1", true, Way::Net, "127.0.0.1", 0, ""},
        {"127.0.0.1:5123", true, Way::Net, "127.0.0.1", 5123, ""},
        {"printer-7.local:1", true, Way::Net, "printer-7.local", 1, ""},
        {"[::1]:5000", true, Way::Net, "::1", 5000, ""},
        {"usb", true, Way::Usb, "", 0, ""},
        {"mqtt:PS-0001", true, Way::Mqtt, "", 0, "PS-0001"},
        {"", false, Way::Net, "", 0, ""},
        {"mqtt", false, Way::Net, "", 0, ""},
        {"mqtt:", false, Way::Net, "", 0, ""},
        {"mqtt:a/b", false, Way::Net, "", 0, ""},
        {"mqtt:#", false, Way::Net, "", 0, ""},
        {"mqtt:a b", false, Way::Net, "", 0, ""},
        {"127.0.0.1:0", false, Way::Net, "", 0, ""},
        {"127.0.0.1:65536", false, Way::Net, "", 0, ""},
        {"127.0.0.1:", false, Way::Net, "", 0, ""},
        {":5000", false, Way::Net, "", 0, ""},
        {"[::1", false, Way::Net, "", 0, ""},
        {"host name", false, Way::Net, "", 0, ""},
        {"a/b", false, Way::Net, "", 0, ""},
    };
    for (const ParseCase& c : cases) {
        ConnectionTarget target{Way::Usb, "before", 7, "before"};
        std::string error;
        const bool ok = parse_connect_target(c.text, target, error);
        EXPECT_EQ(ok, c.ok) << "'" << c.text << "': " << error;
        if (!c.ok) {
            EXPECT_FALSE(error.empty()) << c.text;
            EXPECT_EQ(target, (ConnectionTarget{Way::Usb, "before", 7, "before"})) << c.text;
            continue;
        }
        EXPECT_EQ(target, (ConnectionTarget{c.way, c.address, c.port, c.deviceNo})) << c.text;
    }
}

// A program folder of its own and a simulated print server named "Front desk".
class ConnectToSim : public ::testing::Test {
  protected:
    void SetUp() override {
        home.writeConfig(QString());
        std::string error;
        ASSERT_TRUE(sim.start({QStringLiteral("--name"), QStringLiteral("Front desk")}, error))
            << error;
    }
    TempHome home;
    SimProcess sim;
};

// In the window: no connection dialog, the device in panel 1 and the Home page filled.
TEST_F(ConnectToSim, WindowStartsConnectedWithTheHomePageFilled) {
    Tmain w;
    ModalAnswerer closeAll([](QWidget* dialog) { dialog->close(); });
    w.connectTo(ConnectionTarget{Way::Net, sim.address(), sim.port(), {}});
    w.show();
    auto* name = w.findChild<QLineEdit*>(QStringLiteral("val_name"));
    ASSERT_TRUE(name);
    ASSERT_TRUE(waitFor([&] { return name->text() == QStringLiteral("Front desk"); }))
        << name->text().toStdString();
    EXPECT_EQ(w.isready(), IsReady::DeviceChosen);
    EXPECT_EQ(w.ctype(), Way::Net);
    EXPECT_EQ(w.panelText(Tmain::kPanelDevice), QString::fromStdString(sim.address()));
    // The one automatic "Connect..." press will not come.
    const auto* tmr2 = w.findChild<QTimer*>(QStringLiteral("tmr2"));
    ASSERT_TRUE(tmr2);
    EXPECT_FALSE(tmr2->isActive());
    EXPECT_TRUE(closeAll.seen().isEmpty()) << closeAll.seen().join(u' ').toStdString();
}

// The program itself: started with --connect against the simulator, it says what the Home
// page shows.
TEST_F(ConnectToSim, ProgramReportsTheFilledHomePage) {
    const QString device =
        QStringLiteral("%1:%2").arg(QString::fromStdString(sim.address())).arg(sim.port());
    WindowProcess window(home, {QStringLiteral("--connect"), device});
    QByteArray out;
    ASSERT_TRUE(waitFor(
        [&] {
            out += window.process.readAllStandardOutput();
            return out.contains('\n') || window.process.state() == QProcess::NotRunning;
        },
        20000))
        << window.process.readAllStandardError().toStdString();
    EXPECT_TRUE(out.startsWith(
        ("connected to " + device.toStdString() + ": name \"Front desk\", hardware ").c_str()))
        << out.toStdString() << window.process.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains(", software ")) << out.toStdString();
    EXPECT_EQ(window.process.state(), QProcess::Running);
}

// A device that does not answer: the window stays open with its error box, and stderr says
// why the Home page is empty.
TEST(ConnectOption, ProgramSaysWhyTheHomePageStayedEmpty) {
    TempHome home;
    home.writeConfig(QString());
    const QString device = QStringLiteral("127.0.0.1:%1").arg(unusedTcpPort());
    WindowProcess window(home, {QStringLiteral("--connect"), device});
    QByteArray err;
    ASSERT_TRUE(waitFor(
        [&] {
            err += window.process.readAllStandardError();
            return err.contains("ondra: " + device.toUtf8()) ||
                   window.process.state() == QProcess::NotRunning;
        },
        20000))
        << err.toStdString();
    EXPECT_TRUE(err.contains("ondra: " + device.toUtf8() + ": the Home page was not filled."))
        << err.toStdString();
    EXPECT_TRUE(err.contains("Connection refused")) << err.toStdString();
    EXPECT_EQ(window.process.state(), QProcess::Running);
    EXPECT_TRUE(window.process.readAllStandardOutput().isEmpty());
}

// A program folder without language/: the window shows its keys, and stderr names the
// language file it could not read, once however often it is looked in.
TEST(ConnectOption, ProgramNamesTheLanguageFileItCannotReadOnce) {
    TempHome home(/*withLanguageFiles=*/false);
    home.writeConfig(QString());
    const QString device = QStringLiteral("127.0.0.1:%1").arg(unusedTcpPort());
    WindowProcess window(home, {QStringLiteral("--connect"), device});
    QByteArray err;
    // The failed fill comes after the window has looked up every text of its own.
    ASSERT_TRUE(waitFor(
        [&] {
            err += window.process.readAllStandardError();
            return err.contains("the Home page was not filled") ||
                   window.process.state() == QProcess::NotRunning;
        },
        20000))
        << err.toStdString();
    int mainFileLines = 0;
    for (const QByteArray& line : err.split('\n')) {
        if (line.startsWith("ondra: cannot read the language file ") &&
            line.contains("/main.ini: "))
            ++mainFileLines;
    }
    EXPECT_EQ(mainFileLines, 1) << err.toStdString();
    EXPECT_EQ(window.process.state(), QProcess::Running);
}

// A bad device is a usage error before any window: on a platform that cannot open a
// window here (xcb without a display), the program ends with 2 and says why on stderr.
TEST(ConnectOption, BadDeviceIsAUsageErrorBeforeAnyWindow) {
    TempHome home;
    home.writeConfig(QString());
    const QStringList cases[] = {
        {QStringLiteral("--connect")},
        {QStringLiteral("--connect"), QStringLiteral("127.0.0.1:0")},
        {QStringLiteral("--connect=mqtt:")},
        {QStringLiteral("--connect"), QStringLiteral("usb"), QStringLiteral("--connect"),
         QStringLiteral("usb")},
    };
    for (const QStringList& args : cases) {
        WindowProcess window(home, args, QStringLiteral("xcb"));
        ASSERT_TRUE(window.process.waitForFinished(10000)) << args.join(u' ').toStdString();
        const QByteArray err = window.process.readAllStandardError();
        EXPECT_EQ(window.process.exitStatus(), QProcess::NormalExit) << err.toStdString();
        EXPECT_EQ(window.process.exitCode(), 2) << err.toStdString();
        EXPECT_TRUE(err.startsWith("ondra: ")) << err.toStdString();
        EXPECT_TRUE(err.contains("--help")) << err.toStdString();
        EXPECT_TRUE(window.process.readAllStandardOutput().isEmpty());
    }
}
