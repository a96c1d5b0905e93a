#pragma once
// The main window: toolbar, search summary, results grid, progress bar and
// status bar; the command groups and their enabling; the hint routing; and
// the snapshot of the options and exclusions that a scan works from.
#include "app/CommandTable.h"
#include "app/DeletePlanFromGrid.h"
#include "app/DupesGridModel.h"
#include "app/HelpViewer.h"
#include "app/MarkRules.h"
#include "app/ScanController.h"
#include "app/ScanView.h"
#include "dialogs/DialogHost.h"
#include "settings/SettingsSchema.h"

#include <QDialog>
#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class QHelpEvent;
class QLabel;
class QMenu;
class QProgressBar;
class QTableView;
class TCommandTable;
class TDeleteJournal;
class TDeleteRun;
class TUndoRun;
struct TUndoResult;
class TDupesGridModel;
class TGridVersionAccess;
class TScanController;
class TExcludeForm;
class THelpViewer;
class THintRouter;
class TOptionForm;
class TPathLists;
class TStatusBar;
class TToolbarPanel;
class TUndoBar;
class TUnreadableLog;

class TMainForm : public QMainWindow, public TDialogHost, public IScanView {
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // TDialogHost
    int WinPlatform() const override { return winPlatform_; }
    const QPixmap& imCheck() const override { return imCheck_; }
    const QPixmap& imBlank() const override { return imBlank_; }
    void TakeOptions(TOptionForm& form) override;
    void TakeExclusions(TExcludeForm& form) override;
    void ShowHelpContext(int context) override;
    bool ClearContentCache() override;

    // IScanView
    void SetSummary(const QString& text) override;
    void SetProgressMaximum(int maximum) override;
    void SetProgressPosition(int position) override;
    void SetStatusPanel(TStatusPanel panel, const QString& text) override;
    void SetCommandStates(const TCommandStates& states) override;
    // The new default shows when the current hint ends; until then the panel
    // keeps what the scan last wrote there.
    void SetDefaultStatus(const QString& text) override { defaultStatus_ = text; }
    void ShowMessageBox(const QString& text) override;
    void ShowUnreadable(const TUnreadableLog& log) override { ShowUnreadableCount(log); }
    void ScrollResultsHome() override;

    // The application's hint handler: the leading digit picks the status line.
    void DisplayHint(const QString& hint);

    void btnOptionsClick();
    void Exclude1Click();
    void HelpTopics1Click();
    void AboutPairsift1Click();
    void Exit1Click();
    void btnScanClick();
    void btnAbortClick();
    void btnDelClick();
    // Delete with the question always asked, where the checked files may
    // instead be replaced by links to a kept copy.
    void Replace1Click();
    // Puts the files of the last delete back where they were.
    void Undo1Click();
    void SaveList1Click();
    void SaveListAs1Click();
    // Lists what the last scan could not read, in a window of its own.
    void ShowUnreadable1Click();
    // The count and the command that lists them follow the scan's log.
    void ShowUnreadableCount(const TUnreadableLog& log);
    // The compared properties in words, "size, name", as the summary and the report name them.
    QString CriteriaText() const;

    // Saves placement and column widths and removes the work files; runs once,
    // when the window goes.
    void FormDestroy();

    THintRouter* HintRouter() const { return hintRouter_; }
    THelpViewer* HelpViewer() const { return helpViewer_; }
    TDupesGridModel* DupesModel() const { return dupesModel_; }
    TScanController* ScanController() const { return controller_.get(); }
    TOptionForm* OptionForm() const { return optionForm_; }
    TExcludeForm* ExcludeForm() const { return excludeForm_; }
    TUndoBar* UndoBar() const { return undoBar_; }
    // The delete or undo in progress, if any.
    TDeleteRun* DeleteRun() const { return deleteRun_.get(); }
    TUndoRun* UndoRun() const { return undoRun_.get(); }
    // The lists of what the last scan could not read, what the last delete
    // left and what the last undo could not put back, once shown.
    QDialog* UnreadableForm() const;
    QDialog* NotRemovedForm() const;
    QDialog* NotRestoredForm() const;

    // The work files' base path; empty when the window could not start.
    const std::string& WorkBase() const { return workBase_; }
    // What the status line shows when no hint is current.
    const QString& DefaultStatus() const { return defaultStatus_; }
    // What the two dialogs last handed over; a scan works from a snapshot of them.
    const TOptions& Options() const { return options_; }
    const TExclusions& Exclusions() const { return exclusions_; }
    // Replace them without the dialogs (scripts and tests); the controls
    // that show them follow at the next dialog.
    void SetOptions(const TOptions& options) { options_ = options; }
    void SetExclusions(const TExclusions& exclusions) { exclusions_ = exclusions; }
    // The version column's width while it is hidden.
    int VersionWidth() const { return versionWidth_; }
    // The grid row under the pointer (1-based; 0 none, -1 below the rows).
    int MouseRow() const { return mouseRow_; }
    // What Delete does to each checked file that passed its checks; empty
    // for the delete mode's own operation.
    void SetRemoveFile(TRemoveFileFn remove) { removeFile_ = std::move(remove); }
    // What replaces the checked files by links; empty for the removal
    // library's own run.
    void SetReplaceFiles(TPlannedDeleteFn replace) { replaceFiles_ = std::move(replace); }

