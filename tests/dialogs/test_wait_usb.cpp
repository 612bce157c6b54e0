// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <QProgressBar>

#include "dialogs/wait_usb.h"
#include "fake_context.h"
#include "modal.h"

namespace {

QProgressBar* progressOf(QWidget& dlg) {
    return dlg.findChild<QProgressBar*>(QStringLiteral("pb1"));
}

TEST(WaitUsb, DeviceAlreadyPresentClosesAtTheFirstTick) {
    FakeContext ctx;
    ctx.usb = true;
    Twait_usb dlg(ctx);
    const ModalRun run = runModal(dlg, [] {});
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.result, QDialog::Accepted);
    EXPECT_EQ(ctx.ready, IsReady::DeviceChosen);
    EXPECT_EQ(progressOf(dlg)->value(), 1) << "closed at the first tick";
    EXPECT_EQ(ctx.way, Way::Usb);
    EXPECT_EQ(ctx.device, QStringLiteral("old device")) << "the USB way leaves panel 1 alone";
}

TEST(WaitUsb, DeviceArrivingLaterClosesAtTheNextTick) {
    FakeContext ctx;
    Twait_usb dlg(ctx);
    QProgressBar* pb1 = progressOf(dlg);
    const ModalRun run = runModal(dlg, [&] {
        ASSERT_TRUE(waitFor([&] { return pb1->value() >= 3; }));
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(ctx.ready, IsReady::FlowRunning);
        ctx.usb = true;  // no notice: the timer must find it
    });
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.result, QDialog::Accepted);
    EXPECT_EQ(ctx.ready, IsReady::DeviceChosen);
}

TEST(WaitUsb, PresenceNoticeClosesAtOnce) {
    FakeContext ctx;
    UsbNotice notice;
    ctx.notice = &notice;
    Twait_usb dlg(ctx);
    QProgressBar* pb1 = progressOf(dlg);
    int ticks = -1;
    const ModalRun run = runModal(dlg, [&] {
        ASSERT_TRUE(waitFor([&] { return pb1->value() >= 2; }));
        emit notice.changed();  // a notice without a device changes nothing
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(ctx.ready, IsReady::FlowRunning);
        ctx.usb = true;
        ticks = pb1->value();
        emit notice.changed();
        // No event has run since: the notice itself closed the dialog.
        EXPECT_EQ(ctx.ready, IsReady::DeviceChosen);
        EXPECT_FALSE(dlg.isVisible());
    });
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.result, QDialog::Accepted);
    EXPECT_EQ(pb1->value(), ticks) << "no tick after the notice";
}

TEST(WaitUsb, StaysOpenWithoutDeviceAndClosingLeavesStateAlone) {
    FakeContext ctx;
    UsbNotice notice;
    ctx.notice = &notice;
    Twait_usb dlg(ctx);
    QProgressBar* pb1 = progressOf(dlg);
    const ModalRun run = runModal(dlg, [&] {
        ASSERT_TRUE(waitFor([&] { return pb1->value() >= 5; }));
        EXPECT_TRUE(dlg.isVisible());
        dlg.close();  // the title-bar close button
    });
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.result, QDialog::Rejected);
    EXPECT_EQ(ctx.ready, IsReady::FlowRunning);
    // Once closed, a device appearing does nothing to the state.
    ctx.usb = true;
    emit notice.changed();
    EXPECT_EQ(ctx.ready, IsReady::FlowRunning);
}

}  // namespace
