/*
 * Starts scan runs and turns their reports into grid rows and calls on the view. The stage
 * callbacks set the bar's range and the panels directly, while the frequent figures wait in live_
 * until FlushLive paints them. Stage changes and endings flush first, so that an old figure cannot
 * be painted over newer text. The file count from the walk becomes the bar's range for the later
 * sorting and grouping. OnEnded leads to one of three endings, each of which sets the commands and
 * the summary and reports what could not be read.
 */
#include "app/ScanController.h"

#include "engine/WorkFiles.h"

#include <QCoreApplication>

TScanController::TScanController(std::string workBase, const TOptionSnapshot& snapshot, TDupesGridModel& grid,
                                 IScanView& view)
    : WorkBase(std::move(workBase)), Snapshot(snapshot), Grid(grid), View(view)
{
    liveTimer_.setSingleShot(true);
    QObject::connect(&liveTimer_, &QTimer::timeout, [this] { FlushLive(); });
}

// The run reports to this object, so its worker must have ended before the members go.
TScanController::~TScanController() { StopAndWait(); }

TScanParams ScanParamsFor(const TOptionSnapshot& snapshot, const std::string& workBase)
{
    TScanParams params;
    params.WorkBase = workBase;
    params.StartFolders = snapshot.StartFolders;
    params.Criteria = snapshot.Criteria;
    params.ContentCacheFolder = snapshot.ContentCacheFolder;
    // With the switch off the lists are simply not passed on; the snapshot keeps them for when it
    // is turned on again.
    if (snapshot.ExclusionsEnabled) {
        params.ExcludedFolders = snapshot.ExcludedFolders;
        params.ExcludedNames = snapshot.ExcludedNames;
        params.ExcludedExts = snapshot.ExcludedExts;
    }
    return params;
}

void TScanController::EmptyGrid()
{
    Grid.Clear();
    View.ScrollResultsHome();
}

void TScanController::ReportUnreadable() { View.ShowUnreadable(Unreadable()); }

void TScanController::btnScanClick()
{
    scanStep_ = 0;
    // The options cannot change while a scan runs, so they are read once here.
    IScanListener& listener = *this;
    run_ = std::make_unique<TScanRun>(ScanParamsFor(Snapshot, WorkBase), listener, MakeVersionWorker);
    // Comes after the new run is made, because Unreadable() reads the log of whatever run_ holds;
    // earlier it would show the last scan's.
    ReportUnreadable();
    View.SetSummary(QStringLiteral("Seeking files with same %1.").arg(Snapshot.CriteriaText));
    View.SetCommandStates(TCommandStates::Scanning());
    EmptyGrid();
    View.SetDefaultStatus(QStringLiteral("Some options are disabled until scan is complete"));
    FileCount = 0;
    // Started last, so that no report can meet the old grid, commands or file count.
    run_->Start();
}

void TScanController::OnStageStarted(TScanStage stage, const TScanFigures& figures)
{
    FlushLive();
    switch (stage) {
    case TScanStage::Walking:
        // The total is not known during the walk, so the range is the length of the cycle that
        // OnProgress runs through.
        SetProgress(128);
        View.SetStatusPanel(TStatusPanel::Stage, QStringLiteral("Scanning"));
        break;
    case TScanStage::Merging:
        View.SetStatusPanel(TStatusPanel::Stage, QString());
        View.SetStatusPanel(TStatusPanel::Status, QString());
        SetProgress(FileCount);
        RunCount = figures.RunCount;
        PassCount = figures.PassCount;
        break;
    case TScanStage::Grouping:
        View.SetStatusPanel(TStatusPanel::Count, QString());
        View.SetStatusPanel(TStatusPanel::Stage, QStringLiteral("Comparing"));
        View.SetStatusPanel(TStatusPanel::Status, QString());
        break;
    case TScanStage::Versions:
        // The version stage reads the grid, so every row found must be in it.
        Grid.FlushPendingRows();
        // The row count includes the heading row and a trailing empty one: 3 files found make 5
        // rows.
        SetProgress(Grid.RowCount() - 2);
        View.SetStatusPanel(TStatusPanel::Stage, QStringLiteral("Versions"));
        break;
    }
}

