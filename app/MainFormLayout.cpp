// The main window's controls: menus, toolbar, search summary, results grid
// with its pop-up menu, progress bar and status bar, and the wiring of each
// command to its handler; and the window listing what a scan could not read.
// The object names are those of the window's design.
#include "app/MainForm.h"

#include "app/DupesGridModel.h"
#include "app/FontSizes.h"
#include "app/GridRowDelegate.h"
#include "app/Pictures.h"
#include "app/StatusBar.h"
#include "app/UndoBar.h"
#include "dialogs/Hint.h"
#include "dialogs/PathListForm.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

QString MainHint(const char* text) { return HintFor(THintLine::Main, QString::fromUtf8(text)); }

}  // namespace

void TMainForm::BuildControls()
{
    setObjectName("MainForm");
    setWindowTitle("Pairsift");
    // The desktop's font; every size below grows with it.
    const QFontMetrics fm = fontMetrics();
    setWindowIcon(ProgramIcon());
    imCheck_ = CheckPicture(true);
    imBlank_ = CheckPicture(false);

    auto action = [](QMenu* menu, const char* name, const char* caption, const char* hint) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(name);
        if (hint)
            SetHint(a, MainHint(hint));
        return a;
    };
    auto separator = [](QMenu* menu, const char* name) {
        QAction* a = menu->addSeparator();
        a->setObjectName(name);
        return a;
    };
    File1 = menuBar()->addMenu("&File");
    File1->setObjectName("File1");
    Exit1 = action(File1, "Exit1", "E&xit", nullptr);
    Action1 = menuBar()->addMenu("&Action");
    Action1->setObjectName("Action1");
    Options1 = action(Action1, "Options1", "&Options...", "Set scanning options");
    Exclude1 = action(Action1, "Exclude1", "&Exclusions...", nullptr);
    StartScan1 = action(Action1, "StartScan1", "&Start Scan", "Scan for duplicates");
    Abort1 = action(Action1, "Abort1", "&Abort Scan", "Halt scanning process");
    N1 = separator(Action1, "N1");
    Delete1 = action(Action1, "Delete1", "&Delete checked files", "Delete files that are check-marked");
    Replace1 = action(Action1, "Replace1", "Delete or &replace checked files...",
                      "Choose how the checked files go: as the options say, or replaced by links to a kept copy");
    Undo1 = action(Action1, "Undo1", "&Undo last delete", "Put the files of the last delete back where they were");
    Undo1->setEnabled(false);
    SaveList1 = action(Action1, "SaveList1", "Save list to &file", "Save results list to .RTF file");
    SaveListAs1 = action(Action1, "SaveListAs1", "Save &list as...", "Save results list as RTF, CSV or JSON");
    connect(SaveListAs1, &QAction::triggered, this, &TMainForm::SaveListAs1Click);
    ShowUnreadable1 = action(Action1, "ShowUnreadable1", "Show u&nreadable files...",
                             "List the files and folders the scan could not read");
    ShowUnreadable1->setEnabled(false);
    // Rules that set many check marks at once, and the order of the groups.
    Mark1 = menuBar()->addMenu("&Mark");
    Mark1->setObjectName("Mark1");
    MarkNewest1 = action(Mark1, "MarkNewest1", "All but &newest", "In every group, check all files but the newest");
    MarkOldest1 = action(Mark1, "MarkOldest1", "All but &oldest", "In every group, check all files but the oldest");
    MarkShortest1 = action(Mark1, "MarkShortest1", "All but &shortest path",
                           "In every group, check all files but the one with the shortest path");
    MarkFolder1 = action(Mark1, "MarkFolder1", "All in &folder...",
                         "Check the files below a folder, keeping one file of each group");
    N3 = separator(Mark1, "N3");
    ClearMarks1 = action(Mark1, "ClearMarks1", "&Clear all marks", "Uncheck every file");
    N4 = separator(Mark1, "N4");
    SortGroups1 = Mark1->addMenu("Sort &groups by");
    SortGroups1->setObjectName("SortGroups1");
    sortOrders_ = new QActionGroup(this);
    const struct {
        const char* name;
        const char* caption;
        const char* hint;
        TGroupOrder order;
    } sorts[] = {
        {"SortFound1", "&Found order", "Show the groups in the order the scan found them", TGroupOrder::Found},
        {"SortWasted1", "&Wasted space", "Show the groups that waste the most space first", TGroupOrder::WastedSpace},
        {"SortSize1", "&Size", "Show the groups of the largest files first", TGroupOrder::Size},
        {"SortName1", "&Name", "Show the groups in the order of their file names", TGroupOrder::Name},
        {"SortFolder1", "F&older", "Show the groups in the order of their folders", TGroupOrder::Folder},
        {"SortDate1", "&Modified", "Show the groups of the newest files first", TGroupOrder::Date},
    };
    for (const auto& sort : sorts) {
        QAction* a = action(SortGroups1, sort.name, sort.caption, sort.hint);
        a->setCheckable(true);
        a->setChecked(sort.order == TGroupOrder::Found);
        a->setData(int(sort.order));
        sortOrders_->addAction(a);
        connect(a, &QAction::triggered, this, [this, order = sort.order] { SortGroupsClick(order); });
    }
    // The ticked order follows the grid, which a new scan puts back in found order.
    connect(Mark1, &QMenu::aboutToShow, this, [this] { ShowSortOrder(); });
    connect(MarkNewest1, &QAction::triggered, this, [this] { MarkNewest1Click(); });
    connect(MarkOldest1, &QAction::triggered, this, [this] { MarkOldest1Click(); });
    connect(MarkShortest1, &QAction::triggered, this, [this] { MarkShortest1Click(); });
    connect(MarkFolder1, &QAction::triggered, this, [this] { MarkFolder1Click(); });
    connect(ClearMarks1, &QAction::triggered, this, [this] { ClearMarks1Click(); });
    Help1 = menuBar()->addMenu("&Help");
    Help1->setObjectName("Help1");
    HelpTopics1 = action(Help1, "HelpTopics1", "&Help Topics", "Invoke the Help system");
    HelpTopics1->setShortcut(Qt::Key_F1);
    // A disabled action ignores its key, so each key follows its command's
    // state: Escape reaches Abort only while a scan runs.
    Exit1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    StartScan1->setShortcut(Qt::Key_F5);
    Abort1->setShortcut(Qt::Key_Escape);
    Delete1->setShortcut(Qt::Key_Delete);
    Replace1->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Delete));
    Undo1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    SaveList1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    N2 = separator(Help1, "N2");
    AboutPairsift1 = action(Help1, "AboutPairsift1", "&About Pairsift...", "View Copyright information");

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    pnlToolbar = new QFrame(central);
    pnlToolbar->setObjectName("pnlToolbar");
    pnlToolbar->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pnlToolbar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    pnlToolbar->setMouseTracking(true);
    pnlToolbar->installEventFilter(this);
    SetHintArea(pnlToolbar);
    // A 25-pixel button around an 18-pixel glyph, 4 pixels from the panel's
    // edges and 15 between groups, at the designed font; more at a larger one.
    const int glyph = GlyphSizeFor(fm);
    const int side = glyph + (7 * glyph + kGlyphSize / 2) / kGlyphSize;
    const int edge = (4 * glyph + kGlyphSize / 2) / kGlyphSize;
    const int groupGap = (13 * glyph + kGlyphSize / 2) / kGlyphSize;
    auto* tools = new QHBoxLayout(pnlToolbar);
    tools->setContentsMargins(edge, edge, edge, edge);
    tools->setSpacing(2);
    auto button = [this, tools, glyph, side](const char* name, TGlyph picture, const char* hint) {
        auto* b = new QToolButton(pnlToolbar);
        b->setObjectName(name);
        b->setFixedSize(side, side);
        b->setIcon(GlyphIcon(picture, glyph));
        b->setIconSize(QSize(glyph, glyph));
        b->setFocusPolicy(Qt::NoFocus);
        SetHint(b, MainHint(hint));
        // A button showing only a picture says what it does where the pointer
        // is, as well as on the status line, and to screen readers.
        b->setToolTip(QString::fromUtf8(hint));
        b->setAccessibleName(QString::fromUtf8(hint));
        tools->addWidget(b);
        return b;
    };
    btnExit = button("btnExit", TGlyph::Exit, "Exit the program");
    tools->addSpacing(groupGap);
    btnOptions = button("btnOptions", TGlyph::Options, "Set options for duplicate scanning");
    btnExclude = button("btnExclude", TGlyph::Exclude, "Exclude folders, files, or extensions");
    btnScan = button("btnScan", TGlyph::Scan, "Begin scanning for duplicates");
    btnAbort = button("btnAbort", TGlyph::Abort, "Abort scanning process");
    tools->addSpacing(groupGap);
    btnSave = button("btnSave", TGlyph::Save, "Save results list to .RTF file");
    btnDel = button("btnDel", TGlyph::Delete, "Delete checked files");
    tools->addSpacing(groupGap);
    btnHelp = button("btnHelp", TGlyph::Help, "Invoke the Help system");
    BitBtn1 = button("BitBtn1", TGlyph::About, "View Copyright information");
    // The folders the next scan searches, in the toolbar's free room.
    tools->addSpacing(groupGap);
    pnlFolders = new QLabel(pnlToolbar);
    pnlFolders->setObjectName("pnlFolders");
    pnlFolders->setTextFormat(Qt::PlainText);
    pnlFolders->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    tools->addWidget(pnlFolders, 1);
    btnSave->setEnabled(false);
    btnDel->setEnabled(false);
    layout->addWidget(pnlToolbar);

    pnlSrch = new QLabel(central);
    pnlSrch->setObjectName("pnlSrch");
    pnlSrch->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pnlSrch->setFixedHeight(fm.height() + 7);
    pnlSrch->setAlignment(Qt::AlignCenter);
    pnlSrch->setTextFormat(Qt::PlainText);
    pnlSrch->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    layout->addWidget(pnlSrch);

    undoBar_ = new TUndoBar(central);
    undoBar_->OnUndo = [this] { Undo1Click(); };
    layout->addWidget(undoBar_);

    dupesModel_ = new TDupesGridModel(this);
    sgDupes = new QTableView(central);
    sgDupes->setObjectName("sgDupes");
    sgDupes->setModel(dupesModel_);
    sgDupes->verticalHeader()->hide();
    sgDupes->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // A row fits a line of text and the check picture, both in logical
    // pixels: the picture has more device pixels on a scaled screen.
    const int pictureHeight = qRound(CheckPicture(false).deviceIndependentSize().height());
    sgDupes->verticalHeader()->setDefaultSectionSize(std::max(fm.height(), pictureHeight) + 3);
    sgDupes->horizontalHeader()->setMinimumSectionSize(8);
    sgDupes->horizontalHeader()->setHighlightSections(false);
    sgDupes->horizontalHeader()->setStretchLastSection(false);
    sgDupes->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    sgDupes->horizontalHeader()->setFixedHeight(fm.height() + 4);
    // A heading sorts the groups by its column, as the Sort menu does.
    sgDupes->horizontalHeader()->setSectionsClickable(true);
    sgDupes->horizontalHeader()->setSortIndicatorShown(false);
    connect(sgDupes->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) { HeadingClick(column); });
    sgDupes->setItemDelegate(new TGridRowDelegate(sgDupes));
    sgDupes->setSelectionBehavior(QAbstractItemView::SelectItems);
    sgDupes->setSelectionMode(QAbstractItemView::SingleSelection);
    sgDupes->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgDupes->setShowGrid(true);
    sgDupes->setWordWrap(false);
    sgDupes->setTabKeyNavigation(false);
    // The designed widths, until the settings replace them.
    const int designed[] = {23, 89, 108, 64, 64, GroupColumnWidth(fm)};
    for (int c = 0; c < 6; ++c)
        sgDupes->setColumnWidth(c, designed[c]);
    layout->addWidget(sgDupes, 1);
    sgDupes->setMouseTracking(true);
    sgDupes->viewport()->setMouseTracking(true);
    sgDupes->viewport()->installEventFilter(this);
    sgDupes->installEventFilter(this);
    connect(sgDupes, &QTableView::doubleClicked, this, [this] { sgDupesDblClick(); });

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    auto popupItem = [this](const char* name, const char* caption, const char* hint, void (TMainForm::*handler)()) {
        QAction* a = PopupMenu1->addAction(QString::fromUtf8(caption));
        a->setObjectName(name);
        SetHint(a, MainHint(hint));
        connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
        return a;
    };
    CheckOne1 = popupItem("CheckOne1", "&Check One", "Check clicked-on file", &TMainForm::CheckOne1Click);
    UncheckOne1 = popupItem("UncheckOne1", "&Uncheck One", "Un-check clicked-on file", &TMainForm::UncheckOne1Click);
    CheckGroup1 = popupItem("CheckGroup1", "Check &Group (Except One)", "Un-check clicked-on file; check all of its dupes",
                            &TMainForm::CheckGroup1Click);
    UncheckGroup1 = popupItem("UncheckGroup1", "Uncheck G&roup", "Un-check clicked-on file; un-check all of its dupes",
                              &TMainForm::UncheckGroup1Click);
    CountGroup1 = popupItem("CountGroup1", "Coun&t Group", "Count the number of items in this group",
                            &TMainForm::CountGroup1Click);
    N5 = PopupMenu1->addSeparator();
    N5->setObjectName("N5");
    Open1 = popupItem("Open1", "&Open", "Open the file with its default application", &TMainForm::Open1Click);
    OpenFolder1 = popupItem("OpenFolder1", "Open containing &folder", "Show the file in the file manager",
                            &TMainForm::OpenFolder1Click);
    sgDupes->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(sgDupes, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        PopupMenu1Popup();
        PopupMenu1->exec(sgDupes->viewport()->mapToGlobal(pos));
    });

    pbmain = new QProgressBar(central);
    pbmain->setObjectName("pbmain");
    pbmain->setFixedHeight(std::max(13, fm.height() - 2));
    pbmain->setRange(0, 100);
    pbmain->setValue(0);
    pbmain->setTextVisible(false);
    layout->addWidget(pbmain);

    // The counts and the stage words at their widest.
    sbMain = new TStatusBar({{QStringLiteral("0000000 of 0000000")},
                             {QStringLiteral("Scanning"), QStringLiteral("Sort #00 of 00"), QStringLiteral("Comparing"),
                              QStringLiteral("Versions"), QStringLiteral("Aborted")}},
                            central);
    sbMain->setObjectName("sbMain");
    sbMain->setFixedHeight(fm.height() + 4);
    SetHint(sbMain->Note(), MainHint("List the files and folders the scan could not read"));
    sbMain->OnNoteClick = [this] { ShowUnreadable1Click(); };
    layout->addWidget(sbMain);
    connect(dupesModel_, &TDupesGridModel::ChecksChanged, this, [this] { ShowByteFigures(); });
    setCentralWidget(central);

    // A toolbar button and its menu item share one handler.
    auto wire = [this](QToolButton* b, QAction* a, void (TMainForm::*handler)()) {
        if (b)
            connect(b, &QToolButton::clicked, this, [this, handler] { (this->*handler)(); });
        if (a)
            connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    };
    wire(btnExit, Exit1, &TMainForm::Exit1Click);
    wire(btnOptions, Options1, &TMainForm::btnOptionsClick);
    wire(btnExclude, Exclude1, &TMainForm::Exclude1Click);
    wire(btnScan, StartScan1, &TMainForm::btnScanClick);
    wire(btnAbort, Abort1, &TMainForm::btnAbortClick);
    wire(btnSave, SaveList1, &TMainForm::SaveList1Click);
    wire(nullptr, ShowUnreadable1, &TMainForm::ShowUnreadable1Click);
    wire(btnDel, Delete1, &TMainForm::btnDelClick);
    wire(nullptr, Replace1, &TMainForm::Replace1Click);
    wire(nullptr, Undo1, &TMainForm::Undo1Click);
    wire(btnHelp, HelpTopics1, &TMainForm::HelpTopics1Click);
    wire(BitBtn1, AboutPairsift1, &TMainForm::AboutPairsift1Click);
}

QDialog* TMainForm::BuildUnreadableForm()
{
    return BuildPathListForm(this, QStringLiteral("Unreadable"), QStringLiteral("Unreadable files and folders"));
}
