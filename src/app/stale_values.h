// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QHash>
#include <QPalette>

class QWidget;

// Marks the values a page shows as not current: after a fill that failed they are greyed
// and a note says so, until the next fill that succeeds. The values stay readable (and
// editable where they are inputs); only their colour and the note change.
//
// A page attaches it to its own root and its note label (the note's text comes from the
// language file like any label's) and calls setCurrent() after each fill.
class StaleValues {
  public:
    // Hides the note: values start out current.
    void attach(QWidget* page, QWidget* note);

    void setCurrent(bool current);
    bool current() const { return current_; }

  private:
    QWidget* page_ = nullptr;
    QWidget* note_ = nullptr;
    bool current_ = true;
    // The greyed value controls and the palettes they had set themselves (an empty
    // palette: they had none, they inherited it).
    QHash<QWidget*, QPalette> saved_;
};
