// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "dialogs/conn_type.h"
#include "fake_context.h"
#include "modal.h"

namespace {

enum class Choice { AsOpened, Network, Mqtt, CloseOnly, Escape };

struct TypeCase {
    const char* name;
    Way ctypeBefore;
    bool remote;
    Choice choice;
    Way ctypeAfter;
    int result;
};

// Test names in listings, instead of the bytes of the case.
void PrintTo(const TypeCase& c, std::ostream* os) {
    *os << c.name;
}

class ConnType : public ::testing::TestWithParam<TypeCase> {};

TEST_P(ConnType, OpensWithUsbSelectedAndRecordsTheChoice) {
    const TypeCase& c = GetParam();
    FakeContext ctx;
    ctx.way = c.ctypeBefore;
    ctx.remoteOn = c.remote;
    Tconn_type dlg(ctx);
    auto* usb = dlg.findChild<QRadioButton*>(QStringLiteral("rb_usb"));
    auto* network = dlg.findChild<QRadioButton*>(QStringLiteral("rb_network"));
    auto* mqtt = dlg.findChild<QRadioButton*>(QStringLiteral("rb_mqtt"));
    auto* apply = dlg.findChild<QPushButton*>(QStringLiteral("btn1"));
    ASSERT_TRUE(usb && network && mqtt && apply);

    const ModalRun run = runModal(dlg, [&] {
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_TRUE(usb->isChecked());
        EXPECT_FALSE(network->isChecked());
        EXPECT_TRUE(network->isVisible());
        // The MQTT choice is never shown; only its enabled state follows `remote`.
        EXPECT_FALSE(mqtt->isVisible());
        EXPECT_EQ(mqtt->isEnabled(), c.remote);
        switch (c.choice) {
            case Choice::AsOpened:
                apply->click();
                break;
            case Choice::Network:
                network->click();
                apply->click();
                break;
            case Choice::Mqtt:
                mqtt->setChecked(true);
                apply->click();
                break;
            case Choice::CloseOnly:
                dlg.close();
                break;
            case Choice::Escape:
                network->click();  // chosen, but not applied
                QTest::keyClick(&dlg, Qt::Key_Escape);
                break;
        }
    });
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.result, c.result);
    EXPECT_EQ(ctx.way, c.ctypeAfter);
    EXPECT_FALSE(mqtt->isVisible());
    EXPECT_EQ(ctx.ready, IsReady::FlowRunning)
        << "the type dialog leaves the connection state alone";
}

INSTANTIATE_TEST_SUITE_P(
    Choices, ConnType,
    ::testing::Values(
        TypeCase{"UsbWhileNetworkIsCurrent", Way::Net, false, Choice::AsOpened, Way::Usb,
                 QDialog::Accepted},
        TypeCase{"Network", Way::Usb, false, Choice::Network, Way::Net, QDialog::Accepted},
        TypeCase{"NetworkWithRemote", Way::Usb, true, Choice::Network, Way::Net, QDialog::Accepted},
        TypeCase{"UsbWithRemote", Way::Mqtt, true, Choice::AsOpened, Way::Usb, QDialog::Accepted},
        TypeCase{"MqttWhenSelected", Way::Usb, true, Choice::Mqtt, Way::Mqtt, QDialog::Accepted},
        TypeCase{"ClosedWithoutApplyKeepsWay", Way::Net, false, Choice::CloseOnly, Way::Net,
                 QDialog::Rejected},
        TypeCase{"EscapeKeepsWay", Way::Usb, false, Choice::Escape, Way::Usb, QDialog::Rejected},
        TypeCase{"EscapeKeepsMqtt", Way::Mqtt, true, Choice::Escape, Way::Mqtt, QDialog::Rejected}),
    [](const ::testing::TestParamInfo<TypeCase>& info) { return std::string(info.param.name); });

// Escape backs out of the first step; the next opening offers USB again.
TEST(ConnTypeWindow, EscapeClosesAndTheNextOpeningStartsAtUsb) {
    FakeContext ctx;
    ctx.way = Way::Net;
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        Tconn_type dlg(ctx);
        bool usbChecked = false;
        const ModalRun run = runModal(dlg, [&] {
            usbChecked = dlg.findChild<QRadioButton*>(QStringLiteral("rb_usb"))->isChecked();
            dlg.findChild<QRadioButton*>(QStringLiteral("rb_network"))->click();
            QTest::keyClick(&dlg, Qt::Key_Escape);
        });
        EXPECT_TRUE(usbChecked);
        EXPECT_FALSE(run.timedOut) << "Escape closes the form";
        EXPECT_EQ(run.result, QDialog::Rejected);
        EXPECT_EQ(ctx.way, Way::Net) << "nothing applied";
    }
}

TEST(ConnTypeWindow, OpensCentredOverTheMainWindow) {
    QWidget mainWindow;
    mainWindow.setGeometry(120, 90, 933, 644);
    mainWindow.show();
    FakeContext ctx;
    ctx.win = &mainWindow;
    Tconn_type dlg(ctx);  // no Qt parent: centred all the same
    QPoint centre;
    runModal(dlg, [&] {
        centre = dlg.frameGeometry().center();
        dlg.close();
    });
    const QPoint expected = mainWindow.frameGeometry().center();
    EXPECT_LE((centre - expected).manhattanLength(), 2) << centre.x() << "," << centre.y();
}

}  // namespace