    // The results grid's events and pop-up commands.
    void sgDupesDblClick();
    void sgDupesKeyPress(QChar key);
    void sgDupesMouseMove(const QPoint& viewportPos);
    void PopupMenu1Popup();
    void CheckOne1Click();
    void UncheckOne1Click();
    void CheckGroup1Click();
    void UncheckGroup1Click();
    void CountGroup1Click();
    void Open1Click();
    void OpenFolder1Click();
    // The pop-up menu called up from the keyboard acts on the current row.
    void PopupFromKeyboard();

    // The Mark menu.
    void MarkNewest1Click();
    void MarkOldest1Click();
    void MarkShortest1Click();
    void MarkFolder1Click();
    void ClearMarks1Click();
    void SortGroupsClick(TGroupOrder order);
    // A click on a column's heading sorts the groups by that column.
    void HeadingClick(int column);
    // The whole text of the cell at a point of the grid's viewport when the
    // cell is too narrow for it (and a word on a protected row's lock); else empty.
    QString CellTip(const QPoint& viewportPos) const;
    // The bytes checked and wasted, in the status bar; hidden without results.
    void ShowByteFigures();
    // The Sort menu's tick and the heading's arrow follow the grid's order.
    void ShowSortOrder();
    // The next scan searches these folders (the program's arguments) rather
    // than those of the settings; the options dialog lists them.
    void SetSearchFolders(const std::vector<std::string>& folders);
    // "Search: /home/ann/Photos, /media/backup", as the toolbar shows it.
    QString FoldersText() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Builds the menus, toolbar, grid, progress bar and status bar from the
    // area builders (MainFormLayout.cpp).
    void BuildControls();
    // The commands and the toolbar's buttons (MainCommands.cpp).
    std::unique_ptr<TCommandTable> BuildCommands();
    static std::vector<TToolButtonSpec> ToolbarButtons();
    // The grid's events and pop-up menu reach the window's handlers.
    void WireResultsGrid();
    // Every command's enabled state from its condition.
    void UpdateCommands();
    // Undo follows the journal while no worker runs.
    void RefreshUndo();
    void DeleteChecked(bool alwaysAsk);
    void DeleteDone(const TDeleteResult& result, TDeleteMode deleteMode);
    void UndoDone(const TUndoResult& result);
    void FormCreate();
    std::unique_ptr<TScanController> MakeScanController();
    void SetColumnWidth(int column, int width);
    int ColumnWidth(int column) const;

    void closeEvent(QCloseEvent* event) override;
    int CurrentRow() const;
    TOptionSnapshot TakeSnapshot() const;
    // Shows what a marking rule did: the counts in the summary line, ties on the status line.
    void ShowMarkResult(const TMarkResult& result);
    // The whole text of a grid cell too narrow for it, as a tooltip.
    bool ShowCellTip(QHelpEvent* event);

    int winPlatform_ = 0;
    std::string workBase_;
    QString defaultStatus_;
    TOptions options_;
    TExclusions exclusions_;
    int versionWidth_ = 64;
    int mouseRow_ = 0;
    TRemoveFileFn removeFile_;
    TPlannedDeleteFn replaceFiles_;
    QPixmap imCheck_, imBlank_;
    QString helpFile_;
    bool tieShown_ = false;

    // What the commands' conditions read: the command groups as the scan and
    // the delete last set them, and what there is to undo or to list.
    struct TCommandsOn {
        bool Setup = false, Scan = false, Abort = false, Results = false, Mark = false;
    };
    TCommandsOn on_;
    bool undoAllowed_ = false;  // no worker runs
    bool undoReady_ = false;    // allowed, and the journal holds a delete
    bool unreadableListed_ = false;

    TDupesGridModel* dupesModel_ = nullptr;
    std::unique_ptr<TGridVersionAccess> versionAccess_;
    TOptionSnapshot scanSnapshot_;  // unchanged while a scan runs
    std::unique_ptr<TScanController> controller_;
    THintRouter* hintRouter_ = nullptr;
    QPointer<THelpViewer> helpViewer_;
    std::unique_ptr<TPathLists> pathLists_;
    std::unique_ptr<TDeleteJournal> journal_;
    std::unique_ptr<TDeleteRun> deleteRun_;
    std::unique_ptr<TUndoRun> undoRun_;
    bool commandsHeld_ = false;  // disabled while a delete runs
    // The sizes of the files a running delete may remove, by grid row, for
    // the bar's figure once the rows are gone.
    std::unordered_map<int, uint64_t> deleteSizes_;
    TUndoBar* undoBar_ = nullptr;
    TOptionForm* optionForm_ = nullptr;
    TExcludeForm* excludeForm_ = nullptr;
    bool destroyed_ = false;

    // Controls, named as in the window's design; tests, the help and the
    // scripts find them by these object names.
    std::unique_ptr<TCommandTable> commands_;
    TToolbarPanel* pnlToolbar = nullptr;
    QLabel* pnlSrch = nullptr;
    QTableView* sgDupes = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QProgressBar* pbmain = nullptr;
    TStatusBar* sbMain = nullptr;
};
