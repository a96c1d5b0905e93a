#pragma once
// The middle of the main window: the line that says what is sought or what
// was found, and the results grid. Built here with their sizes from the
// font; the window wires their events.
#include "app/DupesGridModel.h"

#include <QString>

class QFontMetrics;
class QLabel;
class QPoint;
class QTableView;
class QWidget;

// "pnlSrch": one line of centred plain text in a sunken panel.
QLabel* BuildSummaryLine(const QFontMetrics& fm, QWidget* parent);
// "sgDupes" over model: rows fit a line and the check picture, the designed
// column widths, single cells selected, nothing edited in place.
QTableView* BuildResultsGrid(TDupesGridModel* model, const QFontMetrics& fm, QWidget* parent);
// The whole text of the cell at a point of the grid's viewport when the
// cell is too narrow for it (and a word on a protected row's lock); else empty.
QString GridCellTip(const QTableView& grid, const TDupesGridModel& model, const QPoint& viewportPos);
// The heading of the column the groups are sorted by carries the arrow;
// found order has none.
void ShowOrderOnHeading(QTableView& grid, TGroupOrder order);
