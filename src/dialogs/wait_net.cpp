// SPDX-License-Identifier: Apache-2.0
#include "dialogs/wait_net.h"

#include <QLineEdit>

#include "dialogs/device_list_box.h"
#include "ui/language_set.h"
#include "ui/pictures.h"
#include "ui_wait_net.h"

Twait_net::Twait_net(ConnectionContext& ctx, QWidget* parent)
    : ConnectionDialog(ctx, parent, /*closeButton=*/true), ui_(std::make_unique<Ui::wait_net>()) {
    ui_->setupUi(this);
    finishForm(Qt::white);
    tmr1.setObjectName(QStringLiteral("tmr1"));
    tmr1.setInterval(100);
    connect(&tmr1, &QTimer::timeout, this, &Twait_net::tmr1Timer);
    // The dialog outlives exec(): once closed, it no longer acts.
    connect(this, &QDialog::finished, &tmr1, &QTimer::stop);
    connect(ui_->btn1, &QPushButton::clicked, this, &Twait_net::btn1Click);

    ui_->cbb_device_ip->clear();
    Language_Set(this, ctx_.language());
    fitLabelWidth(ui_->lbl2);
    ui_->img1->setPixmap(waitNetPixmap());
    // The language file's entry ("wait...") prompts; only devices heard are items.
    const QString prompt =
        ui_->cbb_device_ip->count() > 0 ? ui_->cbb_device_ip->itemText(0) : QString();
    devices_ = new DeviceListBox(ui_->cbb_device_ip, prompt);
    const auto applyWhenChosen = [this](const QString& text) {
        ui_->btn1->setEnabled(!text.trimmed().isEmpty());
    };
    connect(ui_->cbb_device_ip, &QComboBox::editTextChanged, this, applyWhenChosen);
    applyWhenChosen(ui_->cbb_device_ip->currentText());

    // The addresses replace whatever the language file holds for the label. The look-up
    // runs off the GUI thread, so a slow resolver never holds up the window; the answer
    // is dropped if the dialog is gone by then.
    QHostInfo::lookupHost(QHostInfo::localHostName(), this,
                          [this](const QHostInfo& info) { ui_->lbl1->setText(LocalIPText(info)); });
}

Twait_net::~Twait_net() = default;

QString Twait_net::LocalIPText(const QHostInfo& info) {
    if (info.error() != QHostInfo::NoError) return QStringLiteral(" ");
    QStringList addresses;
    for (const QHostAddress& address : info.addresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol) addresses << address.toString();
    }
    if (addresses.isEmpty()) return QStringLiteral(" ");
    return addresses.join(QStringLiteral(", "));
}

QString Twait_net::LocalIP() {
    return LocalIPText(QHostInfo::fromName(QHostInfo::localHostName()));
}

void Twait_net::tmr1Timer() {
    stepProgress(ui_->pb1, 100);
    if (devices_->update(ctx_.devices()) == 0) return;
    // What the operator types or browses is theirs: new devices only join the list.
    if (devices_->operatorBusy()) return;
    ui_->cbb_device_ip->setCurrentIndex(0);
    ui_->cbb_device_ip->showPopup();
}

void Twait_net::btn1Click() {
    const QString text = ui_->cbb_device_ip->currentText().trimmed();
    if (text.isEmpty()) return;
    ctx_.setDeviceText(text);
    ctx_.setCtype(Way::Net);
    ctx_.setIsready(IsReady::DeviceChosen);
    accept();
}
