#pragma once
// Runs a scan's stages one after the other from the window: each stage's end
// handler checks the worker's outcome and starts the next stage. Progress goes
// to the progress bar and the three status panels; Abort replaces the running
// worker's end handler; a failed stage is reported and its work files removed.
// What the stages could not read is gathered for the whole scan and handed to
// the window when the scan ends, however it ends.
#include "DupesGridModel.h"
#include "UnreadableLog.h"

#include <QColor>
#include <QElapsedTimer>
#include <QTimer>
#include <QString>
#include <array>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QProgressBar;
class QTableView;
class TSharedThd;
class TThread;
class TVersionGrid;

// The option snapshot the workers get their settings from.
struct TOptionSnapshot {
    bool SameName = true;
    bool SameSize = true;
    bool SameDate = false;
    bool SameContents = false;
    bool ShowVersion = false;
    int DeleteMode = 1;
    QColor GridColor1{Qt::yellow};
    QColor GridColor2{Qt::cyan};
    std::vector<std::string> StartFolders;
    QString CriteriaText = QStringLiteral("size, name");
    bool ExclusionsEnabled = true;
    std::vector<std::string> ExcludedFolders;
    std::vector<std::string> ExcludedNames;
    std::vector<std::string> ExcludedExts;
};

// The parts of the main window the controller writes to.
struct TScanWidgets {
    QLabel* pnlSrch = nullptr;
    QProgressBar* pbmain = nullptr;
    // Writes one of sbMain's panels 0, 1, 2.
    std::function<void(int panel, const QString& text)> SetPanelText;
    QTableView* sgDupes = nullptr;
    std::function<void(int setup, int scan, int abort, int results)> EnableCommands;
    std::function<void(const QString&)> SetDefaultStatus;
    std::function<void(const QString&)> ShowMessage;  // a message box with an OK button
    // Called with the scan's log when a scan starts (empty) and when it ends;
    // may be empty.
    std::function<void(const TUnreadableLog&)> ShowUnreadable;
};

class TScanController {
public:
    TScanController(std::string workBase, const TOptionSnapshot& snapshot, TDupesGridModel& grid,
                    TScanWidgets widgets);
    ~TScanController();

    void btnScanClick();
    void btnAbortClick();
    void CleanWorkFiles();
    bool Running() const { return Worker != nullptr; }
    // How often progress figures reach the window at most (every report at 0).
    void SetProgressInterval(int milliseconds) { liveMilliseconds_ = milliseconds; }
    // Stops a running worker and waits for its end, without reporting an
    // abort; for closing the window while a scan runs.
    void StopAndWait();
    // What the last scan could not read, so far or in all.
    const TUnreadableLog& Unreadable() const { return unreadable_; }

    int32_t FileCount = 0;
    int32_t RunCount = 0;
    int32_t PassCount = 0;

    // The version stage's grid access and reader are supplied by the program;
    // without them the version stage is not offered.
    std::function<TSharedThd*(const std::string& workBase, std::function<void(int32_t, bool)> progress)>
        MakeVersionWorker;

private:
    void StartScanStage();
    void StartMergeStage();
    void StartCompareStage();
    void StartVersionStage();
    void ScanDone(TThread* sender);
    void MergeDone(TThread* sender);
    void CompareDone(TThread* sender);
    void ScanFinished(TThread* sender);
    void ScanFailed(const QString& stageWord, const QString& message);
    void ScanAborted(TThread* sender);
    void EmptyGrid();
    void Collect(TThread* sender);
    void ReportUnreadable();
    void Start(TSharedThd* worker, void (TScanController::*endHandler)(TThread*));

    void ScanProgress(int32_t count, bool newPhase);
    void ScanStatus(const std::string& text);
    void MergeProgress(int32_t count, bool newPhase);
    void MergeStatus(const std::string& text);
    void CompareProgress(int32_t count, bool newPhase);
    void VersionProgress(int32_t count, bool newPhase);

    void LivePanel(int panel, const QString& text);
    void LivePosition(int position);
    void ArmLive();
    void FlushLive();

    struct TLive {
        std::array<QString, 3> Panel;
        std::array<bool, 3> HasPanel{};
        int Position = 0;
        bool HasPosition = false;
    };
    qint64 liveMilliseconds_ = 50;
    TLive live_;
    QTimer liveTimer_;
    QElapsedTimer liveShown_;
    int scanStep_ = 0;
    TUnreadableLog unreadable_;

    std::string WorkBase;
    const TOptionSnapshot& Snapshot;
    TDupesGridModel& Grid;
    TScanWidgets W;
    TSharedThd* Worker = nullptr;
};
