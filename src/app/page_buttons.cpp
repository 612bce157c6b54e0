#include "app/page_buttons.h"

#include <QAbstractButton>
#include <QWidget>

void setPageButtonsEnabled(QWidget* page, bool enabled) {
    for (QAbstractButton* button : page->findChildren<QAbstractButton*>()) {
        button->setEnabled(enabled);
    }
}
