// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QList>
#include <QString>

class QWidget;
class QLabel;

// A text that its control does not show whole.
struct Misfit {
    QString page;     // object name of the stack page holding the control, else empty
    QString control;  // the control's object name, or its class for unnamed ones
    QString text;
    QString why;
};

// Every label, button, check or radio box, group box and combo box item (and an editable
// box's prompt) under `root` that is not hidden on its page and whose text does not fit
// the room its control shows, measured with the control's own font metrics. Wrapped
// labels: the wrapped height fits, no line is wider than the label, and no last line is a
// single character left alone. A control cut off by an edge of a widget it lies in counts
// only the part that shows.
QList<Misfit> misfitsIn(QWidget* root);

// Whether `text` fits `label` as it shows it now (for texts the program puts there later).
bool fitsLabel(const QLabel* label, const QString& text, const QWidget* root, QString* why);

QString describe(const Misfit& m);
