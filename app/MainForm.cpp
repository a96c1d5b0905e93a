#include "MainForm.h"

#include "AboutBox.h"
#include "AppFiles.h"
#include "DeleteChecked.h"
#include "DupesGridModel.h"
#include "RtfReport.h"
#include "GridVersionAccess.h"
#include "QtDispatcher.h"
#include "VerInfoThd.h"
#include "Exceptions.h"
#include "HelpViewer.h"
#include "Hint.h"
#include "HintRouter.h"
#include "Pictures.h"
#include "ScanPlan.h"
#include "StatusBar.h"
#include "UnreadableLog.h"
#include "UserPrompts.h"
#include "WinPlatform.h"
#include "WorkFiles.h"
#include "ExcludeForm.h"
#include "OptionForm.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScrollBar>
#include <QRadioButton>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

namespace {

constexpr int kMinColumnWidth = 24;

// The lists are kept as typed (UTF-8); a scan compares the kernel's bytes.
std::vector<std::string> ToBytes(const std::vector<std::string>& items)
{
    std::vector<std::string> out;
    out.reserve(items.size());
    for (const std::string& s : items)
        out.push_back(QFile::encodeName(QString::fromStdString(s)).toStdString());
    return out;
}

}  // namespace

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent)
{
    BuildControls();
    FormCreate();
}

TMainForm::~TMainForm()
{
    FormDestroy();
}

