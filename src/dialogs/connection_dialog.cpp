// SPDX-License-Identifier: Apache-2.0
#include "dialogs/connection_dialog.h"

#include <QFont>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QShowEvent>

QFont dialogFont() {
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Arial"), QStringLiteral("Nimbus Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

ConnectionDialog::ConnectionDialog(ConnectionContext& ctx, QWidget* parent, bool closeButton)
    : QDialog(parent), ctx_(ctx) {
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (closeButton) flags |= Qt::WindowCloseButtonHint;
    setWindowFlags(flags);
    setFont(dialogFont());
}

void ConnectionDialog::finishForm(const QColor& background) {
    setFixedSize(size());
    QPalette pal = palette();
    pal.setColor(QPalette::Window, background);
    setPalette(pal);
    setAutoFillBackground(true);
}

void ConnectionDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) return;
    // Centre over the main window, whoever the Qt parent is.
    if (QWidget* over = ctx_.window()) {
        QRect frame = frameGeometry();
        frame.moveCenter(over->frameGeometry().center());
        move(frame.topLeft());
    }
    if (!started_) {
        started_ = true;
        started();
    }
}

void fitLabelWidth(QLabel* label) {
    const int wanted = label->sizeHint().width();
    if (wanted > label->width()) label->resize(wanted, label->height());
}

void stepProgress(QProgressBar* bar, int wrapAt) {
    const int next = bar->value() + 1;
    bar->setValue(next >= wrapAt ? 0 : next);
}
