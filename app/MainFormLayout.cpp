// The main window's controls, from the builders of its areas: the menus and
// the toolbar from the command table, the search summary and the results
// grid, the undo bar, the progress bar and the status bar.
#include "app/MainForm.h"

#include "app/DupesGridModel.h"
#include "app/Pictures.h"
#include "app/ResultsArea.h"
#include "app/StatusArea.h"
#include "app/StatusBar.h"
#include "app/ToolbarPanel.h"
#include "app/UndoBar.h"

#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QTableView>
#include <QVBoxLayout>

void TMainForm::BuildControls()
{
    setObjectName("MainForm");
    setWindowTitle("Pairsift");
    // The desktop's font; every size below grows with it.
    const QFontMetrics fm = fontMetrics();
    setWindowIcon(ProgramIcon());
    imCheck_ = CheckPicture(true);
    imBlank_ = CheckPicture(false);

    commands_ = BuildCommands();
    commands_->BuildMenuBar(menuBar());
    // The ticked order follows the grid, which a new scan puts back in found order.
    connect(commands_->Menu(TMenuId::Mark), &QMenu::aboutToShow, this, [this] { ShowSortOrder(); });

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    pnlToolbar = new TToolbarPanel(*commands_, ToolbarButtons(), fm, central);
    layout->addWidget(pnlToolbar);
    pnlSrch = BuildSummaryLine(fm, central);
    layout->addWidget(pnlSrch);
    undoBar_ = new TUndoBar(central);
    undoBar_->OnUndo = [this] { Undo1Click(); };
    layout->addWidget(undoBar_);
    dupesModel_ = new TDupesGridModel(this);
    sgDupes = BuildResultsGrid(dupesModel_, fm, central);
    layout->addWidget(sgDupes, 1);
    WireResultsGrid();
    pbmain = BuildProgressBar(fm, central);
    layout->addWidget(pbmain);
    sbMain = BuildMainStatusBar(fm, central);
    sbMain->OnNoteClick = [this] { ShowUnreadable1Click(); };
    layout->addWidget(sbMain);
    connect(dupesModel_, &TDupesGridModel::ChecksChanged, this, [this] { ShowByteFigures(); });
    setCentralWidget(central);
}

void TMainForm::WireResultsGrid()
{
    connect(sgDupes->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int column) { HeadingClick(column); });
    sgDupes->viewport()->installEventFilter(this);
    sgDupes->installEventFilter(this);
    connect(sgDupes, &QTableView::doubleClicked, this, [this] { sgDupesDblClick(); });
    PopupMenu1 = commands_->BuildMenu(TMenuId::Popup, this);
    connect(sgDupes, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        PopupMenu1Popup();
        PopupMenu1->exec(sgDupes->viewport()->mapToGlobal(pos));
    });
}
