/*
 * Draws each cell as usual, then adds that cell's share of a frame around the current row. Every
 * cell of the row paints a top and a bottom strip, and the two end cells add the sides, so the
 * pieces join into one rectangle.
 */
#include "app/GridRowDelegate.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QTableView>

TGridRowDelegate::TGridRowDelegate(QTableView* view) : QStyledItemDelegate(view), view_(view)
{
    // Qt repaints only the cells whose focus changed; the frame spans the
    // row. Made after the view's model, whose selection model it follows.
    if (QItemSelectionModel* s = view_->selectionModel())
        connect(s, &QItemSelectionModel::currentRowChanged, this, [this] { view_->viewport()->update(); });
}

void TGridRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    const QModelIndex current = view_->currentIndex();
    if (!current.isValid() || current.row() != index.row())
        return;
    const QHeaderView* header = view_->horizontalHeader();
    // Turns a position on screen into a column number, so the sides stay at the ends when columns
    // are moved.
    const int first = header->logicalIndex(0);
    const int last = header->logicalIndex(header->count() - 1);
    painter->save();
    const QColor colour = option.palette.color(QPalette::Active, QPalette::Highlight);
    const QRect r = option.rect;
    const int w = kFrameWidth;
    painter->fillRect(QRect(r.left(), r.top(), r.width(), w), colour);
    // QRect's bottom is its last pixel row: with top 0, height 20 and width 2 the strip starts at
    // 18 and covers 18 and 19.
    painter->fillRect(QRect(r.left(), r.bottom() - w + 1, r.width(), w), colour);
    if (index.column() == first)
        painter->fillRect(QRect(r.left(), r.top(), w, r.height()), colour);
    if (index.column() == last)
        painter->fillRect(QRect(r.right() - w + 1, r.top(), w, r.height()), colour);
    painter->restore();
}
