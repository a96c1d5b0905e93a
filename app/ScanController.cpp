#include "ScanController.h"

#include "DupThds.h"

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

void TScanController::Start(TSharedThd* worker, void (TScanController::*endHandler)(TThread*))
{
    Worker = worker;
    Worker->OnTerminate = [this, endHandler](TThread* sender) { (this->*endHandler)(sender); };
    Worker->Resume();
}

void TScanController::EmptyGrid()
{
    Grid.Clear();
    if (W.sgDupes)
        W.sgDupes->horizontalScrollBar()->setValue(0);
}

void TScanController::Collect(TThread* sender)
{
    // The end handler runs while its worker still exists and waits, so its
    // log is complete and safe to read here.
    if (sender)
        unreadable_.Merge(static_cast<TSharedThd*>(sender)->GetUnreadable());
}

void TScanController::ReportUnreadable()
{
    if (W.ShowUnreadable)
        W.ShowUnreadable(unreadable_);
}

void TScanController::btnScanClick()
{
    scanStep_ = 0;
    unreadable_.Clear();
    ReportUnreadable();
    W.pnlSrch->setText(QStringLiteral("Seeking files with same %1.").arg(Snapshot.CriteriaText));
    W.EnableCommands(-1, -1, 1, -1);
    EmptyGrid();
    W.SetDefaultStatus(QStringLiteral("Some options are disabled until scan is complete"));
    FileCount = 0;
    StartScanStage();
}

void TScanController::StartScanStage()
{
    FlushLive();
    W.pbmain->setMaximum(128);
    W.pbmain->setValue(0);
    W.SetPanelText(1, QStringLiteral("Scanning"));
    bool ex = Snapshot.ExclusionsEnabled;
    Start(new TScanFilThd(
              WorkBase, [this](int32_t c, bool n) { ScanProgress(c, n); },
              [this](const std::string& t) { ScanStatus(t); }, Snapshot.StartFolders, Snapshot.SameName,
              Snapshot.SameSize, Snapshot.SameDate, ex ? &Snapshot.ExcludedFolders : nullptr,
              ex ? &Snapshot.ExcludedNames : nullptr, ex ? &Snapshot.ExcludedExts : nullptr),
          &TScanController::ScanDone);
}

void TScanController::ScanProgress(int32_t count, bool)
{
    // The bar cycles through 128 steps, one step per 32 files.
    scanStep_ = (scanStep_ + 1) % 128;
    LivePosition(scanStep_);
    FileCount = count;
}

void TScanController::ScanStatus(const std::string& text)
{
    LivePanel(2, QString::fromUtf8(text.data(), qsizetype(text.size())));
    LivePanel(0, QString::number(FileCount));
}

void TScanController::ScanDone(TThread* sender)
{
    FlushLive();
    Collect(sender);
    auto* worker = static_cast<TSharedThd*>(sender);
    if (worker->GetErrorCode() < 0)
        return ScanFailed(QStringLiteral("scannng"), QString::fromStdString(worker->GetErrorMessage()));
    FileCount = worker->GetProgressCount();
    if (FileCount == 0)
        return ScanFinished(nullptr);
    StartMergeStage();
}

void TScanController::StartMergeStage()
{
    FlushLive();
    W.SetPanelText(1, QString());
    W.SetPanelText(2, QString());
    W.pbmain->setMaximum(FileCount);
    W.pbmain->setValue(0);
    RunCount = RunCountFor(FileCount);
    PassCount = PassCountFor(RunCount);
    Start(new TMergeThd(
              WorkBase, [this](int32_t c, bool n) { MergeProgress(c, n); },
              [this](const std::string& t) { MergeStatus(t); }, RunCount),
          &TScanController::MergeDone);
}

void TScanController::MergeProgress(int32_t count, bool newPhase)
{
    if (newPhase) {
        FlushLive();
        W.pbmain->setMaximum(FileCount);
        W.pbmain->setValue(0);
        W.SetPanelText(1, QStringLiteral("Sort #%1 of %2").arg(count).arg(PassCount));
    } else {
        LivePosition(count);
    }
}

void TScanController::MergeStatus(const std::string& text)
{
    LivePanel(2, QString::fromUtf8(text.data(), qsizetype(text.size())));
}

void TScanController::MergeDone(TThread* sender)
{
    FlushLive();
    Collect(sender);
    auto* worker = static_cast<TSharedThd*>(sender);
    if (worker->GetErrorCode() < 0)
        return ScanFailed(QStringLiteral("sorting"), QString::fromStdString(worker->GetErrorMessage()));
    W.pbmain->setValue(0);
    StartCompareStage();
}

