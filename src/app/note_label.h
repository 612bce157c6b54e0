// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QLabel>

// A one-line label that never asks for more room than it gets: a text wider than the
// label is shown cut with an ellipsis, the whole text staying in text().
class NoteLabel : public QLabel {
    Q_OBJECT
  public:
    explicit NoteLabel(QWidget* parent = nullptr);
    // What the label shows at its present width.
    QString shownText() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
};
