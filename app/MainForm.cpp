/*
 * Joins the duplicates grid, the dialogs and the status displays to the scan, delete and undo
 * runs. Settings arrive through TakeOptions and TakeExclusions; a scan copies them into
 * scanSnapshot_, and a later delete asks that copy how the groups were compared. Command
 * availability goes through flags that UpdateCommands applies to the menus. Delete and undo share
 * journal_, hold the commands while they run and report back through DeleteDone and UndoDone. On
 * shutdown the runs are stopped before the settings are saved and the work files removed.
 */
#include "app/MainForm.h"

#include "app/CommandTable.h"
#include "app/DeletePlanFromGrid.h"
#include "removal/DeleteJournal.h"
#include "app/DeleteRun.h"
#include "app/DupesGridModel.h"
#include "app/FileOpener.h"
#include "removal/FileRemoval.h"
#include "app/FontSizes.h"
#include "app/GridVersionAccess.h"
#include "app/HelpViewer.h"
#include "app/HintRouter.h"
#include "app/ListExport.h"
#include "app/MainPlacement.h"
#include "app/PathLists.h"
#include "app/ResultsArea.h"
#include "app/RtfReport.h"
#include "app/StatusBar.h"
#include "app/ToolbarPanel.h"
#include "app/UndoBar.h"
#include "app/UndoRun.h"
#include "app/WinPlatform.h"
#include "dialogs/AboutBox.h"
#include "dialogs/DeleteConfirm.h"
#include "dialogs/ExcludeForm.h"
#include "dialogs/Hint.h"
#include "dialogs/OptionForm.h"
#include "dialogs/UserPrompts.h"
#include "engine/ContentCache.h"
#include "engine/ScanPlan.h"
#include "engine/UnreadableLog.h"
#include "engine/VerInfoThd.h"
#include "engine/WorkFiles.h"
#include "platform/AppFiles.h"
#include "platform/DupeFolder.h"
#include "platform/Exceptions.h"
#include "platform/PathUtil.h"
#include "platform/QtDispatcher.h"
#include "platform/Volumes.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFile>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QToolTip>
#include <cstdio>

namespace {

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

// The controls come first: deleteRun_ takes the grid model that must exist by then, and FormCreate
// measures and places the grid and writes to the status bar.
TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent)
{
    BuildControls();
    pathLists_ = std::make_unique<TPathLists>(this);
    deleteRun_ = std::make_unique<TDeleteRun>(*dupesModel_, this);
    undoRun_ = std::make_unique<TUndoRun>(this);
    FormCreate();
}

TMainForm::~TMainForm() { FormDestroy(); }

int TMainForm::ColumnWidth(int column) const { return sgDupes->columnWidth(column); }
void TMainForm::SetColumnWidth(int column, int width) { sgDupes->setColumnWidth(column, width); }

// When no platform is detected this returns early, with journal_, controller_ and hintRouter_ not
// set up and workBase_ still empty. That is why other methods test them before use.
void TMainForm::FormCreate()
{
    helpFile_ = HelpFilePath();
    winPlatform_ = DetectWinPlatform();
    if (winPlatform_ == 0) {
        ShowMessage(this, "Pairsift requires Windows 95 or Windows NT 3.51 or later");
        SetCommandStates(TCommandStates::None());
        return;
    }
    {
        const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, sgDupes);
        const TWindowPlacement placement = LoadWindowPlacement(ProgramSettingsFile(),
                                                               DefaultPlacement(sgDupes->fontMetrics(), scrollBar));
        // Held apart from the column itself, which may be hidden. TakeOptions applies this width
        // when the column is shown, and FormDestroy saves it.
        versionWidth_ = placement.VersionWidth;
        ApplyPlacement(*this, *sgDupes, placement);
    }
    // Has to be set before MakeScanController, which passes it on to the controller.
    workBase_ = WorkBasePath();
    journal_ = std::make_unique<TDeleteJournal>(TDeleteJournal::DefaultPath());
    controller_ = MakeScanController();
    versionAccess_ = std::make_unique<TGridVersionAccess>(*dupesModel_);
    // The form keeps no pointer to the worker it makes here, so whoever calls this has to take
    // ownership. The worker reaches the grid through versionAccess_, which is created first and
    // must live as long as the worker does.
    controller_->MakeVersionWorker = [this](const std::string& workBase, TProgressEvent progress) -> TSharedThd* {
        return new TVerInfoThd(workBase, std::move(progress), *versionAccess_);
    };
    hintRouter_ = new THintRouter([this](const QString& hint) { DisplayHint(hint); }, this);
    qApp->installEventFilter(hintRouter_);
    defaultStatus_ = "Set options, then start scan";
    SetStatusPanel(TStatusPanel::Status, defaultStatus_);
    SetCommandStates(TCommandStates::Idle());
    // Scripts that drive the real program (the X server test) read the
    // search summary and the undo bar from standard error; nothing is traced
    // otherwise.
    if (qEnvironmentVariableIsSet("PAIRSIFT_TRACE_SUMMARY")) {
        // Polls every 50 ms and prints a text only when it differs from the last one printed. Both
        // memories start empty, so an empty summary prints nothing at first, while a hidden undo
        // bar is reported once as "(hidden)".
        auto* trace = new QTimer(this);
        connect(trace, &QTimer::timeout, this, [this, last = QString(), lastBar = QString()]() mutable {
            if (pnlSrch->text() != last) {
                last = pnlSrch->text();
                std::fprintf(stderr, "pnlSrch: %s\n", last.toUtf8().constData());
                std::fflush(stderr);
            }
            const QString bar = undoBar_->isVisible() ? undoBar_->Text() : QStringLiteral("(hidden)");
            if (bar != lastBar) {
                lastBar = bar;
                std::fprintf(stderr, "UndoBar: %s\n", bar.toUtf8().constData());
                std::fflush(stderr);
            }
        });
        trace->start(50);
    }
}

