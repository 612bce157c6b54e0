// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

class QWidget;

// Applies language `title` ("ENG", "CHS") to `form`: the window title from key "TITLE"
// (default: the window's object name) and the text of every labelled control from the key
// named like the control (default: the control's name). Combo boxes get their items from
// the value split by SplitComboItems, the first selected. Labels that show a picture and
// controls without an object name (status bar panels) are left alone; a page of a stacked
// widget takes its caption as window title. The language file is
// "language/<form objectName>.ini", read anew on every call. Then the controls' accessible
// names (setAccessibleNames) and Qt's own texts (useQtTranslations) follow the language.
void Language_Set(QWidget* form, const QString& title);
