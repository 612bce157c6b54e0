// SPDX-License-Identifier: Apache-2.0
#include "app/moved_device_note.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QStatusBar>
#include <QToolButton>

#include "fleet/command_runner.h"
#include "app/page_context.h"
#include "common/sfunc.h"
#include "links/discovery_listener.h"
#include "ui/msgdlg.h"

MovedDeviceNote::MovedDeviceNote(PageContext& context, CommandRunner& runner,
                                 DiscoveryListener& discovery, QStatusBar* bar)
    : QObject(bar), context_(context), discovery_(discovery), refinder_(discovery) {
    box_ = new QWidget(bar);
    auto* layout = new QHBoxLayout(box_);
    layout->setContentsMargins(0, 0, 0, 0);
    label_ = new QLabel(box_);
    label_->setTextFormat(Qt::PlainText);
    // Like the other note, it never widens the window: cut short with an ellipsis, the
    // tool tip holds it whole.
    label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label_->installEventFilter(this);
    button_ = new QToolButton(box_);
    button_->setAutoRaise(true);
    layout->addWidget(label_, 1);
    layout->addWidget(button_);
    // The status bar is narrow: while there is something to say, this note takes its room.
    bar->addWidget(box_, 100);
    box_->hide();

    connect(button_, &QToolButton::clicked, this, &MovedDeviceNote::onButton);
    // A connection waits while a command runs, as every control that starts one.
    connect(&runner, &CommandRunner::busyChanged, button_,
            [this](bool busy) { button_->setEnabled(!busy); });
    // The device's MACs, from whichever page last read its system information (pages name a
    // command after what it sends).
    connect(&runner, &CommandRunner::finished, this,
            [this](const QString& what, const CommandOutcome& outcome) {
                if (what != QStringLiteral("get_system_info") || !outcome.answered()) return;
                lastInfo_ = identity_from_system_info(outcome.reply, context_.codePage());
                lastInfoAddress_ = context_.target().address;
            });
    connect(&refinder_, &DeviceRefinder::found, this, &MovedDeviceNote::onFound);
    connect(&refinder_, &DeviceRefinder::notBack, this, &MovedDeviceNote::onNotBack);
}

QString MovedDeviceNote::ownText(const char* key, const char* fallback) const {
    return Language_Value(QStringLiteral("main"), context_.language(), QLatin1String(key),
                          QString::fromUtf8(fallback));
}

QString MovedDeviceNote::text() const {
    return box_->isHidden() ? QString() : text_;
}

bool MovedDeviceNote::eventFilter(QObject* watched, QEvent* event) {
    if (watched == label_ && event->type() == QEvent::Resize) elide();
    return QObject::eventFilter(watched, event);
}

void MovedDeviceNote::elide() {
    label_->setText(label_->fontMetrics().elidedText(text_, Qt::ElideRight, label_->width()));
}

QString MovedDeviceNote::deviceName() const {
    const QString name = refinder_.identity().name;
    return name.isEmpty() ? QString::fromStdString(refinder_.oldAddress()) : name;
}

void MovedDeviceNote::expect() {
    const ConnectionTarget& target = context_.target();
    clear();
    if (target.way != Way::Net) return;
    DeviceIdentity who;
    if (lastInfoAddress_ == target.address) who = lastInfo_;
    // Announcements are compared with the name the device announced, where it was heard.
    const int row = discovery_.table().find(target.address);
    if (row >= 0) who.name = discovery_.table().rows()[static_cast<size_t>(row)].name;
    refinder_.setCodePage(context_.codePage());
    pending_ = refinder_.start(target.address, who, wait_);
}

void MovedDeviceNote::changeSent(bool sent) {
    if (!pending_) return;
    pending_ = false;
    if (sent)
        render();
    else
        clear();
}

void MovedDeviceNote::clear() {
    refinder_.stop();
    pending_ = false;
    heard_ = Heard::Nothing;
    offered_.clear();
    details_.clear();
    box_->hide();
}

void MovedDeviceNote::onFound(const QString& address) {
    heard_ = Heard::NewAddress;
    offered_ = address;
    if (!pending_) render();
}

void MovedDeviceNote::onNotBack(bool stillAtOldAddress) {
    heard_ = stillAtOldAddress ? Heard::StillAtOld : Heard::NotBack;
    if (!pending_) render();
}

void MovedDeviceNote::render() {
    const QString name = deviceName();
    switch (heard_) {
        case Heard::Nothing:
            if (!refinder_.watching()) return;
            show(ownText("net002", "Looking for %1...").arg(name),
                 ownText("net003",
                         "Listening for %1 to announce itself from a new address, for up to "
                         "a minute.")
                     .arg(name),
                 Button::None);
            return;
        case Heard::NewAddress: {
            const QString text = ownText("net004", "%1 is at %2").arg(name, offered_);
            // The address is on the button too, which is never cut short.
            show(text, text, Button::Connect);
            return;
        }
        case Heard::StillAtOld: {
            const QString text = ownText("net005", "%1 is still at %2")
                                     .arg(name, QString::fromStdString(refinder_.oldAddress()));
            show(text, text, Button::None);
            return;
        }
        case Heard::NotBack:
            details_ = ownText("net007",
                               "%1 was not heard from a new address within a minute. Check its "
                               "cable or Wi-Fi connection, that it is switched on, and that its "
                               "new address lies in a network of this computer; then connect "
                               "to it again with \"Connect...\".")
                           .arg(name);
            show(ownText("net006", "%1 did not come back").arg(name), details_, Button::Details);
            return;
    }
}

void MovedDeviceNote::onButton() {
    if (!offered_.isEmpty()) {
        const QString address = offered_;
        clear();
        emit connectRequested(address);
        return;
    }
    if (!details_.isEmpty()) MSGDLG(MsgKind::Information, QString(), details_, box_->window());
}

void MovedDeviceNote::show(const QString& text, const QString& whole, Button button) {
    text_ = text;
    label_->setToolTip(whole);
    button_->setToolTip(whole);
    button_->setText(button == Button::Connect ? ownText("net008", "Connect to %1").arg(offered_)
                                               : ownText("net009", "Details"));
    button_->setVisible(button != Button::None);
    box_->show();
    elide();
}
