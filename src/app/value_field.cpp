// SPDX-License-Identifier: Apache-2.0
#include "app/value_field.h"

#include <QPainter>

namespace {

void markFocus(QWidget* surface, const QColor& colour) {
    QPainter painter(surface);
    QPen pen(colour);
    pen.setStyle(Qt::DotLine);
    painter.setPen(pen);
    painter.drawRect(surface->rect().adjusted(0, 0, -1, -1));
}

}  // namespace

void ValueLine::paintEvent(QPaintEvent* event) {
    QLineEdit::paintEvent(event);
    if (hasFocus()) markFocus(this, palette().color(QPalette::Text));
}

void ValueLine::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    update();
}

void ValueLine::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    update();
}

void ValueText::paintEvent(QPaintEvent* event) {
    QPlainTextEdit::paintEvent(event);
    if (hasFocus()) markFocus(viewport(), palette().color(QPalette::Text));
}

void ValueText::focusInEvent(QFocusEvent* event) {
    QPlainTextEdit::focusInEvent(event);
    viewport()->update();
}

void ValueText::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    viewport()->update();
}
