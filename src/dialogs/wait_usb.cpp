// SPDX-License-Identifier: Apache-2.0
#include "dialogs/wait_usb.h"

#include "ui/language_set.h"
#include "ui/pictures.h"
#include "ui_wait_usb.h"

Twait_usb::Twait_usb(ConnectionContext& ctx, QWidget* parent)
    : ConnectionDialog(ctx, parent, /*closeButton=*/true), ui_(std::make_unique<Ui::wait_usb>()) {
    ui_->setupUi(this);
    finishForm(Qt::white);
    tmr1.setObjectName(QStringLiteral("tmr1"));
    tmr1.setInterval(50);
    connect(&tmr1, &QTimer::timeout, this, &Twait_usb::tmr1Timer);
    // The dialog outlives exec(): once closed, it no longer acts.
    connect(this, &QDialog::finished, &tmr1, &QTimer::stop);

    Language_Set(this, ctx_.language());
    fitLabelWidth(ui_->lbl1);
    // After the language: applying texts would clear a picture held by a label.
    ui_->img1->setPixmap(waitUsbPixmap());
}

Twait_usb::~Twait_usb() = default;

void Twait_usb::started() {
    tmr1.start();
    ctx_.watchUsbPresence(this, [this] {
        if (tmr1.isActive()) checkPresent();
    });
}

void Twait_usb::tmr1Timer() {
    stepProgress(ui_->pb1, 99);
    checkPresent();
}

void Twait_usb::checkPresent() {
    if (!ctx_.usbPresent()) return;
    tmr1.stop();
    ctx_.setIsready(IsReady::DeviceChosen);
    accept();
}
