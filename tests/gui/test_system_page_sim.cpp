// SPDX-License-Identifier: Apache-2.0
// The system settings page and the remote parameters dialog against ondra-sim: what is
// changed in the window is what the next fill shows, over the network and over MQTT.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <memory>

#include "app/tmain.h"
#include "common/sfunc.h"
#include "gui_support.h"
#include "mqtt/mosquitto_broker.h"
#include "sim/sim_harness.h"

namespace {

class SystemPageSim : public ::testing::Test {
  protected:
    // A window on the simulator, over the network.
    void openOverNetwork(const QString& language) {
        std::string error;
        ASSERT_TRUE(sim_.start({"--reboot-seconds", "1"}, error)) << error;
        openWindow(language);
    }
    // A new window in `language` on the running simulator.
    void openWindow(const QString& language) {
        home_.writeConfig(QStringLiteral("[system]\nlanguage=%1\nremote=1\n[network]\nport=%2\n")
                              .arg(language)
                              .arg(sim_.port()));
        window_ = std::make_unique<Tmain>();
        stopAutoConnect(*window_);
        connectOverNetwork(*window_);
    }

    template <class T>
    T* control(const char* name) const {
        return window_->findChild<T*>(QLatin1String(name));
    }
    QLineEdit* edit(const char* name) const { return control<QLineEdit>(name); }
    bool idle() const { return !window_->commands().busy(); }

    // Shows the system page afresh, which fills it, and waits for the fill.
    bool showSystemPage(const QString& expectedName) {
        window_->pnl_updateClick();
        window_->pnl_systemClick();
        return waitFor([&] { return idle() && edit("edt_name")->text() == expectedName; });
    }
    // Presses "Modify" and waits for the notice that the command went out.
    bool modify(const char* button, OkToBoxes& boxes) {
        const qsizetype before = boxes.texts.size();
        control<QPushButton>(button)->click();
        return waitFor([&] { return idle() && boxes.texts.size() == before + 2; });
    }

    // Changes every row, then shows the page again and finds the changes there.
    void changeEveryRow(const QString& language, const QString& name) {
        OkToBoxes boxes;
        ASSERT_TRUE(showSystemPage(QStringLiteral("PS-SIM")));
        EXPECT_EQ(control<QComboBox>("cbb_reboot")->currentIndex(), 0);
        EXPECT_EQ(edit("edt_recv_timeout")->text(), QStringLiteral("30"));

        edit("edt_name")->setText(name);
        ASSERT_TRUE(modify("btn1", boxes));
        control<QComboBox>("cbb_printmode")->setCurrentIndex(1);
        ASSERT_TRUE(modify("btn10", boxes));
        control<QComboBox>("cbb_reboot")->setCurrentIndex(3);
        ASSERT_TRUE(modify("btn12", boxes));
        edit("edt_recv_timeout")->setText(QStringLiteral("45"));
        ASSERT_TRUE(modify("btn13", boxes));
        edit("edt_eth0_mac")->setText(QStringLiteral("02:00:00:aa:bb:cc"));
        ASSERT_TRUE(modify("btn2", boxes));
        edit("edt_usb1_port")->setText(QStringLiteral("9201"));
        edit("edt_usb3_port")->setText(QStringLiteral("9203"));
        ASSERT_TRUE(modify("btn3", boxes));
        const QString sent = Language_Msg(language, QStringLiteral("msg023"));
        for (qsizetype i = 1; i < boxes.texts.size(); i += 2) EXPECT_EQ(boxes.texts[i], sent);

        // Typed but not sent: the fill puts the device's value back.
        edit("edt_usb2_port")->setText(QStringLiteral("1"));
        ASSERT_TRUE(showSystemPage(name));
        EXPECT_EQ(control<QComboBox>("cbb_printmode")->currentIndex(), 1);
        EXPECT_EQ(control<QComboBox>("cbb_reboot")->currentIndex(), 3);
        EXPECT_EQ(edit("edt_recv_timeout")->text(), QStringLiteral("45"));
        EXPECT_EQ(edit("edt_eth0_mac")->text(), QStringLiteral("02:00:00:AA:BB:CC"));
        EXPECT_EQ(edit("edt_usb0_port")->text(), QStringLiteral("9100"));
        EXPECT_EQ(edit("edt_usb1_port")->text(), QStringLiteral("9201"));
        EXPECT_EQ(edit("edt_usb2_port")->text(), QStringLiteral("9102"));
        EXPECT_EQ(edit("edt_usb3_port")->text(), QStringLiteral("9203"));
        EXPECT_TRUE(window_->noticeText().isEmpty()) << window_->noticeText().toStdString();
    }

