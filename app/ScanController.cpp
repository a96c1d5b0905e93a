#include "ScanController.h"

#include "WorkFiles.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScrollBar>
#include <QTableView>

TScanController::TScanController(std::string workBase, const TOptionSnapshot& snapshot, TDupesGridModel& grid,
                                 TScanWidgets widgets)
    : WorkBase(std::move(workBase)), Snapshot(snapshot), Grid(grid), W(std::move(widgets))
{
    liveTimer_.setSingleShot(true);
    QObject::connect(&liveTimer_, &QTimer::timeout, [this] { FlushLive(); });
}

TScanController::~TScanController() { StopAndWait(); }

TScanParams ScanParamsFor(const TOptionSnapshot& snapshot, const std::string& workBase)
{
    TScanParams params;
    params.WorkBase = workBase;
    params.StartFolders = snapshot.StartFolders;
    params.SameName = snapshot.SameName;
    params.SameSize = snapshot.SameSize;
    params.SameDate = snapshot.SameDate;
    params.SameContents = snapshot.SameContents;
    params.ShowVersion = snapshot.ShowVersion;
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
    if (W.sgDupes)
        W.sgDupes->horizontalScrollBar()->setValue(0);
}

void TScanController::ReportUnreadable()
{
    if (W.ShowUnreadable)
        W.ShowUnreadable(Unreadable());
}

void TScanController::btnScanClick()
{
    scanStep_ = 0;
    // The options cannot change while a scan runs, so they are read once here.
    IScanListener& listener = *this;
    run_ = std::make_unique<TScanRun>(ScanParamsFor(Snapshot, WorkBase), listener, MakeVersionWorker);
    ReportUnreadable();
    W.pnlSrch->setText(QStringLiteral("Seeking files with same %1.").arg(Snapshot.CriteriaText));
    W.EnableCommands(-1, -1, 1, -1);
    EmptyGrid();
    W.SetDefaultStatus(QStringLiteral("Some options are disabled until scan is complete"));
    FileCount = 0;
    run_->Start();
}

void TScanController::OnStageStarted(TScanStage stage, const TScanFigures& figures)
{
    FlushLive();
    switch (stage) {
    case TScanStage::Walking:
        W.pbmain->setMaximum(128);
        W.pbmain->setValue(0);
        W.SetPanelText(1, QStringLiteral("Scanning"));
        break;
    case TScanStage::Merging:
        W.SetPanelText(1, QString());
        W.SetPanelText(2, QString());
        W.pbmain->setMaximum(FileCount);
        W.pbmain->setValue(0);
        RunCount = figures.RunCount;
        PassCount = figures.PassCount;
        break;
    case TScanStage::Grouping:
        W.SetPanelText(0, QString());
        W.SetPanelText(1, QStringLiteral("Comparing"));
        W.SetPanelText(2, QString());
        break;
    case TScanStage::Versions:
        // The version stage reads the grid, so every row found must be in it.
        Grid.FlushPendingRows();
        W.pbmain->setMaximum(Grid.RowCount() - 2);
        W.pbmain->setValue(0);
        W.SetPanelText(1, QStringLiteral("Versions"));
        break;
    }
}

void TScanController::OnStageDone(TScanStage stage, const TScanFigures& figures)
{
    FlushLive();
    switch (stage) {
    case TScanStage::Walking:
        FileCount = figures.FileCount;
        break;
    case TScanStage::Merging:
        W.pbmain->setValue(0);
        break;
    case TScanStage::Grouping:
        W.SetPanelText(0, QString());
        W.SetPanelText(1, QStringLiteral("Done"));
        W.SetPanelText(2, QString());
        W.pbmain->setMaximum(FileCount);
        W.pbmain->setValue(0);
        break;
    case TScanStage::Versions:
        break;
    }
}

void TScanController::OnProgress(TScanStage stage, int32_t count, bool newPhase)
{
    switch (stage) {
    case TScanStage::Walking:
        // The bar cycles through 128 steps, one step per 32 files.
        scanStep_ = (scanStep_ + 1) % 128;
        LivePosition(scanStep_);
        FileCount = count;
        break;
    case TScanStage::Merging:
        if (newPhase) {
            FlushLive();
            W.pbmain->setMaximum(FileCount);
            W.pbmain->setValue(0);
            W.SetPanelText(1, QStringLiteral("Sort #%1 of %2").arg(count).arg(PassCount));
        } else {
            LivePosition(count);
        }
        break;
    case TScanStage::Grouping:
        LivePosition(count);
        LivePanel(0, QStringLiteral("%1 of %2").arg(count).arg(FileCount));
        break;
    case TScanStage::Versions:
        LivePosition(W.pbmain->maximum() - count);
        break;
    }
}

