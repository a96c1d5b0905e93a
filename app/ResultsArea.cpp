#include "app/ResultsArea.h"

#include "app/DupesGridModel.h"
#include "app/FontSizes.h"
#include "app/GridRowDelegate.h"
#include "app/Pictures.h"

#include <QFontMetrics>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <algorithm>

QLabel* BuildSummaryLine(const QFontMetrics& fm, QWidget* parent)
{
    auto* line = new QLabel(parent);
    line->setObjectName("pnlSrch");
    line->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    line->setFixedHeight(fm.height() + 7);
    line->setAlignment(Qt::AlignCenter);
    line->setTextFormat(Qt::PlainText);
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
    grid->setItemDelegate(new TGridRowDelegate(grid));
    grid->setSelectionBehavior(QAbstractItemView::SelectItems);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setShowGrid(true);
    grid->setWordWrap(false);
    grid->setTabKeyNavigation(false);
    // The designed widths, until the settings replace them.
    const int designed[] = {23, 89, 108, 64, 64, GroupColumnWidth(fm)};
    for (int c = 0; c < 6; ++c)
        grid->setColumnWidth(c, designed[c]);
    grid->setMouseTracking(true);
    grid->viewport()->setMouseTracking(true);
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    return grid;
}