void TScanController::OnStageDone(TScanStage stage, const TScanFigures& figures)
{
    FlushLive();
    switch (stage) {
    case TScanStage::Walking:
        // The final figure replaces the last progress count, which may lag behind it.
        FileCount = figures.FileCount;
        break;
    case TScanStage::Merging:
        View.SetProgressPosition(0);
        break;
    case TScanStage::Grouping:
        View.SetStatusPanel(TStatusPanel::Count, QString());
        View.SetStatusPanel(TStatusPanel::Stage, QStringLiteral("Done"));
        View.SetStatusPanel(TStatusPanel::Status, QString());
        SetProgress(FileCount);
        break;
    case TScanStage::Versions:
        break;
    }
}

void TScanController::OnProgress(TScanStage stage, int32_t count, bool newPhase)
{
    switch (stage) {
    case TScanStage::Walking:
        // The bar cycles through 128 steps, one step per 32 files; counts
        // may arrive coalesced, so the step follows from the count.
        scanStep_ = (count / 32) % 128;
        // A count of 5000 gives 156, then step 28; the bar starts over every 4096 files.
        LivePosition(scanStep_);
        FileCount = count;
        break;
    case TScanStage::Merging:
        // With newPhase set, count is the number of the sort pass; otherwise it is the position
        // within the pass. The flush keeps the old pass's position from landing after the reset.
        if (newPhase) {
            FlushLive();
            SetProgress(FileCount);
            View.SetStatusPanel(TStatusPanel::Stage, QStringLiteral("Sort #%1 of %2").arg(count).arg(PassCount));
        } else {
            LivePosition(count);
        }
        break;
    case TScanStage::Grouping:
        LivePosition(count);
        LivePanel(TStatusPanel::Count, QStringLiteral("%1 of %2").arg(count).arg(FileCount));
        break;
    case TScanStage::Versions:
        // The count falls towards 0 in this stage, so it is turned round: with a maximum of 10, a
        // count of 3 puts the bar at 7.
        LivePosition(progressMaximum_ - count);
        break;
    }
}

void TScanController::OnStatus(TScanStage stage, const std::string& text)
{
    LivePanel(TStatusPanel::Status, QString::fromUtf8(text.data(), qsizetype(text.size())));
    if (stage != TScanStage::Merging)
        LivePanel(TStatusPanel::Count, QString::number(FileCount));
}

void TScanController::OnRowFound(const TFoundRow& row) { Grid.AddDuplicateRow(row); }

// The word and the message matter only for a failure. The log argument is left unnamed because
// ReportUnreadable takes the log from run_.
void TScanController::OnEnded(TScanOutcome outcome, const std::string& stageWord, const std::string& message,
                              const TUnreadableLog&)
{
    switch (outcome) {
    case TScanOutcome::Finished:
        return ScanFinished();
    case TScanOutcome::Failed:
        return ScanFailed(QString::fromStdString(stageWord), QString::fromStdString(message));
    case TScanOutcome::Aborted:
        return ScanAborted();
    }
}

void TScanController::ScanFinished()
{
    FlushLive();
    View.SetProgressPosition(0);
    View.SetStatusPanel(TStatusPanel::Stage, QStringLiteral("Done"));
    View.SetCommandStates(TCommandStates::Finished());
    // Must be worked out before the trailing empty row is removed, or it would be one short. The
    // same offset gives the last found row, whose group number serves as the number of sets.
    int results = Grid.RowCount() - 2;
    View.SetSummary(QStringLiteral("Found %1 duplicates in %2 sets based on %3.")
                        .arg(results)
                        .arg(Grid.GroupOf(Grid.RowCount() - 2))
                        .arg(Snapshot.CriteriaText));
    View.SetDefaultStatus(QStringLiteral("Check unwanted duplicates, then delete them"));
    if (Grid.RowCount() > 2)
        Grid.RemoveTrailingEmptyRow();
    else
        Grid.FlushPendingRows();
    ReportUnreadable();
}