void TMainForm::BuildControls()
{
    setObjectName("MainForm");
    setWindowTitle("Pairsift");
    QFont font("Arial");
    font.setPixelSize(13);
    setFont(font);
    setWindowIcon(ProgramIcon());
    imCheck_ = CheckPicture(true);
    imBlank_ = CheckPicture(false);

    auto action = [this](QMenu* menu, const char* name, const char* caption, const char* hint) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(name);
        if (hint)
            SetHint(a, hint);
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
    Options1 = action(Action1, "Options1", "&Options...", "1Set scanning options");
    Exclude1 = action(Action1, "Exclude1", "&Exclusions...", nullptr);
    StartScan1 = action(Action1, "StartScan1", "&Start Scan", "1Scan for duplicates");
    Abort1 = action(Action1, "Abort1", "&Abort Scan", "1Halt scanning process");
    N1 = separator(Action1, "N1");
    Delete1 = action(Action1, "Delete1", "&Delete checked files", "1Delete files that are check-marked");
    SaveList1 = action(Action1, "SaveList1", "Save list to &file", "1Save results list to .RTF file");
    ShowUnreadable1 = action(Action1, "ShowUnreadable1", "Show &unreadable files...",
                             "1List the files and folders the scan could not read");
    ShowUnreadable1->setEnabled(false);
    Help1 = menuBar()->addMenu("&Help");
    Help1->setObjectName("Help1");
    HelpTopics1 = action(Help1, "HelpTopics1", "&Help Topics", "1Invoke the Help system");
    HelpTopics1->setShortcut(Qt::Key_F1);
    N2 = separator(Help1, "N2");
    AboutPairsift1 = action(Help1, "AboutPairsift1", "&About Pairsift...", "1View Copyright information");

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    pnlToolbar = new QFrame(central);
    pnlToolbar->setObjectName("pnlToolbar");
    pnlToolbar->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pnlToolbar->setFixedHeight(33);
    pnlToolbar->setMouseTracking(true);
    pnlToolbar->installEventFilter(this);
    SetHintArea(pnlToolbar);
    auto button = [this](const char* name, int x, TGlyph glyph, const char* hint) {
        auto* b = new QToolButton(pnlToolbar);
        b->setObjectName(name);
        b->setGeometry(x, 4, 25, 25);
        b->setIcon(GlyphIcon(glyph));
        b->setIconSize(QSize(kGlyphSize, kGlyphSize));
        b->setFocusPolicy(Qt::NoFocus);
        SetHint(b, hint);
        return b;
    };
    btnExit = button("btnExit", 4, TGlyph::Exit, "1Exit the program");
    btnOptions = button("btnOptions", 44, TGlyph::Options, "1Set options for duplicate scanning");
    btnExclude = button("btnExclude", 71, TGlyph::Exclude, "1Exclude folders, files, or extensions");
    btnScan = button("btnScan", 98, TGlyph::Scan, "1Begin scanning for duplicates");
    btnAbort = button("btnAbort", 125, TGlyph::Abort, "1Abort scanning process");
    btnSave = button("btnSave", 165, TGlyph::Save, "1Save results list to .RTF file");
    btnDel = button("btnDel", 192, TGlyph::Delete, "1Delete checked files");
    btnHelp = button("btnHelp", 232, TGlyph::Help, "1Invoke the Help system");
    BitBtn1 = button("BitBtn1", 259, TGlyph::About, "1View Copyright information");
    btnSave->setEnabled(false);
    btnDel->setEnabled(false);
    layout->addWidget(pnlToolbar);

    pnlSrch = new QLabel(central);
    pnlSrch->setObjectName("pnlSrch");
    pnlSrch->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pnlSrch->setFixedHeight(22);
    pnlSrch->setAlignment(Qt::AlignCenter);
    pnlSrch->setTextFormat(Qt::PlainText);
    pnlSrch->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    layout->addWidget(pnlSrch);

    dupesModel_ = new TDupesGridModel(this);
    sgDupes = new QTableView(central);
    sgDupes->setObjectName("sgDupes");
    sgDupes->setModel(dupesModel_);
    sgDupes->verticalHeader()->hide();
    sgDupes->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    sgDupes->verticalHeader()->setDefaultSectionSize(18);
    sgDupes->horizontalHeader()->setMinimumSectionSize(8);
    sgDupes->horizontalHeader()->setHighlightSections(false);
    sgDupes->horizontalHeader()->setStretchLastSection(false);
    sgDupes->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    sgDupes->horizontalHeader()->setFixedHeight(19);
    sgDupes->setSelectionBehavior(QAbstractItemView::SelectItems);
    sgDupes->setSelectionMode(QAbstractItemView::SingleSelection);
    sgDupes->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgDupes->setShowGrid(true);
    sgDupes->setWordWrap(false);
    sgDupes->setTabKeyNavigation(false);
    // The designed widths, until the settings replace them.
    const int designed[] = {23, 89, 108, 64, 64};
    for (int c = 0; c < 5; ++c)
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
        SetHint(a, QString::fromUtf8(hint));
        connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
        return a;
    };
    CheckOne1 = popupItem("CheckOne1", "Check One", "1Check clicked-on file", &TMainForm::CheckOne1Click);
    UncheckOne1 = popupItem("UncheckOne1", "Uncheck One", "1Un-check clicked-on file", &TMainForm::UncheckOne1Click);
    CheckGroup1 = popupItem("CheckGroup1", "Check Group (Except One)", "1Un-check clicked-on file; check all of its dupes",
                            &TMainForm::CheckGroup1Click);
    UncheckGroup1 = popupItem("UncheckGroup1", "Uncheck Group", "1Un-check clicked-on file; un-check all of its dupes",
                              &TMainForm::UncheckGroup1Click);
    CountGroup1 = popupItem("CountGroup1", "Count Group", "1Count the number of items in this group",
                            &TMainForm::CountGroup1Click);
    sgDupes->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(sgDupes, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        PopupMenu1Popup();
        PopupMenu1->exec(sgDupes->viewport()->mapToGlobal(pos));
    });

    pbmain = new QProgressBar(central);
    pbmain->setObjectName("pbmain");
    pbmain->setFixedHeight(13);
    pbmain->setRange(0, 100);
    pbmain->setValue(0);
    pbmain->setTextVisible(false);
    layout->addWidget(pbmain);

    sbMain = new TStatusBar({104, 80}, central);
    sbMain->setObjectName("sbMain");
    sbMain->setFixedHeight(19);
    SetHint(sbMain->Note(), "1List the files and folders the scan could not read");
    sbMain->OnNoteClick = [this] { ShowUnreadable1Click(); };
    layout->addWidget(sbMain);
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
    wire(btnHelp, HelpTopics1, &TMainForm::HelpTopics1Click);
    wire(BitBtn1, AboutPairsift1, &TMainForm::AboutPairsift1Click);
}

int TMainForm::ColumnCount() const { return dupesModel_->ColCount(); }
int TMainForm::ColumnWidth(int column) const { return sgDupes->columnWidth(column); }
void TMainForm::SetColumnWidth(int column, int width) { sgDupes->setColumnWidth(column, width); }