void TMainForm::FormDestroy()
{
    // A second call does nothing, so the settings are saved and the work files cleaned once.
    if (destroyed_)
        return;
    destroyed_ = true;
    // A delete stops between two files; the grid is still there to take
    // what it did.
    if (deleteRun_)
        deleteRun_->StopAndWait();
    // An undo stops between two files; the journal keeps the rest.
    if (undoRun_)
        undoRun_->StopAndWait();
    // A running worker is stopped and waited for first, so it holds no work
    // file open when they are deleted below.
    if (controller_)
        controller_->StopAndWait();
    // The router is a child of the form and would outlive this call, still filtering the
    // application's events. Taken off here, it cannot call DisplayHint while the controls are
    // being destroyed.
    if (hintRouter_)
        qApp->removeEventFilter(hintRouter_);
    // This runs inside the destructor, where an escaping exception would end the program, so a
    // failure to save the settings is just shown. The message has no parent window because the
    // form is going away.
    try {
        // The column's width counts only while it is shown; for a hidden column the remembered
        // width is saved.
        if (dupesModel_->ShowVersion())
            versionWidth_ = ColumnWidth(TDupesGridModel::colVersion);
        TIniFile ini = ProgramSettingsFile();
        SaveWindowPlacement(ini, CurrentPlacement(*this, *sgDupes, versionWidth_));
    } catch (const Exception& e) {
        ShowMessage(nullptr, QString::fromStdString(e.Message()));
    }
    if (!workBase_.empty())
        CleanWorkFiles(workBase_);
}

std::unique_ptr<TScanController> TMainForm::MakeScanController()
{
    return std::make_unique<TScanController>(workBase_, scanSnapshot_, *dupesModel_, *this);
}

void TMainForm::SetSummary(const QString& text) { pnlSrch->setText(text); }
void TMainForm::SetProgressMaximum(int maximum) { pbmain->setMaximum(maximum); }
void TMainForm::SetProgressPosition(int position) { pbmain->setValue(position); }

void TMainForm::SetStatusPanel(TStatusPanel panel, const QString& text)
{
    // The numeric values of TStatusPanel are the panel indexes, so reordering that enum would move
    // the texts.
    sbMain->SetText(static_cast<int>(panel), text);
}

// Keep leaves a switch as it is, Enable turns it on and any other value turns it off. The new
// switches take effect through UpdateCommands, which runs once on either path below, since
// RefreshUndo calls it itself.
void TMainForm::SetCommandStates(const TCommandStates& states)
{
    auto take = [](TCommandState state, bool& on) {
        if (state != TCommandState::Keep)
            on = state == TCommandState::Enable;
    };
    take(states.Setup, on_.Setup);
    take(states.Scan, on_.Scan);
    take(states.Abort, on_.Abort);
    take(states.Results, on_.Results);
    take(states.Mark, on_.Mark);
    if (states.Undo != TCommandState::Keep) {
        undoAllowed_ = states.Undo == TCommandState::Enable;
        RefreshUndo();
    } else {
        UpdateCommands();
    }
}

void TMainForm::UpdateCommands() { commands_->Update(); }

// Has to run after each change of the journal or of undoAllowed_, because undoReady_ is a stored
// result and not worked out on demand. The undo bar has its own button outside the command table
// and is told separately.
void TMainForm::RefreshUndo()
{
    undoReady_ = undoAllowed_ && journal_ && journal_->State() != TJournalState::Empty;
    UpdateCommands();
    undoBar_->SetUndoEnabled(undoReady_);
}

void TMainForm::ShowMessageBox(const QString& text) { ShowMessage(this, text); }

void TMainForm::ScrollResultsHome() { sgDupes->horizontalScrollBar()->setValue(0); }