void TScanController::ScanFailed(const QString& stageWord, const QString& message)
{
    // Flushing also stops the timer, which could otherwise fire while the message box is open.
    FlushLive();
    View.ShowMessageBox(QStringLiteral("Error during %1: %2").arg(stageWord, message));
    CleanWorkFiles();
    View.SetProgressPosition(0);
    View.SetStatusPanel(TStatusPanel::Count, QString());
    View.SetStatusPanel(TStatusPanel::Stage, QStringLiteral("Error"));
    View.SetStatusPanel(TStatusPanel::Status, QString());
    View.SetSummary(QStringLiteral("Will seek files with same %1.").arg(Snapshot.CriteriaText));
    EmptyGrid();
    View.SetCommandStates(TCommandStates::Idle());
    // The Setup commands are back, so the scan's own hint no longer holds.
    View.SetDefaultStatus(QStringLiteral("Set options, then start scan"));
    ReportUnreadable();
}

// Reached when a run reports its abort, and straight from btnAbortClick when none is running.
void TScanController::ScanAborted()
{
    FlushLive();
    CleanWorkFiles();
    View.SetProgressPosition(0);
    View.SetStatusPanel(TStatusPanel::Count, QString());
    View.SetStatusPanel(TStatusPanel::Stage, QStringLiteral("Aborted"));
    View.SetStatusPanel(TStatusPanel::Status, QString());
    View.SetSummary(QStringLiteral("Will seek files with same %1.").arg(Snapshot.CriteriaText));
    EmptyGrid();
    View.SetCommandStates(TCommandStates::Idle());
    // The Setup commands are back, so the scan's own hint no longer holds.
    View.SetDefaultStatus(QStringLiteral("Set options, then start scan"));
    ReportUnreadable();
}

void TScanController::btnAbortClick()
{
    // A running scan is only asked to stop; the window is reset once its end arrives through
    // OnEnded.
    if (Running())
        run_->Abort();
    else
        ScanAborted();
}

// Progress arrives every 32 files or records, far more often than anyone can
// read it; the window shows the latest figures at most every 50 ms, which
// keeps a scan from spending its time repainting.
void TScanController::LivePanel(TStatusPanel panel, const QString& text)
{
    // A newer text replaces one still waiting, so only the latest is painted.
    live_.Panel[size_t(panel)] = text;
    live_.HasPanel[size_t(panel)] = true;
    ArmLive();
}

void TScanController::LivePosition(int position)
{
    live_.Position = position;
    live_.HasPosition = true;
    ArmLive();
}

void TScanController::ArmLive()
{
    // The first report is shown at once. After that, one arriving 20 ms after the last flush waits
    // the remaining 30 of 50 ms. A timer already running is left alone, so a steady stream of
    // reports cannot keep putting the flush off.
    if (!liveShown_.isValid() || liveShown_.elapsed() >= liveMilliseconds_)
        FlushLive();
    else if (!liveTimer_.isActive())
        liveTimer_.start(int(liveMilliseconds_ - liveShown_.elapsed()));
}

void TScanController::FlushLive()
{
    liveTimer_.stop();
    for (TStatusPanel p : {TStatusPanel::Count, TStatusPanel::Stage, TStatusPanel::Status})
        if (live_.HasPanel[size_t(p)])
            View.SetStatusPanel(p, live_.Panel[size_t(p)]);
    if (live_.HasPosition)
        View.SetProgressPosition(live_.Position);
    // Clears the flags, so that the next flush does not repeat these figures over text set
    // directly since.
    live_ = TLive();
    liveShown_.start();
}

void TScanController::SetProgress(int maximum)
{
    // Kept because the view offers no way to read it back, and the version stage counts from it.
    progressMaximum_ = maximum;
    View.SetProgressMaximum(maximum);
    View.SetProgressPosition(0);
}

void TScanController::CleanWorkFiles()
{
    // The leading :: reaches the free function, which the method of the same name hides. Each path
    // it returns gets a message box.
    for (const auto& path : ::CleanWorkFiles(WorkBase))
        View.ShowMessageBox(QStringLiteral("Failed to delete ") +
                            QString::fromUtf8(path.data(), qsizetype(path.size())));
}

void TScanController::StopAndWait()
{
    // There is no run before the first scan.
    if (run_)
        run_->StopAndWait();
}
