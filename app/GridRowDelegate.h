#pragma once
// Paints the results grid's cells and frames the whole current row, so the row Space, Del and the pop-up menu act on is
// plain to see on the grid's shading, not only by its one focused cell.
#include <QStyledItemDelegate>

class QTableView;

class TGridRowDelegate : public QStyledItemDelegate {
public:
    explicit TGridRowDelegate(QTableView* view);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The frame's line width, in the view's logical pixels.
    static constexpr int kFrameWidth = 2;

private:
    QTableView* view_;
};
