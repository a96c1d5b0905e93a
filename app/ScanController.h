#pragma once
// The window's side of a scan: starts a TScanRun and paints what it reports.
// Progress goes to the view's progress bar and status panels at most every
// so often; a failed or aborted scan is reported and its work files removed.
// What the stages could not read is handed to the window when the scan starts
// (empty) and when it ends, however it ends.
#include "app/DupesGridModel.h"
#include "app/ScanView.h"
#include "engine/ScanRun.h"
#include "engine/UnreadableLog.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TVersionGrid;

// The options as the window holds them; ScanParamsFor turns them into a
// scan's parameters.
struct TOptionSnapshot {
    TScanCriteria Criteria;
    std::string ContentCacheFolder;  // empty: no cache
    std::vector<std::string> StartFolders;
    QString CriteriaText = QStringLiteral("size, name");
    bool ExclusionsEnabled = true;
    std::vector<std::string> ExcludedFolders;
    std::vector<std::string> ExcludedNames;
    std::vector<std::string> ExcludedExts;
};

// The scan's parameters as the options give them; the one place where the
// exclusions switch is applied.
TScanParams ScanParamsFor(const TOptionSnapshot& snapshot, const std::string& workBase);

class TScanController : private IScanListener {
public:
    TScanController(std::string workBase, const TOptionSnapshot& snapshot, TDupesGridModel& grid, IScanView& view);
    ~TScanController();

    void btnScanClick();
    void btnAbortClick();
    void CleanWorkFiles();
    bool Running() const { return run_ && run_->Running(); }
    // How often progress figures reach the window at most (every report at 0).
    void SetProgressInterval(int milliseconds) { liveMilliseconds_ = milliseconds; }
    // Figures held back by that interval, still to be shown.
    bool ProgressPending() const { return liveTimer_.isActive(); }
    // Stops a running worker and waits for its end, without reporting an
    // abort; for closing the window while a scan runs.
    void StopAndWait();
    // What the last scan could not read, so far or in all.
    const TUnreadableLog& Unreadable() const { return run_ ? run_->Unreadable() : noRunLog_; }

    int32_t FileCount = 0;
    int32_t RunCount = 0;
    int32_t PassCount = 0;

    // The version stage's grid access and reader are supplied by the program;
    // without them the version stage is not offered.
    TScanRun::TVersionStageFactory MakeVersionWorker;

private:
    // The run's reports, painted.
    void OnStageStarted(TScanStage stage, const TScanFigures& figures) override;
    void OnStageDone(TScanStage stage, const TScanFigures& figures) override;
    void OnProgress(TScanStage stage, int32_t count, bool newPhase) override;
    void OnStatus(TScanStage stage, const std::string& text) override;
    void OnRowFound(const TFoundRow& row) override;
    void OnEnded(TScanOutcome outcome, const std::string& stageWord, const std::string& message,
                 const TUnreadableLog& unreadable) override;

    void ScanFinished();
    void ScanFailed(const QString& stageWord, const QString& message);
    void ScanAborted();
    void EmptyGrid();
    void ReportUnreadable();

    void LivePanel(TStatusPanel panel, const QString& text);
    void SetProgress(int maximum);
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
    int progressMaximum_ = 0;
    TUnreadableLog noRunLog_;

    std::string WorkBase;
    const TOptionSnapshot& Snapshot;
    TDupesGridModel& Grid;
    IScanView& View;
    // The current or last scan; kept after its end for its log, replaced by
    // the next scan.
    std::unique_ptr<TScanRun> run_;
};