void TScanController::StartCompareStage()
{
    FlushLive();
    W.SetPanelText(0, QString());
    W.SetPanelText(1, QStringLiteral("Comparing"));
    W.SetPanelText(2, QString());
    TDupesGridModel* grid = &Grid;
    Start(new TDupesThd(
              WorkBase, [this](int32_t c, bool n) { CompareProgress(c, n); },
              [this](const std::string& t) { ScanStatus(t); }, Snapshot.SameName, Snapshot.SameSize,
              Snapshot.SameDate, Snapshot.SameContents,
              [grid](const std::string& name, const std::string& folder, const std::string& size,
                     const std::string& date, int32_t group) { grid->AddDuplicateRow(name, folder, size, date, group); }),
          &TScanController::CompareDone);
}

void TScanController::CompareProgress(int32_t count, bool)
{
    LivePosition(count);
    LivePanel(0, QStringLiteral("%1 of %2").arg(count).arg(FileCount));
}

void TScanController::CompareDone(TThread* sender)
{
    FlushLive();
    Collect(sender);
    auto* worker = static_cast<TSharedThd*>(sender);
    if (worker->GetErrorCode() < 0)
        return ScanFailed(QStringLiteral("comparing"), QString::fromStdString(worker->GetErrorMessage()));
    W.SetPanelText(0, QString());
    W.SetPanelText(1, QStringLiteral("Done"));
    W.SetPanelText(2, QString());
    W.pbmain->setMaximum(FileCount);
    W.pbmain->setValue(0);
    if (Snapshot.ShowVersion && MakeVersionWorker)
        StartVersionStage();
    else
        ScanFinished(nullptr);
}

void TScanController::StartVersionStage()
{
    FlushLive();
    Grid.FlushPendingRows();
    W.pbmain->setMaximum(Grid.RowCount() - 2);
    W.pbmain->setValue(0);
    W.SetPanelText(1, QStringLiteral("Versions"));
    Start(MakeVersionWorker(WorkBase, [this](int32_t c, bool n) { VersionProgress(c, n); }),
          &TScanController::ScanFinished);
}

void TScanController::VersionProgress(int32_t count, bool)
{
    LivePosition(W.pbmain->maximum() - count);
}

void TScanController::ScanFinished(TThread* sender)
{
    FlushLive();
    Collect(sender);
    if (sender) {
        auto* worker = static_cast<TSharedThd*>(sender);
        if (worker->GetErrorCode() < 0)
            return ScanFailed(QStringLiteral("version-checking"), QString::fromStdString(worker->GetErrorMessage()));
    }
    W.pbmain->setValue(0);
    W.SetPanelText(1, QStringLiteral("Done"));
    W.EnableCommands(1, 1, -1, 1);
    int results = Grid.RowCount() - 2;
    W.pnlSrch->setText(QStringLiteral("Found %1 duplicates in %2 sets based on %3.")
                           .arg(results)
                           .arg(Grid.GroupOf(Grid.RowCount() - 2))
                           .arg(Snapshot.CriteriaText));
    W.SetDefaultStatus(QStringLiteral("Check unwanted duplicates, then delete them"));
    Worker = nullptr;
    if (Grid.RowCount() > 2)
        Grid.RemoveTrailingEmptyRow();
    else
        Grid.FlushPendingRows();
    ReportUnreadable();
}

void TScanController::ScanFailed(const QString& stageWord, const QString& message)
{
    FlushLive();
    Worker = nullptr;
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

void TScanController::ScanAborted(TThread* sender)
{
    FlushLive();
    Collect(sender);
    Worker = nullptr;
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
    if (!Worker)
        return ScanAborted(nullptr);
    // The worker stops at its next poll; its end call then reports the abort
    // instead of starting the next stage, even if the work had already ended.
    Worker->OnTerminate = [this](TThread* sender) { ScanAborted(sender); };
    Worker->Terminate();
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
    if (!Worker)
        return;
    // The end call is served here rather than through the event loop: the
    // close may itself run inside the delivery of posted events, where the
    // dispatcher's own wake-up event is held back until it returns.
    std::atomic<bool> ended{false};
    Worker->OnTerminate = [&](TThread*) { ended.store(true); };
    Worker->Terminate();
    ServeMainThreadUntil([&] { return ended.load(); });
    Worker = nullptr;
    TThread::WaitForNoLiveThreads();
}