void TMainForm::FormCreate()
{
    helpFile_ = HelpFilePath();
    WinPlatform_ = DetectWinPlatform();
    if (WinPlatform_ == 0) {
        ShowMessage(this, "Pairsift requires Windows 95 or Windows NT 3.51 or later");
        EnableCommands(-1, -1, -1, -1);
        return;
    }
    {
        const TWindowPlacement placement = LoadWindowPlacement(ProgramSettingsFile());
        SetColumnWidth(0, 18);
        for (int n = 1; n <= 4; ++n)
            SetColumnWidth(n, placement.ColumnWidths[n]);
        VersionWidth = placement.VersionWidth;
        for (int n = 1; n < ColumnCount(); ++n)
            if (ColumnWidth(n) < kMinColumnWidth)
                SetColumnWidth(n, kMinColumnWidth);
        setGeometry(placement.Left, placement.Top, placement.Width, placement.Height);
        if (placement.Maximized)
            setWindowState(windowState() | Qt::WindowMaximized);
    }
    WorkBase = WorkBasePath();
    TScanWidgets widgets;
    widgets.pnlSrch = pnlSrch;
    widgets.pbmain = pbmain;
    widgets.sgDupes = sgDupes;
    widgets.SetPanelText = [this](int panel, const QString& text) { sbMain->SetText(panel, text); };
    widgets.EnableCommands = [this](int a, int b, int c, int d) { EnableCommands(a, b, c, d); };
    // The new default shows when the current hint ends; until then the panel
    // keeps what the scan last wrote there.
    widgets.SetDefaultStatus = [this](const QString& text) { DefaultStatus = text; };
    widgets.ShowUnreadable = [this](const TUnreadableLog& log) { ShowUnreadableCount(log); };
    widgets.ShowMessage = [this](const QString& text) { ShowMessage(this, text); };
    controller_ = std::make_unique<TScanController>(WorkBase, scanSnapshot_, *dupesModel_, widgets);
    versionAccess_ = std::make_unique<TGridVersionAccess>(*dupesModel_);
    controller_->MakeVersionWorker = [this](const std::string& workBase, TProgressEvent progress) -> TSharedThd* {
        return new TVerInfoThd(workBase, std::move(progress), *versionAccess_);
    };
    hintRouter_ = new THintRouter([this](const QString& hint) { DisplayHint(hint); }, this);
    qApp->installEventFilter(hintRouter_);
    DefaultStatus = "Set options, then start scan";
    sbMain->SetText(2, DefaultStatus);
    EnableCommands(1, 1, -1, -1);
    // Scripts that drive the real program (the X server test) read the
    // search summary from standard error; nothing is traced otherwise.
    if (qEnvironmentVariableIsSet("PAIRSIFT_TRACE_SUMMARY")) {
        auto* trace = new QTimer(this);
        connect(trace, &QTimer::timeout, this, [this, last = QString()]() mutable {
            if (pnlSrch->text() != last) {
                last = pnlSrch->text();
                std::fprintf(stderr, "pnlSrch: %s\n", last.toUtf8().constData());
                std::fflush(stderr);
            }
        });
        trace->start(50);
    }
}

void TMainForm::FormDestroy()
{
    if (destroyed_)
        return;
    destroyed_ = true;
    // A running worker is stopped and waited for first, so it holds no work
    // file open when they are deleted below.
    if (controller_)
        controller_->StopAndWait();
    if (hintRouter_)
        qApp->removeEventFilter(hintRouter_);
    try {
        TWindowPlacement placement;
        for (int n = 1; n <= 4; ++n)
            placement.ColumnWidths[n] = ColumnWidth(n);
        if (ColumnCount() == 6)
            VersionWidth = ColumnWidth(5);
        placement.VersionWidth = VersionWidth;
        // The restored rectangle, also while the window is maximized.
        const QRect normal = normalGeometry().isValid() ? normalGeometry() : geometry();
        placement.Maximized = isMaximized();
        placement.Left = normal.left();
        placement.Top = normal.top();
        placement.Width = normal.width();
        placement.Height = normal.height();
        TIniFile ini = ProgramSettingsFile();
        SaveWindowPlacement(ini, placement);
    } catch (const Exception& e) {
        ShowMessage(nullptr, QString::fromStdString(e.Message()));
    }
    if (!WorkBase.empty())
        CleanWorkFiles(WorkBase);
}

