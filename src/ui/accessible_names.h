// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

class QWidget;

// Screen readers name each control of `form` in language `language`. A control with text
// of its own (a button, a check box) is named by it; the others (edits, boxes, lists, and
// buttons whose text is only a sign such as "...") by the caption of their row: the
// nearest label on their left in the same row, else the nearest label above them. A key
// "acc_" + the control's name in the form's language file names it instead. Run after the
// form's texts are applied, so that the names follow every language switch.
void setAccessibleNames(QWidget* form, const QString& language);

// Whether `w` is a control a person works with (edit, box, button, list, slider), as
// opposed to a label, a frame or a part of another control.
bool isInputControl(const QWidget* w);
