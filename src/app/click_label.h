// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QLabel>

// A label that reports a click: the navigation panels and the language labels. Given a
// focus policy it also takes the keyboard: Space, Enter or Return click it, and a frame in
// its text colour marks it while it has the focus.
class ClickLabel : public QLabel {
    Q_OBJECT
  public:
    explicit ClickLabel(QWidget* parent = nullptr) : QLabel(parent) {}

  signals:
    void clicked();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    bool pressed_ = false;
};