void TMainForm::EnableCommands(int setup, int scan, int abort, int results)
{
    auto apply = [](int value, std::initializer_list<QObject*> controls) {
        if (value == 0)
            return;
        for (QObject* c : controls) {
            if (auto* w = qobject_cast<QWidget*>(c))
                w->setEnabled(value > 0);
            else if (auto* a = qobject_cast<QAction*>(c))
                a->setEnabled(value > 0);
        }
    };
    apply(setup, {btnOptions, Options1, btnExclude, Exclude1});
    apply(scan, {btnScan, StartScan1});
    apply(abort, {btnAbort, Abort1});
    apply(results, {btnDel, Delete1, btnSave, SaveList1});
}

void TMainForm::TakeOptions(TOptionForm& form)
{
    optionForm_ = &form;
    if (WinPlatform_ == 0)
        return;
    Options = form.Options();
    dupesModel_->SetGridColors(ColorFromRef(Options.Color1), ColorFromRef(Options.Color2));
    pnlSrch->setText(QStringLiteral("Will seek files with same %1.").arg(CriteriaText()));
    if (Options.ShowVersion) {
        dupesModel_->SetShowVersion(true);
        if (VersionWidth < kMinColumnWidth)
            VersionWidth = kMinColumnWidth;
        SetColumnWidth(5, VersionWidth);
    } else if (ColumnCount() == 6) {
        VersionWidth = ColumnWidth(5);
        dupesModel_->SetShowVersion(false);
    }
}

void TMainForm::TakeExclusions(TExcludeForm& form)
{
    excludeForm_ = &form;
    if (WinPlatform_ == 0)
        return;
    Exclusions = form.Exclusions();
}

void TMainForm::DisplayHint(const QString& hint)
{
    if (hint.isEmpty()) {
        sbMain->SetText(2, DefaultStatus);
        return;
    }
    const QString shown = QLatin1Char(' ') + hint.mid(1);
    switch (hint.at(0).unicode()) {
    case '1': sbMain->SetText(2, shown); break;
    case '2':
        if (optionForm_)
            optionForm_->pnlStatus->setText(shown);
        break;
    case '3':
        if (excludeForm_)
            excludeForm_->pnlStatus->setText(shown);
        break;
    default: break;
    }
}

