// SPDX-License-Identifier: Apache-2.0
#include "ui/accessible_names.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabBar>
#include <QTextEdit>
#include <QWidget>

#include "common/language_cache.h"
#include "common/sfunc.h"

namespace {

// A label that shows words: not a picture, not empty.
bool isCaption(const QWidget* w) {
    const auto* label = qobject_cast<const QLabel*>(w);
    return label && label->pixmap().isNull() && !label->text().trimmed().isEmpty();
}

// A caption as a name: without the colon and blanks that end it on the form.
QString asName(QString text) {
    text = text.simplified();
    while (text.endsWith(u':') || text.endsWith(QChar(0xFF1A)))  // ':' and the wide '：'
        text.chop(1);
    return text.trimmed();
}

bool hasWords(const QString& text) {
    for (const QChar c : text)
        if (c.isLetterOrNumber()) return true;
    return false;
}

// The text a control shows of its own, if it names it.
QString ownText(const QWidget* w) {
    if (const auto* button = qobject_cast<const QAbstractButton*>(w))
        return hasWords(button->text()) ? button->text() : QString();
    return QString();
}

// Whether another control of the row stands between `label` and `w`: then the label is
// that control's caption, not `w`'s.
bool controlBetween(const QWidget* parent, const QLabel* label, const QWidget* w) {
    const QRect g = label->geometry();
    const QRect r = w->geometry();
    for (QWidget* other : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (other == w || !isInputControl(other)) continue;
        const QRect o = other->geometry();
        const bool sameRow = o.center().y() >= r.top() && o.center().y() <= r.bottom();
        if (sameRow && o.left() >= g.right() && o.right() <= r.left()) return true;
    }
    return false;
}

// The caption of `w`'s row among its siblings: the nearest label ending left of it whose
// middle lies within its height (or the other way round) with no other control between,
// else the nearest label above it that shares some of its width.
QLabel* rowCaption(const QWidget* w) {
    const QWidget* parent = w->parentWidget();
    if (!parent) return nullptr;
    const QRect r = w->geometry();
    QLabel* left = nullptr;
    QLabel* above = nullptr;
    for (QLabel* label : parent->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        if (!isCaption(label)) continue;
        const QRect g = label->geometry();
        const bool sameRow = (g.center().y() >= r.top() && g.center().y() <= r.bottom()) ||
                             (r.center().y() >= g.top() && r.center().y() <= g.bottom());
        if (sameRow && g.left() < r.left() && g.right() <= r.left() + 4 &&
            !controlBetween(parent, label, w)) {
            if (!left || g.right() > left->geometry().right()) left = label;
        } else if (g.bottom() <= r.top() && g.left() < r.right() && g.right() > r.left()) {
            if (!above || g.bottom() > above->geometry().bottom()) above = label;
        }
    }
    return left ? left : above;
}

}  // namespace

bool isInputControl(const QWidget* w) {
    // Parts of other controls: a combo box's edit and list, a line edit's clear button, a
    // tab bar's scroll arrows.
    for (const QWidget* up = w->parentWidget(); up; up = up->parentWidget()) {
        if (qobject_cast<const QComboBox*>(up) || qobject_cast<const QAbstractSpinBox*>(up) ||
            qobject_cast<const QLineEdit*>(up) || qobject_cast<const QTabBar*>(up) ||
            qobject_cast<const QAbstractItemView*>(up))
            return false;
    }
    if (qobject_cast<const QScrollBar*>(w)) return false;
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QPlainTextEdit*>(w) ||
           qobject_cast<const QTextEdit*>(w) || qobject_cast<const QAbstractButton*>(w) ||
           qobject_cast<const QAbstractSlider*>(w) || qobject_cast<const QAbstractItemView*>(w);
}

void setAccessibleNames(QWidget* form, const QString& language) {
    const QString path = LanguagePath() + form->objectName() + QStringLiteral(".ini");
    for (QWidget* w : form->findChildren<QWidget*>()) {
        if (!isInputControl(w)) continue;
        const QString name = w->objectName();
        bool found = false;
        const QString given =
            name.isEmpty() ? QString()
                           : language_cache::value(path, language, QStringLiteral("acc_") + name,
                                                   QString(), &found);
        // An empty name lets the control's own text speak for it.
        QString spoken;
        if (found) {
            spoken = given;
        } else if (QLabel* caption = ownText(w).isEmpty() ? rowCaption(w) : nullptr) {
            spoken = asName(caption->text());
            // On Linux a combo box is known by the label it is labelled by, its buddy.
            if (!caption->buddy()) caption->setBuddy(w);
        }
        w->setAccessibleName(spoken);
        // An editable box takes the focus in its edit, which is then what a screen reader
        // names.
        if (auto* combo = qobject_cast<QComboBox*>(w); combo && combo->lineEdit())
            combo->lineEdit()->setAccessibleName(spoken);
    }
}