// The form is remembered even when the platform check then returns, because btnOptionsClick,
// SetSearchFolders and DisplayHint reach the dialog through optionForm_. After that the accepted
// options are copied and everything that displays them is brought up to date: grid colours,
// summary, folder line and version column.
void TMainForm::TakeOptions(TOptionForm& form)
{
    optionForm_ = &form;
    if (winPlatform_ == 0)
        return;
    options_ = form.Options();
    dupesModel_->SetGridColors(ColorFromRef(options_.Color1), ColorFromRef(options_.Color2));
    pnlSrch->setText(QStringLiteral("Will seek files with same %1.").arg(CriteriaText()));
    QStringList tip;
    for (const std::string& folder : options_.CheckedStartFolders())
        tip << QFile::decodeName(QByteArray::fromStdString(folder));
    pnlToolbar->SetFolders(FoldersText(), tip.join(QLatin1Char('\n')));
    // The column is shown before its width is set, and on the other branch its width is read
    // before it is hidden, so the user's width survives switching it off and on. A remembered
    // width below kMinColumnWidth is raised, or the column could come up too narrow to see.
    if (options_.Criteria.ShowVersion) {
        dupesModel_->SetShowVersion(true);
        if (versionWidth_ < kMinColumnWidth)
            versionWidth_ = kMinColumnWidth;
        SetColumnWidth(TDupesGridModel::colVersion, versionWidth_);
    } else if (dupesModel_->ShowVersion()) {
        versionWidth_ = ColumnWidth(TDupesGridModel::colVersion);
        dupesModel_->SetShowVersion(false);
    }
}

// Lists the checked start folders only: with /a and /b checked and /c not, the result is "Search:
// /a, /b".
QString TMainForm::FoldersText() const
{
    QStringList shown;
    for (const std::string& folder : options_.CheckedStartFolders())
        shown << QFile::decodeName(QByteArray::fromStdString(folder));
    return shown.isEmpty() ? QStringLiteral("No folder to search") : QStringLiteral("Search: ") + shown.join(", ");
}

// Goes through the dialog instead of setting options_ directly, so that the dialog and options_
// hold the same folders. An empty list changes nothing.
void TMainForm::SetSearchFolders(const std::vector<std::string>& folders)
{
    if (!optionForm_ || folders.empty())
        return;
    optionForm_->SetFolders(folders);
    TakeOptions(*optionForm_);
}

// The excluded folders, names and extensions wait here until the next scan takes its snapshot,
// whereas the protected folders are handed to the grid at once and so affect rows already listed.
void TMainForm::TakeExclusions(TExcludeForm& form)
{
    excludeForm_ = &form;
    if (winPlatform_ == 0)
        return;
    exclusions_ = form.Exclusions();
    // In force whatever the exclusions switch says.
    dupesModel_->SetProtectedFolders(ToBytes(exclusions_.Protected));
}

// The first character of a hint is not text: its code is a THintLine value naming the status line
// the hint belongs to. It is cut off and a space put in its place. An empty hint has no such
// character, so it must be dealt with before at(0), and it brings back the main window's resting
// text.
void TMainForm::DisplayHint(const QString& hint)
{
    if (hint.isEmpty()) {
        SetStatusPanel(TStatusPanel::Status, defaultStatus_);
        return;
    }
    const QString shown = QLatin1Char(' ') + hint.mid(1);
    switch (THintLine(hint.at(0).unicode())) {
    case THintLine::Main:
        SetStatusPanel(TStatusPanel::Status, shown);
        break;
    case THintLine::Options:
        if (optionForm_)
            optionForm_->pnlStatus->setText(shown);
        break;
    case THintLine::Exclusions:
        if (excludeForm_)
            excludeForm_->pnlStatus->setText(shown);
        break;
    }
}

