// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QLabel>

// A label that reports a click: the navigation panels and the language labels. Given a
// focus policy it also takes the keyboard: Space, Enter or Return click it, and a frame in
// its text colour marks it while it has the focus. Screen readers see a button, or for a
// navigation panel a page tab that is selected while its page is shown.
class ClickLabel : public QLabel {
    Q_OBJECT
  public:
    explicit ClickLabel(QWidget* parent = nullptr);

    // A navigation panel: one of the page tabs.
    void setPageTab(bool pageTab) { pageTab_ = pageTab; }
    bool isPageTab() const { return pageTab_; }
    // Whether its page is the one shown; a change is told to screen readers.
    void setCurrent(bool current);
    bool isCurrent() const { return current_; }
    // Clicks it as the mouse or the keyboard would (nothing while it is disabled).
    void click();

  signals:
    void clicked();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    bool pressed_ = false;
    bool pageTab_ = false;
    bool current_ = false;
};
