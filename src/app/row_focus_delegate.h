// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QStyledItemDelegate>

class QAbstractItemView;

// Draws the current row of a row-selecting view as one framed row while the view has the
// keyboard focus, instead of a focus frame on one cell that some styles do not draw: a
// keyboard user sees where the arrows are.
class RowFocusDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    // Repaints `view` when its current row or its focus changes.
    explicit RowFocusDelegate(QAbstractItemView* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QAbstractItemView* view_;
};
