// SPDX-License-Identifier: Apache-2.0
#include "app/click_label.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {

// What a screen reader knows of a ClickLabel: its text as its name, a press action, and
// for a navigation panel the role of a page tab with "selected" while its page is shown.
class AccessibleClickLabel : public QAccessibleWidget {
  public:
    explicit AccessibleClickLabel(ClickLabel* label) : QAccessibleWidget(label) {}

    QAccessible::Role role() const override {
        return label()->isPageTab() ? QAccessible::PageTab : QAccessible::PushButton;
    }
    QString text(QAccessible::Text t) const override {
        QString text = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && text.isEmpty()) text = label()->text().simplified();
        return text;
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (label()->isPageTab()) {
            s.selectable = true;
            s.checkable = true;
            s.selected = label()->isCurrent();
            s.checked = label()->isCurrent();
        }
        return s;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction()) label()->click();
    }

  private:
    ClickLabel* label() const { return static_cast<ClickLabel*>(widget()); }
};

QAccessibleInterface* clickLabelAccessible(const QString& key, QObject* object) {
    if (key == QLatin1String("ClickLabel") && object && object->isWidgetType())
        return new AccessibleClickLabel(static_cast<ClickLabel*>(object));
    return nullptr;
}

}  // namespace

ClickLabel::ClickLabel(QWidget* parent) : QLabel(parent) {
    static const bool installed = [] {
        QAccessible::installFactory(clickLabelAccessible);
        return true;
    }();
    (void)installed;
}

void ClickLabel::setCurrent(bool current) {
    if (current_ == current) return;
    current_ = current;
    if (!pageTab_) return;
    QAccessible::State changed;
    changed.selected = true;
    changed.checked = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

void ClickLabel::click() {
    if (isEnabled()) emit clicked();
}

void ClickLabel::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void ClickLabel::mouseReleaseEvent(QMouseEvent* event) {
    // A click is a left press and release over the label, as with a button.
    const bool isClick = pressed_ && event->button() == Qt::LeftButton &&
                         rect().contains(event->position().toPoint());
    pressed_ = false;
    QLabel::mouseReleaseEvent(event);
    if (isClick) click();
}

void ClickLabel::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if ((key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier) {
        click();
        event->accept();
        return;
    }
    QLabel::keyPressEvent(event);
}

void ClickLabel::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    if (!hasFocus()) return;
    // Drawn in the text colour, so that it shows on the black bar and on the orange panel.
    QPainter painter(this);
    QPen pen(palette().color(foregroundRole()));
    pen.setWidth(1);
    pen.setStyle(Qt::DotLine);
    painter.setPen(pen);
    const int inset = height() > 20 ? 3 : 0;
    painter.drawRect(rect().adjusted(inset, inset, -inset - 1, -inset - 1));
}