    // Opens the remote parameters dialog and runs `script` on it; returns once it closed.
    void withRemoteDialog(const std::function<void(QWidget& dialog)>& script) {
        bool ran = false;
        QTimer::singleShot(0, [&] {
            QWidget* dialog = nullptr;
            waitFor([&] {
                dialog = QApplication::activeModalWidget();
                return dialog && dialog->objectName() == QStringLiteral("remote_par");
            });
            if (!dialog) return;
            auto* apply = dialog->findChild<QPushButton*>(QStringLiteral("btn1"));
            waitFor([&] { return idle() && apply->isEnabled(); });  // filled
            script(*dialog);
            ran = true;
            dialog->close();
        });
        control<QPushButton>("btn_remote")->click();
        EXPECT_TRUE(ran);
    }

    TempHome home_;
    SimProcess sim_;
    std::unique_ptr<Tmain> window_;
};

}  // namespace

TEST_F(SystemPageSim, EveryChangeShowsInTheNextFillInEnglish) {
    openOverNetwork(QStringLiteral("ENG"));
    changeEveryRow(QStringLiteral("ENG"), QStringLiteral("Front desk"));
}

TEST_F(SystemPageSim, EveryChangeShowsInTheNextFillInChinese) {
    openOverNetwork(QStringLiteral("CHS"));
    changeEveryRow(QStringLiteral("CHS"), QStringLiteral("前台打印机"));
}

// The remote parameters go out, come back in the next opening, and a ticked restart
// restarts the device (the simulator answers it, then goes quiet for a while).
// A value the device refuses: the box after the command says "sent" and then the device's
// own words, in both languages; the page shows the old value on the next fill.
TEST_F(SystemPageSim, RefusedValueShowsTheDevicesReason) {
    struct Case {
        const char* language;
        const char* button;
        const char* field;
        const char* typed;
        const char* reason;  // the simulator's `error`
    };
    const Case cases[] = {
        {"ENG", "btn13", "edt_recv_timeout", "70000", "recvtimeout must be 0 to 65535"},
        {"CHS", "btn13", "edt_recv_timeout", "70000", "recvtimeout must be 0 to 65535"},
        {"ENG", "btn2", "edt_eth0_mac", "01:00:5E:00:00:01", "mac is not a unicast MAC address"},
    };
    std::string error;
    ASSERT_TRUE(sim_.start({}, error)) << error;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.button);
        const QString language = QString::fromLatin1(c.language);
        openWindow(language);
        OkToBoxes boxes;
        ASSERT_TRUE(showSystemPage(QStringLiteral("PS-SIM")));
        const QString before = edit(c.field)->text();
        edit(c.field)->setText(QString::fromLatin1(c.typed));
        ASSERT_TRUE(modify(c.button, boxes));
        const QString why = Language_Value(QStringLiteral("main"), language,
                                           QStringLiteral("err_refused_why"), QString())
                                .arg(QString::fromLatin1(c.reason));
        ASSERT_FALSE(why.startsWith(u'%')) << "the language file has the refusal text";
        EXPECT_EQ(boxes.texts.last(),
                  Language_Msg(language, QStringLiteral("msg023")) + QStringLiteral("\n\n") + why);
        ASSERT_TRUE(showSystemPage(QStringLiteral("PS-SIM")));
        EXPECT_EQ(edit(c.field)->text(), before);
    }
}

