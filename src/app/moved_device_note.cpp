// SPDX-License-Identifier: Apache-2.0
#include "app/moved_device_note.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QStatusBar>
#include <QToolButton>

#include "common/sfunc.h"
#include "fleet/device_connection.h"
#include "ui/msgdlg.h"

MovedDeviceNote::MovedDeviceNote(DeviceConnection& connection, QStatusBar* bar)
    : QObject(bar), connection_(connection), moved_(connection.movedDevice()) {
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
    connect(&connection.runner(), &CommandRunner::busyChanged, button_,
            [this](bool busy) { button_->setEnabled(!busy); });
    connect(&moved_, &MovedDevice::changed, this, &MovedDeviceNote::render);
}

QString MovedDeviceNote::ownText(const char* key, const char* fallback) const {
    return Language_Value(QStringLiteral("main"), connection_.language(), QLatin1String(key),
                          QString::fromUtf8(fallback));
}

void MovedDeviceNote::clear() {
    moved_.clear();
}

void MovedDeviceNote::setWait(std::chrono::milliseconds wait) {
    moved_.setWait(wait);
}

bool MovedDeviceNote::watching() const {
    return moved_.watching();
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

void MovedDeviceNote::render() {
    if (!moved_.shown()) {
        details_.clear();
        box_->hide();
        return;
    }
    const QString name = moved_.deviceName();
    switch (moved_.heard()) {
        case MovedDevice::Heard::Nothing:
            show(ownText("net002", "Looking for %1...").arg(name),
                 ownText("net003",
                         "Listening for %1 to announce itself from a new address, for up to "
                         "a minute.")
                     .arg(name),
                 Button::None);
            return;
        case MovedDevice::Heard::NewAddress: {
            const QString text = ownText("net004", "%1 is at %2").arg(name, moved_.newAddress());
            // The address is on the button too, which is never cut short.
            show(text, text, Button::Connect);
            return;
        }
        case MovedDevice::Heard::StillAtOld: {
            const QString text = ownText("net005", "%1 is still at %2")
                                     .arg(name, QString::fromStdString(moved_.oldAddress()));
            show(text, text, Button::None);
            return;
        }
        case MovedDevice::Heard::NotBack:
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
    if (!moved_.newAddress().isEmpty()) {
        const QString address = moved_.newAddress();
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
    button_->setText(button == Button::Connect
                         ? ownText("net008", "Connect to %1").arg(moved_.newAddress())
                         : ownText("net009", "Details"));
    button_->setVisible(button != Button::None);
    box_->show();
    elide();
}
