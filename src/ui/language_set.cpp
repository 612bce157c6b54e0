// SPDX-License-Identifier: Apache-2.0
#include "ui/language_set.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QStackedWidget>
#include <QTabWidget>
#include <QWidget>

#include "common/language_cache.h"
#include "common/sfunc.h"
#include "ui/accessible_names.h"
#include "ui/qt_translations.h"

namespace {

// The tab widget whose page `w` is, if any.
QTabWidget* tabWidgetOf(QWidget* w) {
    auto* stack = qobject_cast<QStackedWidget*>(w->parentWidget());
    if (!stack) return nullptr;
    return qobject_cast<QTabWidget*>(stack->parentWidget());
}

// A page of a stack whose tabs are hidden (the main window's pages): its caption is kept
// as the page's window title, where accessibility tools find it.
bool isStackPage(QWidget* w) {
    auto* stack = qobject_cast<QStackedWidget*>(w->parentWidget());
    return stack && !qobject_cast<QTabWidget*>(stack->parentWidget()) && stack->indexOf(w) >= 0;
}

}  // namespace

void Language_Set(QWidget* form, const QString& title) {
    const QString window = form->objectName();
    // The file is read once while it stays unchanged; an edit shows at the next call.
    const QString path = LanguagePath() + window + QStringLiteral(".ini");
    const auto value = [&](const QString& key) {
        return language_cache::value(path, title, key, key);
    };
    form->setWindowTitle(language_cache::value(path, title, QStringLiteral("TITLE"), window));

    const QList<QWidget*> controls = form->findChildren<QWidget*>();
    for (QWidget* w : controls) {
        const QString name = w->objectName();
        if (name.isEmpty() || name.startsWith(QStringLiteral("qt_"))) continue;
        if (auto* combo = qobject_cast<QComboBox*>(w)) {
            const QStringList items = SplitComboItems(value(name));
            combo->clear();
            combo->addItems(items);
            if (!items.isEmpty()) combo->setCurrentIndex(0);
        } else if (auto* label = qobject_cast<QLabel*>(w)) {
            // A label that shows a picture is an image, whose text is not localised.
            // Text from the file is shown as it stands, never as markup.
            if (label->pixmap().isNull()) {
                label->setTextFormat(Qt::PlainText);
                label->setText(value(name));
            }
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            button->setText(value(name));
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            group->setTitle(value(name));
        } else if (QTabWidget* tabs = tabWidgetOf(w)) {
            const int index = tabs->indexOf(w);
            if (index >= 0) tabs->setTabText(index, value(name));
        } else if (isStackPage(w)) {
            w->setWindowTitle(value(name));
        }
    }
    // Screen readers and Qt's own texts follow the language too.
    setAccessibleNames(form, title);
    useQtTranslations(title);
}
