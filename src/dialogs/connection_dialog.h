// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QDialog>
#include <QFont>

#include "dialogs/connection_context.h"

class QLabel;
class QProgressBar;

// What the four connection dialogs share: the small dialog look (Tahoma-like font at 11
// pixels, fixed client size as designed, background colour), centring over the main
// window and a start hook that runs when the dialog first appears.
//
// Ownership: a dialog is an ordinary object owned by its creator, made for one use and
// shown with exec(), e.g. `Twait_net dlg(*this, this); dlg.exec();`. It does not delete
// itself on close. `ctx` must outlive the dialog.
class ConnectionDialog : public QDialog {
    Q_OBJECT
  public:
    ConnectionContext& context() const { return ctx_; }

  protected:
    ConnectionDialog(ConnectionContext& ctx, QWidget* parent, bool closeButton);

    // Called by the derived constructor once its form is built: fixes the size the form
    // gives and paints the background.
    void finishForm(const QColor& background);

    // Runs once, when the dialog is first shown (inside exec()). The dialogs start their
    // timers here, so that nothing closes a dialog before it is on screen.
    virtual void started() {}

    void showEvent(QShowEvent* event) override;

    ConnectionContext& ctx_;

  private:
    bool started_ = false;
};

// The dialogs' font: Tahoma at 11 pixels as designed; where it is missing, the nearest
// narrow sans fonts.
QFont dialogFont();

// Widens a label to its text where the running font is wider than the design font (a
// label grows with its text, to the right, as designed labels do).
void fitLabelWidth(QLabel* label);

// Advances a wait dialog's progress bar by one step; a position of `wrapAt` or more
// starts again at 0.
void stepProgress(QProgressBar* bar, int wrapAt);