void TMainForm::pnlToolbarMouseMove(const QPoint& pos)
{
    // Disabled buttons get no mouse moves; the toolbar shows their hints for them.
    QString hint;
    for (QToolButton* b : {btnOptions, btnScan, btnAbort, btnDel})
        if (b->geometry().contains(pos)) {
            hint = HintOf(b);
            break;
        }
    SetHint(pnlToolbar, hint);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == pnlToolbar && event->type() == QEvent::MouseMove)
        pnlToolbarMouseMove(static_cast<QMouseEvent*>(event)->position().toPoint());
    if (sgDupes && watched == sgDupes->viewport() && event->type() == QEvent::MouseMove)
        sgDupesMouseMove(static_cast<QMouseEvent*>(event)->position().toPoint());
    if (sgDupes && watched == sgDupes->viewport() && event->type() == QEvent::Leave)
        MouseRow = -1;
    if (sgDupes && watched == sgDupes && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Space) {
            sgDupesKeyPress(QLatin1Char(' '));
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::btnOptionsClick()
{
    TOptionForm* form = optionForm_;
    if (!form)
        return;
    // Each change reacts as a click would, so the boxes end up consistent.
    form->SetOptions(Options);
    if (form->exec() == QDialog::Accepted) {
        TakeOptions(*form);
        EnableCommands(0, 1, 0, 0);
        sgDupes->viewport()->update();
    }
}

void TMainForm::Exclude1Click()
{
    TExcludeForm* form = excludeForm_;
    if (!form)
        return;
    form->SetExclusions(Exclusions);
    if (form->exec() == QDialog::Accepted)
        TakeExclusions(*form);
}

void TMainForm::ShowHelpContext(int context)
{
    // A modal dialog blocks every other window, so the help it asks for
    // belongs to it; the help of the main window belongs to the main window.
    QWidget* owner = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : this;
    if (!helpViewer_)
        helpViewer_ = new THelpViewer(owner);
    else if (helpViewer_->parentWidget() != owner)
        helpViewer_->setParent(owner, Qt::Window);
    if (!helpViewer_->ShowTopic(helpFile_, HelpAnchor(context)))
        ShowMessage(owner, QStringLiteral("Cannot open the help file %1").arg(helpFile_));
}

void TMainForm::HelpTopics1Click() { ShowHelpContext(0); }

void TMainForm::AboutPairsift1Click()
{
    TAboutForm about(this);
    about.exec();
}

void TMainForm::Exit1Click() { close(); }

TOptionSnapshot TMainForm::TakeSnapshot() const
{
    TOptionSnapshot o;
    o.SameName = Options.SameName;
    o.SameSize = Options.SameSize;
    o.SameDate = Options.SameDate;
    o.SameContents = Options.SameContents;
    o.ShowVersion = Options.ShowVersion;
    o.DeleteMode = Options.DeleteMode;
    o.GridColor1 = ColorFromRef(Options.Color1);
    o.GridColor2 = ColorFromRef(Options.Color2);
    o.StartFolders = Options.CheckedStartFolders();
    o.CriteriaText = CriteriaText();
    o.ExclusionsEnabled = Exclusions.Enabled;
    o.ExcludedFolders = ToBytes(Exclusions.Folders);
    o.ExcludedNames = ToBytes(Exclusions.Names);
    o.ExcludedExts = ToBytes(Exclusions.Extensions);
    return o;
}

QString TMainForm::CriteriaText() const
{
    return QString::fromStdString(
        BuildCriteriaText(Options.SameName, Options.SameSize, Options.SameDate, Options.SameContents));
}

void TMainForm::btnScanClick()
{
    if (!controller_ || controller_->Running())
        return;
    // The workers read this copy; the Setup commands that change the options
    // stay disabled until the scan ends.
    scanSnapshot_ = TakeSnapshot();
    controller_->btnScanClick();
}

void TMainForm::btnAbortClick()
{
    if (controller_)
        controller_->btnAbortClick();
}

void TMainForm::btnDelClick()
{
    TDeleteResult result = DeleteCheckedFiles(*dupesModel_, Options.DeleteMode);
    if (result.Checked == 0)
        return;  // nothing checked: the grid and the summary stay as they were
    if (!dupesModel_->IsDataRow(1))
        sgDupes->horizontalScrollBar()->setValue(0);
    sgDupes->viewport()->update();
    pnlSrch->setText(DeleteResultText(result, Options.DeleteMode));
}

void TMainForm::SaveList1Click()
{
    // A failed write raises "I/O error %d", which the application shows.
    std::string path = SaveRtfReport(*dupesModel_, CriteriaText());
    ShowMessage(this, QStringLiteral("Duplicate list saved to ") + QFile::decodeName(QByteArray::fromStdString(path)));
}

QString TMainForm::UnreadableText(int64_t folders, int64_t files)
{
    auto count = [](int64_t n, const char* one, const char* many) {
        return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
    };
    const QString verb = QStringLiteral(" could not be read");
    if (folders > 0 && files > 0)
        return count(folders, "folder", "folders") + QStringLiteral(" and ") + count(files, "file", "files") + verb;
    if (folders > 0)
        return count(folders, "folder", "folders") + verb;
    if (files > 0)
        return count(files, "file", "files") + verb;
    return QString();
}

void TMainForm::ShowUnreadableCount(const TUnreadableLog& log)
{
    sbMain->SetNote(UnreadableText(log.FolderCount(), log.FileCount()));
    ShowUnreadable1->setEnabled(log.Count() > 0);
    // A list left open from the last scan would no longer be true.
    if (log.Count() == 0 && unreadableForm_)
        unreadableForm_->hide();
}

void TMainForm::ShowUnreadable1Click()
{
    if (!controller_)
        return;
    const TUnreadableLog& log = controller_->Unreadable();
    if (log.Count() == 0)
        return;
    if (!unreadableForm_) {
        auto* form = new QDialog(this);
        form->setObjectName("UnreadableForm");
        form->setWindowTitle("Unreadable files and folders");
        form->resize(560, 300);
        auto* layout = new QVBoxLayout(form);
        auto* heading = new QLabel(form);
        heading->setObjectName("lblUnreadable");
        heading->setTextFormat(Qt::PlainText);
        heading->setWordWrap(true);
        layout->addWidget(heading);
        // Plain, read-only text: the paths can be selected and copied.
        auto* list = new QPlainTextEdit(form);
        list->setObjectName("memUnreadable");
        list->setReadOnly(true);
        list->setLineWrapMode(QPlainTextEdit::NoWrap);
        list->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        layout->addWidget(list, 1);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, form);
        QPushButton* copy = buttons->addButton("&Copy list", QDialogButtonBox::ActionRole);
        copy->setObjectName("btnCopy");
        connect(copy, &QPushButton::clicked, form, [list] { QApplication::clipboard()->setText(list->toPlainText()); });
        connect(buttons, &QDialogButtonBox::rejected, form, &QDialog::reject);
        layout->addWidget(buttons);
        unreadableForm_ = form;
    }
    QString heading = UnreadableText(log.FolderCount(), log.FileCount()) + QLatin1Char('.');
    const std::vector<TUnreadable> kept = log.Kept();
    if (int64_t(kept.size()) < log.Count())
        heading += QStringLiteral(" The first %1 are listed.").arg(kept.size());
    QString text;
    for (const TUnreadable& u : kept) {
        QString path = QFile::decodeName(QByteArray::fromStdString(u.Path));
        if (u.Folder && !path.endsWith(QLatin1Char('/')))
            path += QLatin1Char('/');  // marks a folder as one
        text += path + QLatin1Char('\t') + QString::fromLocal8Bit(u.Reason.c_str()) + QLatin1Char('\n');
    }
    unreadableForm_->findChild<QLabel*>("lblUnreadable")->setText(heading);
    unreadableForm_->findChild<QPlainTextEdit*>("memUnreadable")->setPlainText(text);
    unreadableForm_->show();
    unreadableForm_->raise();
    unreadableForm_->activateWindow();
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    if (controller_)
        controller_->StopAndWait();
    QMainWindow::closeEvent(event);
}

