// SPDX-License-Identifier: Apache-2.0
#include "dialogs/wait_mqtt.h"

#include <QApplication>

#include "ui/language_set.h"
#include "ui/pictures.h"
#include "ui_wait_mqtt.h"

Twait_mqtt::Twait_mqtt(ConnectionContext& ctx, QWidget* parent)
    : ConnectionDialog(ctx, parent, /*closeButton=*/true), ui_(std::make_unique<Ui::wait_mqtt>()) {
    ui_->setupUi(this);
    finishForm(QApplication::palette().color(QPalette::Light));
    tmr1.setObjectName(QStringLiteral("tmr1"));
    tmr1.setInterval(50);
    connect(&tmr1, &QTimer::timeout, this, &Twait_mqtt::tmr1Timer);
    // The dialog outlives exec(): once closed, it no longer acts.
    connect(this, &QDialog::finished, &tmr1, &QTimer::stop);
    connect(ui_->btn1, &QPushButton::clicked, this, &Twait_mqtt::btn1Click);

    Language_Set(this, ctx_.language());
    fitLabelWidth(ui_->lbl1);
    ui_->img1->setPixmap(waitMqttPixmap());
}

Twait_mqtt::~Twait_mqtt() = default;

void Twait_mqtt::tmr1Timer() {
    stepProgress(ui_->pb1, 99);
}

void Twait_mqtt::btn1Click() {
    ctx_.setDeviceText(ui_->edt_clientid->text());
    ctx_.setIsready(IsReady::DeviceChosen);
    accept();
}
