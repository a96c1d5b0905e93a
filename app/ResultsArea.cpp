/*
 * Builds the summary line and the results grid, finds the tip for a cell and puts the sort arrow
 * on a heading. The builders take the font's metrics, so heights follow the text size. Tips and
 * the arrow are worked out on each call from the grid and the arguments, with no state kept here.
 */
#include "app/ResultsArea.h"

#include "app/DupesGridModel.h"
#include "app/FontSizes.h"
#include "app/GridRowDelegate.h"
#include "app/Pictures.h"

#include <QFontMetrics>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QStyle>
#include <QTableView>
#include <algorithm>

QLabel* BuildSummaryLine(const QFontMetrics& fm, QWidget* parent)
{
    auto* line = new QLabel(parent);
    line->setObjectName("pnlSrch");
    line->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    line->setFixedHeight(fm.height() + 7);
    line->setAlignment(Qt::AlignCenter);
    // Keeps text with a "<" in it from being read as markup.
    line->setTextFormat(Qt::PlainText);
    // Ignored lets the line be narrower than its text, so a long text does not force the window
    // wider.
    line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    return line;
}

QTableView* BuildResultsGrid(TDupesGridModel* model, const QFontMetrics& fm, QWidget* parent)
{
    auto* grid = new QTableView(parent);
    grid->setObjectName("sgDupes");
    grid->setModel(model);
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // A row fits a line of text and the check picture, both in logical
    // pixels: the picture has more device pixels on a scaled screen.
    const int pictureHeight = qRound(CheckPicture(false).deviceIndependentSize().height());
    // With a font 17 pixels high and a picture of 12, a row is 20 pixels high.
    grid->verticalHeader()->setDefaultSectionSize(std::max(fm.height(), pictureHeight) + 3);
    QHeaderView* heading = grid->horizontalHeader();
    heading->setMinimumSectionSize(8);
    heading->setHighlightSections(false);
    heading->setStretchLastSection(false);
    heading->setSectionResizeMode(QHeaderView::Interactive);
    heading->setFixedHeight(fm.height() + 4);
    // A heading sorts the groups by its column, as the Sort menu does.
    heading->setSectionsClickable(true);
    heading->setSortIndicatorShown(false);
    // A view does not own its delegate, so the grid is also passed as its parent.
    grid->setItemDelegate(new TGridRowDelegate(grid));
    grid->setSelectionBehavior(QAbstractItemView::SelectItems);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setShowGrid(true);
    grid->setWordWrap(false);
    grid->setTabKeyNavigation(false);
    // The designed widths, until the settings replace them.
    const int designed[] = {23, 89, 108, 64, 64, GroupColumnWidth(fm)};
    // Widths take effect only for columns the model has, so this has to follow setModel.
    for (int c = 0; c < 6; ++c)
        grid->setColumnWidth(c, designed[c]);
    // Without tracking, mouse moves are reported only while a button is held down.
    grid->setMouseTracking(true);
    grid->viewport()->setMouseTracking(true);
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    return grid;
}

QString GridCellTip(const QTableView& grid, const TDupesGridModel& model, const QPoint& viewportPos)
{
    const QModelIndex at = grid.indexAt(viewportPos);
    if (!at.isValid())
        return QString();
    // The view counts rows from 0 and the model's IsProtected from 1, hence the added 1.
    if (at.column() == TDupesGridModel::colCheck)
        return model.IsProtected(at.row() + 1) ? QStringLiteral("In a protected folder: never checked, never removed")
                                               : QString();
    const QString text = at.data(Qt::DisplayRole).toString();
    // The room the delegate leaves for text: the cell less its margins.
    const int margin = grid.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &grid) + 1;
    // A column of 64 pixels with a margin of 3 leaves 58: a text 60 wide gets a tip, one of 58
    // does not.
    const int room = grid.columnWidth(at.column()) - 2 * margin;
    return grid.fontMetrics().horizontalAdvance(text) > room ? text : QString();
}

void ShowOrderOnHeading(QTableView& grid, TGroupOrder order)
{
    // Stays -1 when no heading stands for the order, and the arrow is then hidden.
    int column = -1;
    for (int c = TDupesGridModel::colName; c <= TDupesGridModel::colGroup; ++c)
        if (TDupesGridModel::OrderForColumn(c) == order)
            column = c;
    // Name and folder orders get the ascending arrow, the other orders the descending one.
    const bool ascending = order == TGroupOrder::Name || order == TGroupOrder::Folder;
    grid.horizontalHeader()->setSortIndicatorShown(column >= 0);
    grid.horizontalHeader()->setSortIndicator(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}