int TMainForm::CurrentRow() const
{
    QModelIndex current = sgDupes->currentIndex();
    return current.isValid() ? current.row() + 1 : 0;
}

void TMainForm::sgDupesDblClick() { dupesModel_->ToggleCheck(CurrentRow()); }

void TMainForm::sgDupesKeyPress(QChar key)
{
    if (key == QLatin1Char(' '))
        dupesModel_->ToggleCheck(CurrentRow());
}

void TMainForm::sgDupesMouseMove(const QPoint& viewportPos)
{
    QModelIndex at = sgDupes->indexAt(viewportPos);
    MouseRow = at.isValid() ? at.row() + 1 : -1;
    if (MouseRow == 1 && !dupesModel_->IsDataRow(1))
        MouseRow = 0;
}

void TMainForm::PopupMenu1Popup()
{
    if (MouseRow > 0) {
        QModelIndex current = sgDupes->currentIndex();
        sgDupes->setCurrentIndex(dupesModel_->index(MouseRow - 1, current.isValid() ? current.column() : 0));
    }
    for (QAction* a : {CheckOne1, UncheckOne1, CheckGroup1, UncheckGroup1, CountGroup1})
        a->setEnabled(MouseRow > 0);
}

void TMainForm::CheckOne1Click() { dupesModel_->SetChecked(MouseRow, true); }
void TMainForm::UncheckOne1Click() { dupesModel_->SetChecked(MouseRow, false); }

void TMainForm::CheckGroup1Click()
{
    if (dupesModel_->IsDataRow(MouseRow))
        dupesModel_->CheckGroupExceptOne(MouseRow);
}

void TMainForm::UncheckGroup1Click()
{
    if (dupesModel_->IsDataRow(MouseRow))
        dupesModel_->UncheckGroup(MouseRow);
}

void TMainForm::CountGroup1Click()
{
    if (!dupesModel_->IsDataRow(MouseRow))
        return;
    ShowMessage(this, QStringLiteral("This group contains %1 items").arg(dupesModel_->GroupSize(MouseRow)));
}