void TScanController::OnStatus(TScanStage stage, const std::string& text)
{
    LivePanel(2, QString::fromUtf8(text.data(), qsizetype(text.size())));
    if (stage != TScanStage::Merging)
        LivePanel(0, QString::number(FileCount));
}

void TScanController::OnRowFound(const TFoundRow& row)
{
    Grid.AddDuplicateRow(row.Name, row.Folder, row.SizeHex, row.DateHex, row.Group);
}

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
    W.pbmain->setValue(0);
    W.SetPanelText(1, QStringLiteral("Done"));
    W.EnableCommands(1, 1, -1, 1);
    int results = Grid.RowCount() - 2;
    W.pnlSrch->setText(QStringLiteral("Found %1 duplicates in %2 sets based on %3.")
                           .arg(results)
                           .arg(Grid.GroupOf(Grid.RowCount() - 2))
                           .arg(Snapshot.CriteriaText));
    W.SetDefaultStatus(QStringLiteral("Check unwanted duplicates, then delete them"));
    if (Grid.RowCount() > 2)
        Grid.RemoveTrailingEmptyRow();
    else
        Grid.FlushPendingRows();
    ReportUnreadable();
}

void TScanController::ScanFailed(const QString& stageWord, const QString& message)
{
    FlushLive();
    W.ShowMessage(QStringLiteral("Error during %1: %2").arg(stageWord, message));
    CleanWorkFiles();
    W.pbmain->setValue(0);
    W.SetPanelText(0, QString());
    W.SetPanelText(1, QStringLiteral("Error"));
    W.SetPanelText(2, QString());
    W.pnlSrch->setText(QStringLiteral("Will seek files with same %1.").arg(Snapshot.CriteriaText));
    EmptyGrid();
    W.EnableCommands(1, 1, -1, -1);
    // The Setup commands are back, so the scan's own hint no longer holds.
    W.SetDefaultStatus(QStringLiteral("Set options, then start scan"));
    ReportUnreadable();
}

void TScanController::ScanAborted()
{
    FlushLive();
    CleanWorkFiles();
    W.pbmain->setValue(0);
    W.SetPanelText(0, QString());
    W.SetPanelText(1, QStringLiteral("Aborted"));
    W.SetPanelText(2, QString());
    W.pnlSrch->setText(QStringLiteral("Will seek files with same %1.").arg(Snapshot.CriteriaText));
    EmptyGrid();
    W.EnableCommands(1, 1, -1, -1);
    // The Setup commands are back, so the scan's own hint no longer holds.
    W.SetDefaultStatus(QStringLiteral("Set options, then start scan"));
    ReportUnreadable();
}

void TScanController::btnAbortClick()
{
    if (Running())
        run_->Abort();
    else
        ScanAborted();
}

// Progress arrives every 32 files or records, far more often than anyone can
// read it; the window shows the latest figures at most every 50 ms, which
// keeps a scan from spending its time repainting.
void TScanController::LivePanel(int panel, const QString& text)
{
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
    if (!liveShown_.isValid() || liveShown_.elapsed() >= liveMilliseconds_)
        FlushLive();
    else if (!liveTimer_.isActive())
        liveTimer_.start(int(liveMilliseconds_ - liveShown_.elapsed()));
}

void TScanController::FlushLive()
{
    liveTimer_.stop();
    for (int p = 0; p < 3; ++p)
        if (live_.HasPanel[size_t(p)])
            W.SetPanelText(p, live_.Panel[size_t(p)]);
    if (live_.HasPosition)
        W.pbmain->setValue(live_.Position);
    live_ = TLive();
    liveShown_.start();
}

void TScanController::CleanWorkFiles()
{
    for (const auto& path : ::CleanWorkFiles(WorkBase))
        W.ShowMessage(QStringLiteral("Failed to delete ") + QString::fromUtf8(path.data(), qsizetype(path.size())));
}

void TScanController::StopAndWait()
{
    if (run_)
        run_->StopAndWait();
}