// Pointer moves and leaving only update mouseRow_ and then go on to the grid. Tool tips, Space and
// the keyboard's menu requests are answered here and return true, which keeps the grid from
// handling them as well. The mouse events belong to the viewport and the key presses to the grid
// itself, hence the two different objects compared with watched.
bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    if (sgDupes && watched == sgDupes->viewport() && event->type() == QEvent::MouseMove)
        sgDupesMouseMove(static_cast<QMouseEvent*>(event)->position().toPoint());
    if (sgDupes && watched == sgDupes->viewport() && event->type() == QEvent::Leave)
        mouseRow_ = -1;
    if (sgDupes && watched == sgDupes->viewport() && event->type() == QEvent::ToolTip)
        return ShowCellTip(static_cast<QHelpEvent*>(event));
    if (sgDupes && watched == sgDupes && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Space) {
            sgDupesKeyPress(QLatin1Char(' '));
            return true;
        }
        // Taken here, so the grid never gets a second, pointer-placed menu for them.
        if (key->key() == Qt::Key_Menu || (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier)) {
            PopupFromKeyboard();
            return true;
        }
    }
    // A context menu event caused by the keyboard is placed at the current cell like the keys
    // above; one caused by the mouse passes on.
    if (sgDupes && watched == sgDupes && event->type() == QEvent::ContextMenu &&
        static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
        PopupFromKeyboard();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// The dialog is refilled from options_ before it opens, so edits cancelled in an earlier opening
// do not come back. Nothing is taken over unless it is accepted.
void TMainForm::btnOptionsClick()
{
    TOptionForm* form = optionForm_;
    if (!form)
        return;
    // Each change reacts as a click would, so the boxes end up consistent.
    form->SetOptions(options_);
    if (form->exec() == QDialog::Accepted) {
        TakeOptions(*form);
        TCommandStates ready;
        ready.Scan = TCommandState::Enable;
        SetCommandStates(ready);
        // The group colours may have changed, so the rows on screen are painted again.
        sgDupes->viewport()->update();
    }
}

void TMainForm::Exclude1Click()
{
    TExcludeForm* form = excludeForm_;
    if (!form)
        return;
    form->SetExclusions(exclusions_);
    if (form->exec() == QDialog::Accepted)
        TakeExclusions(*form);
}

bool TMainForm::ClearContentCache()
{
    // An empty folder path gives false and is not handed to Clear.
    const std::string folder = TContentCache::DefaultFolder();
    return !folder.empty() && TContentCache::Clear(folder);
}

void TMainForm::ShowHelpContext(int context)
{
    // A modal dialog blocks every other window, so the help it asks for
    // belongs to it; the help of the main window belongs to the main window.
    QWidget* owner = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : this;
    // One viewer is made at the first request and then moved from owner to owner. setParent is
    // given Qt::Window again, since a widget with a parent and without that flag would become a
    // pane inside it. Changing the parent also hides a widget, so the move has to come before
    // ShowTopic.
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

// Copies everything a scan needs, so that later edits of the options do not reach it.
// ContentCacheFolder stays empty when the cache is not to be kept. The exclusion lists are copied
// even when switched off, together with the switch, and are turned into the kernel's bytes on the
// way.
TOptionSnapshot TMainForm::TakeSnapshot() const
{
    TOptionSnapshot o;
    o.Criteria = options_.Criteria;
    if (options_.KeepContentCache)
        o.ContentCacheFolder = TContentCache::DefaultFolder();
    o.StartFolders = options_.CheckedStartFolders();
    o.CriteriaText = CriteriaText();
    o.ExclusionsEnabled = exclusions_.Enabled;
    o.ExcludedFolders = ToBytes(exclusions_.Folders);
    o.ExcludedNames = ToBytes(exclusions_.Names);
    o.ExcludedExts = ToBytes(exclusions_.Extensions);
    return o;
}

QString TMainForm::CriteriaText() const { return QString::fromStdString(BuildCriteriaText(options_.Criteria)); }

void TMainForm::btnScanClick()
{
    if (!controller_ || controller_->Running())
        return;
    // The workers read this copy; the Setup commands that change the options
    // stay disabled until the scan ends.
    scanSnapshot_ = TakeSnapshot();
    // The snapshot must be filled before the controller starts. The order is shown afterwards,
    // read from the grid again, so that the menu ticks and the heading match whatever the start of
    // the scan left there.
    undoBar_->hide();
    controller_->btnScanClick();
    ShowSortOrder();
}

void TMainForm::btnAbortClick()
{
    if (controller_)
        controller_->btnAbortClick();
}

namespace {
// The question of the delete confirmation: DeleteQuestion's where it asks,
// else what the move does, since the form is open for the choice of mode.
QString DeleteConfirmText(const TCheckedSummary& summary, TDeleteMode mode)
{
    const QString files = summary.Files == 1 ? QStringLiteral("file") : QStringLiteral("files");
    // Three files of 900 bytes in all give "Replace 3 checked files (900 bytes) with hard links to
    // a kept copy?" for dmHardLink. The figures are formatted by the user's locale, so larger ones
    // get its digit grouping.
    if (IsReplacingMode(mode)) {
        // The form's note under the choices says what a replaced name keeps.
        QString text = QStringLiteral("Replace %1 checked %2 (%3 bytes) with %4?")
                           .arg(QLocale().toString(summary.Files), files, QLocale().toString(qulonglong(summary.Bytes)),
                                mode == dmHardLink ? QStringLiteral("hard links to a kept copy")
                                                   : QStringLiteral("reflinks to a kept copy"));
        if (summary.GroupsLosingAll > 0)
            text += QStringLiteral("\n%1 %2 every file checked and no copy to link to; their files stay.")
                        .arg(QLocale().toString(summary.GroupsLosingAll), summary.GroupsLosingAll == 1
                                                                              ? QStringLiteral("group has")
                                                                              : QStringLiteral("groups have"));
        return text;
    }
    // An empty DeleteQuestion means that this mode and selection need no warning. For a move to
    // the Trash or the duplicates folder a plain sentence is then made below, such as "Move 2
    // checked files (900 bytes) to the Trash?"; the permanent mode returns its text as it is.
    QString text = DeleteQuestion(summary, mode);
    if (!text.isEmpty() || mode == dmPermanent)
        return text;
    const QString where = mode == dmDupeFolder ? QStringLiteral("the %1 folder").arg(QLatin1String(kDupeFolderName))
                                               : QStringLiteral("the Trash");
    return QStringLiteral("Move %1 checked %2 (%3 bytes) to %4?")
        .arg(QLocale().toString(summary.Files), files, QLocale().toString(qulonglong(summary.Bytes)), where);
}
}  // namespace

void TMainForm::btnDelClick() { DeleteChecked(false); }

void TMainForm::Replace1Click() { DeleteChecked(true); }

// Runs the checks that can still call the delete off, then opens the journal batch, notes the
// sizes and starts the run. With alwaysAsk the question appears whenever a file is checked;
// without it, only when DeleteQuestion has something to say. Until the run starts, every early
// return leaves the files and the grid untouched.
void TMainForm::DeleteChecked(bool alwaysAsk)
{
    if (deleteRun_->Running() || undoRun_->Running())
        return;
    // A permanent delete cannot be taken back, and a group whose every file
    // is checked keeps no copy; Del reaches either in one key press, so they
    // are asked about first, with Cancel the default. The question offers
    // the ways that keep every path too.
    const TCheckedSummary summary = SummarizeChecked(*dupesModel_);
    // A copy, so a way chosen in the question holds for this run and leaves options_ unchanged.
    TDeleteMode mode = options_.DeleteMode;
    const bool ask = alwaysAsk ? summary.Files > 0 : !DeleteQuestion(summary, mode).isEmpty();
    // The text is made by a function of the mode because the form lets the user switch modes, and
    // the question has to follow the choice.
    if (ask && !ConfirmDelete(this, mode, [summary](TDeleteMode m) { return DeleteConfirmText(summary, m); }))
        return;
    const bool replacing = mode == dmHardLink || mode == dmReflink;
    if (mode == dmReflink) {
        // Never another kind of link instead: a volume that cannot share
        // extents stops the whole run before any file is touched.
        const QString refusal = ExtentSharingRefusal(PlanDelete(*dupesModel_, scanSnapshot_.Criteria.SameContents));
        if (!refusal.isEmpty()) {
            ShowMessage(this, refusal);
            return;
        }
    }
    // removeFile_, where it is set, takes the place of RemoveFileByMode. The default captures a
    // plain pointer to the journal, which stays valid because FormDestroy waits for the run before
    // the form's members are destroyed.
    TRemoveFileFn remove = removeFile_;
    TDeleteJournal* journal = journal_.get();
    if (!remove)
        remove = [mode, journal](const std::string& path, std::string* whyNot) {
            return RemoveFileByMode(mode, path, whyNot, journal);
        };
    // Each delete with checked files replaces the last one's journal; the
    // worker records its moves there and holds it, so another window started
    // from the same folder cannot replace it meanwhile.
    if (journal && summary.Files > 0 && !journal->BeginBatch(mode) && journal->HeldElsewhere()) {
        // BeginBatch is not reached when nothing is checked, so pressing Del then does not replace
        // the journal of the last delete.
        ShowMessage(this, QStringLiteral("Another Pairsift window is deleting or restoring files with the same delete "
                                         "journal. Nothing was deleted; try again when it is done."));
        return;
    }
    // The sizes are noted before the run because the rows of removed files leave the grid. The
    // keys are the row numbers as they stand now, which DeleteDone looks up with the numbers in
    // RemovedRows.
    deleteSizes_.clear();
    for (int row = 1; row < dupesModel_->RowCount(); ++row)
        if (dupesModel_->IsChecked(row))
            deleteSizes_[row] = dupesModel_->RowSize(row);
    undoBar_->hide();
    // The scan's own snapshot says whether the listed groups were compared
    // byte for byte; the options may have changed since. With nothing
    // checked, the grid and the summary stay as they were.
    auto done = [this, mode](const TDeleteResult& result) { DeleteDone(result, mode); };
    // Replacing by links needs a kept copy for each file, so it works from a plan with
    // replaceFiles_ and is given the journal directly. The other modes call remove, which already
    // carries the mode and the journal.
    if (replacing)
        deleteRun_->StartPlanned(mode, journal, replaceFiles_, scanSnapshot_.Criteria.SameContents, done);
    else
        deleteRun_->Start(remove, scanSnapshot_.Criteria.SameContents, done);
    // Start can return with nothing running, for instance when no file is checked, and then the
    // commands stay as they are. commandsHeld_ tells DeleteDone whether there is anything to
    // release.
    if (deleteRun_->Running()) {
        // Nothing else may act on the grid or start a scan until the rows
        // of the removed files are gone.
        SetCommandStates(TCommandStates::None());
        commandsHeld_ = true;
    }
}

// The batch is ended before RefreshUndo, which reads the state of the journal to decide whether
// undo is offered. RefreshUndo comes again through the command states when the commands were held,
// this time with undo allowed or not as the finished state says.
void TMainForm::DeleteDone(const TDeleteResult& result, TDeleteMode deleteMode)
{
    if (journal_)
        journal_->EndBatch();
    RefreshUndo();
    if (commandsHeld_) {
        SetCommandStates(TCommandStates::Finished());
        commandsHeld_ = false;
    }
    // Row 1 holding no data means that the list has become empty, so there is nothing left to stay
    // scrolled to.
    if (!dupesModel_->IsDataRow(1))
        ScrollResultsHome();
    sgDupes->viewport()->update();
    pnlSrch->setText(DeleteResultText(result, deleteMode));
    // Adds up the sizes noted by DeleteChecked for the rows that really went: with 100 and 300
    // bytes noted for rows 2 and 5, and only row 5 removed, moved is 300.
    uint64_t moved = 0;
    for (int row : result.RemovedRows)
        moved += deleteSizes_[row];
    deleteSizes_.clear();
    // A replaced file keeps its name, so for links the bar counts replacements and the space they
    // freed. For the other modes it counts the files removed and the sum made above.
    if (deleteMode == dmHardLink || deleteMode == dmReflink)
        undoBar_->ShowMoved(result.Replaced, result.BytesFreed, deleteMode);
    else
        undoBar_->ShowMoved(result.Removed, moved, deleteMode);
    pathLists_->ShowNotRemoved(result, deleteMode == dmHardLink || deleteMode == dmReflink);
}

// Refuses to start beside a scan, a delete or another undo, since they work on the same files,
// grid or journal. The commands are held as in DeleteChecked, but UndoDone releases them.
void TMainForm::Undo1Click()
{
    if (!journal_ || (controller_ && controller_->Running()) || (deleteRun_ && deleteRun_->Running()) ||
        undoRun_->Running())
        return;
    undoRun_->Start(*journal_, [this](const TUndoResult& result) { UndoDone(result); });
    if (undoRun_->Running()) {
        // Nothing else may act on the files or the journal until it ends.
        SetCommandStates(TCommandStates::None());
        commandsHeld_ = true;
    }
}

void TMainForm::UndoDone(const TUndoResult& result)
{
    if (commandsHeld_) {
        // An undo can follow a delete that emptied the list, so the state to return to depends on
        // whether any data row is left.
        SetCommandStates(dupesModel_->IsDataRow(1) ? TCommandStates::Finished() : TCommandStates::Idle());
        commandsHeld_ = false;
    }
    // The undo has changed the journal, so undoReady_ is worked out anew before ShowUndone gets it
    // below.
    RefreshUndo();
    const QString text = UndoResultText(result);
    // Without a journal of moves, or with the journal busy, the message is the whole answer: the
    // summary, the undo bar and the resting status text stay as they were.
    if (result.State != TJournalState::Moves || result.Busy) {
        ShowMessage(this, text);
        return;
    }
    // The line under the toolbar and the bar say what came back.
    pnlSrch->setText(text);
    undoBar_->ShowUndone(text, undoReady_);
    // Kept as the resting text, so the menu's hint ending does not wipe it.
    defaultStatus_ = text;
    SetStatusPanel(TStatusPanel::Status, text);
    pathLists_->ShowNotRestored(result);
}

// SaveRtfReport settles the path itself and returns it for the message, unlike Save list as, where
// the user chooses.
void TMainForm::SaveList1Click()
{
    // A failed write raises "I/O error %d", which the application shows.
    std::string path = SaveRtfReport(*dupesModel_, CriteriaText());
    ShowMessage(this, QStringLiteral("Duplicate list saved to ") + QFile::decodeName(QByteArray::fromStdString(path)));
}

void TMainForm::SaveListAs1Click()
{
    // The report's own name (pairsift.RTF), but in the home folder.
    const std::string name = ReplaceExtension(ExecutablePath(), ".RTF");
    // Keeps what follows the last slash: /usr/bin/pairsift.RTF gives pairsift.RTF. Without a slash
    // rfind returns npos, and npos + 1 wraps to 0, so the whole name is kept.
    const std::string start = JoinPath(HomeFolder(), name.substr(name.rfind('/') + 1));
    QString filter;
    QString chosen = PickSaveFile(this, QStringLiteral("Save list as"),
                                  QFile::decodeName(QByteArray::fromStdString(start)), ListFilters(), filter);
    if (chosen.isEmpty())
        return;
    // A known extension typed by the user wins over the filter: list.json with the CSV filter is
    // written as JSON. A bare list with that filter becomes list.csv on the next line.
    const TListFormat format = FormatOfPath(chosen, FormatOfFilter(filter));
    chosen = PathWithExtension(chosen, format);
    // The path is encoded for the file system, while the criteria are text for the report and go
    // out as UTF-8.
    const QByteArray path = QFile::encodeName(chosen);
    const QByteArray criteria = CriteriaText().toUtf8();
    // A failed write raises "I/O error %d", which the application shows.
    WriteListFile(*dupesModel_, std::string(criteria.constData(), size_t(criteria.size())), path.toStdString(), format);
    ShowMessage(this, QStringLiteral("Duplicate list saved to ") + chosen);
}

void TMainForm::ShowUnreadableCount(const TUnreadableLog& log)
{
    sbMain->SetNote(UnreadableText(log.FolderCount(), log.FileCount()));
    // This flag is the condition of the Show unreadable files command, so the commands are updated
    // right after it changes.
    unreadableListed_ = log.Count() > 0;
    UpdateCommands();
    // A list left open from the last scan would no longer be true.
    if (log.Count() == 0)
        pathLists_->Hide(TPathList::Unreadable);
}

void TMainForm::ShowUnreadable1Click()
{
    if (!controller_)
        return;
    // The log belongs to the controller and is read afresh at each opening, so the list shows the
    // scan's present state.
    const TUnreadableLog& log = controller_->Unreadable();
    if (log.Count() > 0)
        pathLists_->ShowUnreadable(log);
}

QDialog* TMainForm::UnreadableForm() const { return pathLists_->Window(TPathList::Unreadable); }
QDialog* TMainForm::NotRemovedForm() const { return pathLists_->Window(TPathList::NotRemoved); }
QDialog* TMainForm::NotRestoredForm() const { return pathLists_->Window(TPathList::NotRestored); }

// Stops the runs while the window and its grid are still whole. FormDestroy makes the same calls
// for a form that is destroyed without being closed.
void TMainForm::closeEvent(QCloseEvent* event)
{
    if (deleteRun_)
        deleteRun_->StopAndWait();
    if (undoRun_)
        undoRun_->StopAndWait();
    if (controller_)
        controller_->StopAndWait();
    QMainWindow::closeEvent(event);
}

// The view counts rows from 0 and the grid model's own methods from 1, so view row 4 is grid row
// 5. The result is 0 when no cell is current.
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

// Leaves mouseRow_ at -1 off the rows, at 0 over a first row that holds no data, as in an empty
// list, and otherwise at the grid row counted from 1. The pop-up commands accept values above 0
// only.
void TMainForm::sgDupesMouseMove(const QPoint& viewportPos)
{
    QModelIndex at = sgDupes->indexAt(viewportPos);
    mouseRow_ = at.isValid() ? at.row() + 1 : -1;
    if (mouseRow_ == 1 && !dupesModel_->IsDataRow(1))
        mouseRow_ = 0;
}

// Makes the row under the pointer the current one, keeping the current column so that the cursor
// does not jump sideways. The commands are updated here because the pop-up's conditions depend on
// mouseRow_, which the pointer changes without any update.
void TMainForm::PopupMenu1Popup()
{
    if (mouseRow_ > 0) {
        QModelIndex current = sgDupes->currentIndex();
        sgDupes->setCurrentIndex(dupesModel_->index(mouseRow_ - 1, current.isValid() ? current.column() : 0));
    }
    UpdateCommands();
}

// The pop-up's commands act on mouseRow_, so the current row is put there first, as if the pointer
// were over it; PopupMenu1Popup then updates the commands to match.
void TMainForm::PopupFromKeyboard()
{
    const int row = CurrentRow();
    mouseRow_ = dupesModel_->IsDataRow(row) ? row : 0;
    PopupMenu1Popup();
    const QModelIndex current = sgDupes->currentIndex();
    QRect cell = current.isValid() ? sgDupes->visualRect(current) : QRect();
    // With no current cell, or one scrolled out of sight, the menu opens at the top left corner of
    // the grid instead of somewhere outside it.
    if (!cell.isValid() || !sgDupes->viewport()->rect().intersects(cell))
        cell = QRect(QPoint(0, 0), QSize(1, 1));
    PopupMenu1->exec(sgDupes->viewport()->mapToGlobal(cell.bottomLeft()));
}

void TMainForm::Open1Click()
{
    if (!dupesModel_->IsDataRow(mouseRow_))
        return;
    const std::string path = dupesModel_->RowPath(mouseRow_);
    if (!OpenWithDefaultApp(path))
        ShowMessage(this, QStringLiteral("Cannot open ") + QFile::decodeName(QByteArray::fromStdString(path)));
}

void TMainForm::OpenFolder1Click()
{
    if (!dupesModel_->IsDataRow(mouseRow_))
        return;
    const std::string path = dupesModel_->RowPath(mouseRow_);
    if (!ShowInFileManager(path))
        ShowMessage(this,
                    QStringLiteral("Cannot open the folder of ") + QFile::decodeName(QByteArray::fromStdString(path)));
}

QString TMainForm::CellTip(const QPoint& viewportPos) const { return GridCellTip(*sgDupes, *dupesModel_, viewportPos); }

// The cell's rectangle makes Qt take the tip away once the pointer leaves that cell. An empty tip
// hides the last one. The result is true either way, so the grid does not show a tip of its own.
bool TMainForm::ShowCellTip(QHelpEvent* event)
{
    const QString tip = CellTip(event->pos());
    if (tip.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(event->globalPos(), tip, sgDupes->viewport(),
                           sgDupes->visualRect(sgDupes->indexAt(event->pos())));
    return true;
}

// A note about ties becomes the resting text, so it returns after a menu hint has covered it.
// tieShown_ remembers this: the next result without ties puts the usual advice back, while a
// resting text set elsewhere is left alone if no tie was noted.
void TMainForm::ShowMarkResult(const TMarkResult& result)
{
    pnlSrch->setText(MarkResultText(result));
    const QString ties = TieText(result.Ties);
    if (!ties.isEmpty()) {
        defaultStatus_ = ties;
        tieShown_ = true;
    } else if (tieShown_) {
        defaultStatus_ = QStringLiteral("Check unwanted duplicates, then delete them");
        tieShown_ = false;
    }
    SetStatusPanel(TStatusPanel::Status, defaultStatus_);
}

void TMainForm::MarkNewest1Click() { ShowMarkResult(MarkAllButOne(*dupesModel_, TKeepRule::Newest)); }
void TMainForm::MarkOldest1Click() { ShowMarkResult(MarkAllButOne(*dupesModel_, TKeepRule::Oldest)); }
void TMainForm::MarkShortest1Click() { ShowMarkResult(MarkAllButOne(*dupesModel_, TKeepRule::ShortestPath)); }

// An empty choice means that the dialog was cancelled, and the marks stay. The folder is turned
// into the file system's bytes, the form in which the grid holds its paths.
void TMainForm::MarkFolder1Click()
{
    const QString chosen = PickFolder(this, QString());
    if (chosen.isEmpty())
        return;
    ShowMarkResult(MarkAllInFolder(*dupesModel_, QFile::encodeName(chosen).toStdString()));
}

void TMainForm::ClearMarks1Click() { ShowMarkResult(ClearAllMarks(*dupesModel_)); }

// The model sorts first, because ShowSortOrder reads the order back from it. The view then returns
// to the top, where the first groups of the new order are.
void TMainForm::SortGroupsClick(TGroupOrder order)
{
    dupesModel_->SortGroups(order);
    ShowSortOrder();
    if (dupesModel_->IsDataRow(1))
        sgDupes->scrollToTop();
}

void TMainForm::HeadingClick(int column)
{
    // The version column and the check marks order nothing; while a scan or
    // a delete runs the Mark menu, and so sorting, is off.
    if (column == TDupesGridModel::colVersion || !on_.Mark)
        return;
    // Takes the same way as the menu commands, so the menu's tick and the heading's mark agree
    // whichever was used.
    SortGroupsClick(TDupesGridModel::OrderForColumn(column));
}

// Ticks the entry whose number, given in BuildCommands, equals the grid's order. Reading the order
// from the model and not from the click keeps this right after a scan has started too.
void TMainForm::ShowSortOrder()
{
    const TGroupOrder order = dupesModel_->GroupOrder();
    for (QAction* a : commands_->Choices(TMenuId::SortGroups)->actions())
        a->setChecked(a->data().toInt() == int(order));
    ShowOrderOnHeading(*sgDupes, order);
}

// Gives the same two sums twice: rounded to a readable unit for the figure, and in bytes for the
// longer text. In an English locale 1536 bytes read as 1.50 KiB in the figure. A list without data
// rows clears the figure instead of showing zeros.
void TMainForm::ShowByteFigures()
{
    if (!dupesModel_->IsDataRow(1)) {
        sbMain->SetFigure(QString());
        return;
    }
    const QLocale locale;
    const uint64_t checked = dupesModel_->CheckedBytes(), wasted = dupesModel_->WastedBytes();
    sbMain->SetFigure(QStringLiteral("%1 checked, %2 wasted")
                          .arg(locale.formattedDataSize(qint64(checked)), locale.formattedDataSize(qint64(wasted))),
                      QStringLiteral("Checked files: %1 bytes. All sets waste %2 bytes.")
                          .arg(TDupesGridModel::FormatSize(checked), TDupesGridModel::FormatSize(wasted)));
}

// This and UncheckOne1Click test no row themselves: they rely on the conditions checkable and
// onRow, which keep the two commands disabled unless mouseRow_ is above 0.
void TMainForm::CheckOne1Click() { dupesModel_->SetChecked(mouseRow_, true); }
void TMainForm::UncheckOne1Click() { dupesModel_->SetChecked(mouseRow_, false); }

// The clicked row is the one that stays unchecked, so the user picks the copy to keep by where the
// menu is opened.
void TMainForm::CheckGroup1Click()
{
    if (dupesModel_->IsDataRow(mouseRow_))
        dupesModel_->CheckGroupExceptOne(mouseRow_);
}

void TMainForm::UncheckGroup1Click()
{
    if (dupesModel_->IsDataRow(mouseRow_))
        dupesModel_->UncheckGroup(mouseRow_);
}

void TMainForm::CountGroup1Click()
{
    if (!dupesModel_->IsDataRow(mouseRow_))
        return;
    ShowMessage(this, QStringLiteral("This group contains %1 items").arg(dupesModel_->GroupSize(mouseRow_)));
}
