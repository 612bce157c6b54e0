// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>

#include "dialogs/wait_mqtt.h"
#include "fake_context.h"
#include "modal.h"

namespace {

TEST(WaitMqtt, ApplyMakesTheClientIdTheDeviceText) {
    FakeContext ctx;
    ctx.way = Way::Mqtt;
    Twait_mqtt dlg(ctx);
    auto* edit = dlg.findChild<QLineEdit*>(QStringLiteral("edt_clientid"));
    auto* apply = dlg.findChild<QPushButton*>(QStringLiteral("btn1"));
    ASSERT_TRUE(edit && apply);
    EXPECT_TRUE(edit->text().isEmpty());
    const ModalRun run = runModal(dlg, [&] {
        edit->setText(QStringLiteral("PS0042"));
        apply->click();
    });
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.result, QDialog::Accepted);
    EXPECT_EQ(ctx.device, QStringLiteral("PS0042"));
    EXPECT_EQ(ctx.ready, IsReady::DeviceChosen);
    EXPECT_EQ(ctx.way, Way::Mqtt);
}

TEST(WaitMqtt, ClosingWithoutApplyChangesNothing) {
    FakeContext ctx;
    ctx.way = Way::Mqtt;
    Twait_mqtt dlg(ctx);
    auto* edit = dlg.findChild<QLineEdit*>(QStringLiteral("edt_clientid"));
    const ModalRun run = runModal(dlg, [&] {
        edit->setText(QStringLiteral("typed but not applied"));
        dlg.close();
    });
    EXPECT_EQ(run.result, QDialog::Rejected);
    EXPECT_EQ(ctx.device, QStringLiteral("old device"));
    EXPECT_EQ(ctx.ready, IsReady::FlowRunning);
    EXPECT_EQ(ctx.way, Way::Mqtt);
}

}  // namespace
