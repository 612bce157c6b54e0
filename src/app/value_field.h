// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>

// Read-only values a person reaches with Tab (the Home page's). Such a field shows no
// cursor and, without a frame, nothing else of the focus; while it has the focus a dotted
// frame in its text colour marks it, as the navigation panels are marked.
class ValueLine : public QLineEdit {
  public:
    explicit ValueLine(QWidget* parent = nullptr) : QLineEdit(parent) {}

  protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

// The same for a value of several lines.
class ValueText : public QPlainTextEdit {
  public:
    explicit ValueText(QWidget* parent = nullptr) : QPlainTextEdit(parent) {}

  protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};
