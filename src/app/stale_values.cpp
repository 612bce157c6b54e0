// SPDX-License-Identifier: Apache-2.0
#include "app/stale_values.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace {

bool isValueControl(QWidget* w) {
    return qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
           qobject_cast<QTextEdit*>(w) || qobject_cast<QComboBox*>(w) ||
           qobject_cast<QAbstractSpinBox*>(w);
}

}  // namespace

void StaleValues::attach(QWidget* page, QWidget* note) {
    page_ = page;
    note_ = note;
    note_->hide();
}

void StaleValues::setCurrent(bool current) {
    if (current == current_) return;
    current_ = current;
    note_->setVisible(!current);
    if (current) {
        for (auto it = saved_.cbegin(); it != saved_.cend(); ++it) it.key()->setPalette(it.value());
        saved_.clear();
        return;
    }
    for (QWidget* w : page_->findChildren<QWidget*>()) {
        // A combo box's own line edit follows its box.
        if (!isValueControl(w) || qobject_cast<QComboBox*>(w->parentWidget())) continue;
        saved_.insert(w, w->testAttribute(Qt::WA_SetPalette) ? w->palette() : QPalette());
        QPalette greyed = w->palette();
        const QColor grey = greyed.color(QPalette::Disabled, QPalette::Text);
        for (auto group : {QPalette::Active, QPalette::Inactive})
            for (auto role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText})
                greyed.setColor(group, role, grey);
        w->setPalette(greyed);
    }
}
