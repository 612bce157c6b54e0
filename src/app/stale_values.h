// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QHash>
#include <QPalette>
#include <QString>

class QWidget;

// Marks the values a page shows as not current: after a fill that failed they are greyed
// and a note says so, until the next fill that succeeds. The values stay readable (and
// editable where they are inputs); only their colour and the note change.
//
// A page attaches it to its own root and its note label (the note's text comes from the
// language file like any label's) and calls setCurrent() after each fill. When the window
// turns to another device, forget() puts every value control back as the page was built,
// so that nothing read from the old device is shown or sent as the new one's.
class StaleValues {
  public:
    // Hides the note: values start out current. Remembers the value controls as they are
    // now (right after the form was set up). `note` may be null for a page without one.
    void attach(QWidget* page, QWidget* note);

    void setCurrent(bool current);
    bool current() const { return current_; }

    // The values as built, current, the note hidden; bumps generation(). Until a fill
    // succeeds again a failed one marks nothing: the page shows no values to mark.
    void forget();
    // Changes with every forget(): a fill started before it must not land after it.
    int generation() const { return generation_; }

  private:
    // What a value control showed when the page was built.
    struct Built {
        QString text;
        int index = -1;
        int count = 0;
    };

    QWidget* page_ = nullptr;
    QWidget* note_ = nullptr;
    bool current_ = true;
    int generation_ = 0;
    bool asBuilt_ = false;  // forgotten, and no fill has succeeded since
    // The greyed value controls and the palettes they had set themselves (an empty
    // palette: they had none, they inherited it).
    QHash<QWidget*, QPalette> saved_;
    QHash<QWidget*, Built> built_;
};
