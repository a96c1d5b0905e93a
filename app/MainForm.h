#pragma once
// The main window: toolbar, search summary, results grid, progress bar and
// status bar; the command groups and their enabling; the hint routing; and
// the snapshot of the options and exclusions that a scan works from.
#include "app/DupesGridModel.h"
#include "app/DeletePlanFromGrid.h"
#include "app/HelpViewer.h"
#include "app/MarkRules.h"
#include "app/ScanController.h"
#include "app/ScanView.h"
#include "dialogs/DialogHost.h"
#include "settings/SettingsSchema.h"

#include <QColor>
#include <QDialog>
#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class QAction;
class QActionGroup;
class QFrame;
class QHelpEvent;
class QLabel;
class QMenu;
class QProgressBar;
class QTableView;
class QToolButton;
class QMenu;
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
class TSharedThd;
class TStatusBar;
class TUndoBar;
class TUnreadableLog;

class TMainForm : public QMainWindow, public TDialogHost, public IScanView {
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // TDialogHost
    int WinPlatform() const override { return WinPlatform_; }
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
    void SetDefaultStatus(const QString& text) override { DefaultStatus = text; }
    void ShowMessageBox(const QString& text) override;
    void ShowUnreadable(const TUnreadableLog& log) override { ShowUnreadableCount(log); }
    void ScrollResultsHome() override;

    // The application's hint handler: the leading digit picks the status line.
    void DisplayHint(const QString& hint);
    void pnlToolbarMouseMove(const QPoint& pos);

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
    // "2 folders and 3 files could not be read"; empty when both are 0.
    static QString UnreadableText(int64_t folders, int64_t files);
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
    QDialog* UnreadableForm() const { return unreadableForm_; }
    QDialog* NotRestoredForm() const { return notRestoredForm_; }
    // The delete in progress, if any, and the list of what the last one left.
    TDeleteRun* DeleteRun() const { return deleteRun_.get(); }
    TUndoRun* UndoRun() const { return undoRun_.get(); }
    QDialog* NotRemovedForm() const { return notRemovedForm_; }
    TExcludeForm* ExcludeForm() const { return excludeForm_; }
    TUndoBar* UndoBar() const { return undoBar_; }

    // State, as the scan and the result commands use it.
    int WinPlatform_ = 0;
    std::string WorkBase;
    QString DefaultStatus;
    // What the two dialogs last handed over; a scan works from a snapshot of them.
    TOptions Options;
    TExclusions Exclusions;
    int VersionWidth = 64;
    int MouseRow = 0;
    // What Delete does to each checked file that passed its checks; empty
    // for the delete mode's own operation.
    TRemoveFileFn RemoveFile;
    // What replaces the checked files by links; empty for the removal
    // library's own run.
    TPlannedDeleteFn ReplaceFiles;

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
    // Builds the menus, toolbar, grid, progress bar and status bar
    // (MainFormLayout.cpp).
    void BuildControls();
    // The window that lists what a scan could not read, built on first use.
    QDialog* BuildUnreadableForm();
    // Undo follows the journal while no worker runs.
    void RefreshUndo();
    void DeleteChecked(bool alwaysAsk);
    void DeleteDone(const TDeleteResult& result, TDeleteMode deleteMode);
    void UndoDone(const TUndoResult& result);
    void FormCreate();
    std::unique_ptr<TScanController> MakeScanController();
    int ColumnCount() const;
    void SetColumnWidth(int column, int width);
    int ColumnWidth(int column) const;

    QPixmap imCheck_, imBlank_;
    QString helpFile_;
    void closeEvent(QCloseEvent* event) override;
    int CurrentRow() const;
    TOptionSnapshot TakeSnapshot() const;
    // Shows what a marking rule did: the counts in the summary line, ties on the status line.
    void ShowMarkResult(const TMarkResult& result);
    // The whole text of a grid cell too narrow for it, as a tooltip.
    bool ShowCellTip(QHelpEvent* event);
    bool tieShown_ = false;

    TDupesGridModel* dupesModel_ = nullptr;
    std::unique_ptr<TGridVersionAccess> versionAccess_;
    TOptionSnapshot scanSnapshot_;  // unchanged while a scan runs
    std::unique_ptr<TScanController> controller_;
    THintRouter* hintRouter_ = nullptr;
    QPointer<THelpViewer> helpViewer_;
    QPointer<QDialog> unreadableForm_;
    QPointer<QDialog> notRestoredForm_;
    std::unique_ptr<TDeleteJournal> journal_;
    bool undoAllowed_ = false;  // no worker runs
    std::unique_ptr<TDeleteRun> deleteRun_;
    std::unique_ptr<TUndoRun> undoRun_;
    QPointer<QDialog> notRemovedForm_;
    bool commandsHeld_ = false;  // disabled while a delete runs
    // The sizes of the files a running delete may remove, by grid row, for
    // the bar's figure once the rows are gone.
    std::unordered_map<int, uint64_t> deleteSizes_;
    TUndoBar* undoBar_ = nullptr;
    TOptionForm* optionForm_ = nullptr;
    TExcludeForm* excludeForm_ = nullptr;
    bool destroyed_ = false;

    // Controls, named as in the window's design; tests and the help find
    // them by these object names.
    QFrame* pnlToolbar = nullptr;
    QToolButton* btnExit;
    QToolButton* btnOptions;
    QToolButton* btnExclude;
    QToolButton* btnScan;
    QToolButton* btnAbort;
    QToolButton* btnSave;
    QToolButton* btnDel;
    QToolButton* btnHelp;
    QToolButton* BitBtn1;
    QLabel* pnlSrch;
    QLabel* pnlFolders = nullptr;
    QTableView* sgDupes = nullptr;
    QProgressBar* pbmain;
    TStatusBar* sbMain;
    QMenu* File1;
    QAction* Exit1;
    QMenu* Action1;
    QAction* Options1;
    QAction* Exclude1;
    QAction* StartScan1;
    QAction* Abort1;
    QAction* N1;
    QAction* Delete1;
    QAction* Replace1;
    QAction* Undo1;
    QAction* SaveList1;
    QAction* SaveListAs1;
    QAction* ShowUnreadable1;
    QMenu* Help1;
    QAction* HelpTopics1;
    QAction* N2;
    QAction* AboutPairsift1;
    QMenu* PopupMenu1;
    QAction* CheckOne1;
    QAction* UncheckOne1;
    QAction* CheckGroup1;
    QAction* UncheckGroup1;
    QAction* CountGroup1;
    QAction* N5;
    QAction* Open1;
    QAction* OpenFolder1;
    QMenu* Mark1;
    QAction* MarkNewest1;
    QAction* MarkOldest1;
    QAction* MarkShortest1;
    QAction* MarkFolder1;
    QAction* N3;
    QAction* ClearMarks1;
    QAction* N4;
    QMenu* SortGroups1;
    QActionGroup* sortOrders_ = nullptr;
};
