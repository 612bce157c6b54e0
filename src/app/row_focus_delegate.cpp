// SPDX-License-Identifier: Apache-2.0
#include "app/row_focus_delegate.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QItemSelectionModel>
#include <QPainter>

RowFocusDelegate::RowFocusDelegate(QAbstractItemView* view)
    : QStyledItemDelegate(view), view_(view) {
    view->installEventFilter(this);
    // The view repaints only the old and the new current cell; the frame spans the row.
    if (QItemSelectionModel* selection = view->selectionModel())
        connect(selection, &QItemSelectionModel::currentRowChanged, view->viewport(),
                qOverload<>(&QWidget::update));
}

void RowFocusDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    QStyleOptionViewItem cell = option;
    cell.state &= ~QStyle::State_HasFocus;  // the row is framed below, not the cell
    QStyledItemDelegate::paint(painter, cell, index);
    if (!view_->hasFocus() || index.row() != view_->currentIndex().row()) return;
    // Top and bottom of every cell, and the row's two ends: one frame around the row.
    const QRect r = option.rect.adjusted(0, 0, -1, -1);
    painter->save();
    QPen pen(option.palette.color(QPalette::Active, QPalette::Text), 2);
    painter->setPen(pen);
    painter->drawLine(r.topLeft(), r.topRight());
    painter->drawLine(r.bottomLeft(), r.bottomRight());
    const int columns = index.model()->columnCount(index.parent());
    if (index.column() == 0) painter->drawLine(r.topLeft(), r.bottomLeft());
    if (index.column() == columns - 1) painter->drawLine(r.topRight(), r.bottomRight());
    painter->restore();
}

bool RowFocusDelegate::eventFilter(QObject* watched, QEvent* event) {
    // The base class would take the view for an editor (Tab closing it, say).
    if (watched != view_) return QStyledItemDelegate::eventFilter(watched, event);
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
        view_->viewport()->update();
    return false;
}
