// SPDX-License-Identifier: Apache-2.0
#include "app/page_buttons.h"

#include <QAbstractButton>
#include <QWidget>

namespace {

// Marks the buttons switched off for a running command, so that a button a page has
// switched off itself stays off afterwards.
const char* const kOffWhileBusy = "ondraOffWhileBusy";

}  // namespace

void setPageButtonsEnabled(QWidget* page, bool enabled) {
    for (QAbstractButton* button : page->findChildren<QAbstractButton*>()) {
        if (!enabled && button->isEnabled()) {
            button->setProperty(kOffWhileBusy, true);
            button->setEnabled(false);
        } else if (enabled && button->property(kOffWhileBusy).toBool()) {
            button->setProperty(kOffWhileBusy, QVariant());
            button->setEnabled(true);
        }
    }
}