TEST_F(SystemPageSim, RemoteParametersShowInTheNextOpening) {
    openOverNetwork(QStringLiteral("ENG"));
    OkToBoxes boxes;
    withRemoteDialog([&](QWidget& dialog) {
        const auto edit = [&](const char* name) {
            return dialog.findChild<QLineEdit*>(QLatin1String(name));
        };
        EXPECT_FALSE(edit("edt_sys_dvsno")->text().isEmpty());  // the simulator's number
        edit("edt_sys_appid")->setText(QStringLiteral("app-1"));
        edit("edt_sys_appkey")->setText(QStringLiteral("key-1"));
        dialog.findChild<QPlainTextEdit*>(QStringLiteral("mmo_sys_url"))
            ->setPlainText(QStringLiteral("tcp://one.example\ntcp://two.example"));
        edit("edt_sys_dvsno")->setText(QStringLiteral("D-77"));
        edit("edt_vl_appid")->setText(QStringLiteral("vl-1"));
        edit("edt_vl_dvsno")->setText(QStringLiteral("V-77"));
        dialog.findChild<QPushButton*>(QStringLiteral("btn1"))->click();
        waitFor([&] { return idle() && boxes.texts.size() == 1; });
    });
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_EQ(boxes.texts[0], Language_Value("remote_par", "ENG", "msg002", {}));

    withRemoteDialog([&](QWidget& dialog) {
        const auto edit = [&](const char* name) {
            return dialog.findChild<QLineEdit*>(QLatin1String(name))->text();
        };
        EXPECT_EQ(edit("edt_sys_appid"), QStringLiteral("app-1"));
        EXPECT_EQ(edit("edt_sys_appkey"), QStringLiteral("key-1"));
        EXPECT_EQ(dialog.findChild<QPlainTextEdit*>(QStringLiteral("mmo_sys_url"))->toPlainText(),
                  QStringLiteral("tcp://one.example\ntcp://two.example"));
        EXPECT_EQ(edit("edt_sys_dvsno"), QStringLiteral("D-77"));
        EXPECT_EQ(edit("edt_vl_appid"), QStringLiteral("vl-1"));
        EXPECT_EQ(edit("edt_vl_dvsno"), QStringLiteral("V-77"));
        // Apply again with a restart.
        dialog.findChild<QCheckBox*>(QStringLiteral("chk_reboot"))->setChecked(true);
        dialog.findChild<QPushButton*>(QStringLiteral("btn1"))->click();
        auto* apply = dialog.findChild<QPushButton*>(QStringLiteral("btn1"));
        waitFor([&] { return idle() && apply->isEnabled() && boxes.texts.size() == 2; });
    });
    EXPECT_EQ(boxes.texts.size(), 2);
    // The restart was answered: nothing for the status bar.
    EXPECT_TRUE(window_->noticeText().isEmpty()) << window_->noticeText().toStdString();
    // The simulator restarts; once back, it answers with the parameters kept.
    EXPECT_TRUE(waitUntil(
        [&] {
            return query(sim_.address(), sim_.port(), R"({"cmd":"get_system_info"})")
                       .value("mqtt")
                       .toObject()
                       .value("dvsno") == "D-77";
        },
        10000));
}

// The same page through the MQTT broker.
TEST_F(SystemPageSim, ChangesGoThroughTheBroker) {
    MosquittoBroker broker;
    std::string error;
    ASSERT_TRUE(broker.start(error)) << error;
    const QString brokerAddress = QStringLiteral("127.0.0.1:%1").arg(broker.port());
    ASSERT_TRUE(sim_.start({"--mqtt-broker", brokerAddress, "--device-no", "sim-7"}, error))
        << error;
    home_.writeConfig(
        QStringLiteral("[system]\nremote=1\n[mqtt]\nhost=127.0.0.1\nport=%1\n").arg(broker.port()));
    window_ = std::make_unique<Tmain>();
    stopAutoConnect(*window_);
    window_->setCtype(Way::Mqtt);
    window_->setDeviceText(QStringLiteral("sim-7"));
    window_->setIsready(IsReady::DeviceChosen);

    OkToBoxes boxes;
    ASSERT_TRUE(showSystemPage(QStringLiteral("PS-SIM")));
    edit("edt_name")->setText(QStringLiteral("Via broker"));
    ASSERT_TRUE(modify("btn1", boxes));
    control<QComboBox>("cbb_reboot")->setCurrentIndex(7);
    ASSERT_TRUE(modify("btn12", boxes));
    ASSERT_TRUE(showSystemPage(QStringLiteral("Via broker")));
    EXPECT_EQ(control<QComboBox>("cbb_reboot")->currentIndex(), 7);

    withRemoteDialog([&](QWidget& dialog) {
        EXPECT_EQ(dialog.findChild<QLineEdit*>(QStringLiteral("edt_sys_dvsno"))->text(),
                  QStringLiteral("sim-7"));
    });
    EXPECT_TRUE(window_->noticeText().isEmpty()) << window_->noticeText().toStdString();
}
