#include "engine/ScanRun.h"

#include "engine/ContentCache.h"
#include "engine/DupesThd.h"
#include "engine/MergeThd.h"
#include "engine/ScanFilThd.h"
#include "engine/ScanPlan.h"

#include <atomic>

#ifdef __GLIBC__
#include <malloc.h>
#endif

TScanRun::TScanRun(TScanParams params, IScanListener& listener, TVersionStageFactory versionStage)
    : params_(std::move(params)), listener_(listener), versionStage_(std::move(versionStage))
{
}

TScanRun::~TScanRun() { StopAndWait(); }

namespace {

// A scan makes and frees its records in large runs: each run of the walk,
// each key group. The allocator would give the freed top of a heap back to
// the system at once and fault the same pages in again for the next run,
// which on a tree of long paths costs a sixth of the scan; a few megabytes
// are kept for reuse instead. Blocks large enough to be mapped on their own
// are still given back when freed.
void KeepFreedHeapForReuse()
{
#ifdef __GLIBC__
    static const bool done = [] {
        return ::mallopt(M_TRIM_THRESHOLD, 16 << 20) == 1 && ::mallopt(M_TOP_PAD, 1 << 20) == 1;
    }();
    (void)done;
#endif
}

}  // namespace

void TScanRun::Start()
{
    KeepFreedHeapForReuse();
    StartWalk();
}

void TScanRun::Launch(TSharedThd* worker, void (TScanRun::*endHandler)(TSharedThd*))
{
    worker_ = worker;
    worker_->OnTerminate = [this, endHandler](TThread* sender) {
        (this->*endHandler)(static_cast<TSharedThd*>(sender));
    };
    worker_->Resume();
}

TProgressEvent TScanRun::ProgressTo(TScanStage stage)
{
    return [this, stage](int32_t count, bool newPhase) { listener_.OnProgress(stage, count, newPhase); };
}

TStatusEvent TScanRun::StatusTo(TScanStage stage)
{
    return [this, stage](const std::string& text) { listener_.OnStatus(stage, text); };
}

bool TScanRun::CheckFailed(TSharedThd* worker, const char* stageWord)
{
    // The end call runs while its worker still exists and waits, so its log
    // is complete and safe to read here.
    unreadable_.Merge(worker->GetUnreadable());
    if (worker->GetErrorCode() >= 0)
        return false;
    End(TScanOutcome::Failed, stageWord, worker->GetErrorMessage());
    return true;
}

void TScanRun::End(TScanOutcome outcome, const std::string& stageWord, const std::string& message)
{
    worker_ = nullptr;
    params_.ContentCache.reset();  // its memory goes with the scan
    listener_.OnEnded(outcome, stageWord, message, unreadable_);
}

void TScanRun::StartWalk()
{
    figures_ = TScanFigures();
    params_.WalkStarted = TContentCache::NowSeconds();
    // The cache file (up to a few hundred megabytes) is read while the walk
    // runs, not after it.
    params_.ContentCache.reset();
    if (params_.Criteria.SameContents && !params_.ContentCacheFolder.empty()) {
        params_.ContentCache = std::make_shared<TContentCache>(params_.ContentCacheFolder);
        params_.ContentCache->LoadInBackground();
    }
    listener_.OnStageStarted(TScanStage::Walking, figures_);
    Launch(new TScanFilThd(params_, ProgressTo(TScanStage::Walking), StatusTo(TScanStage::Walking)),
           &TScanRun::WalkEnded);
}

void TScanRun::WalkEnded(TSharedThd* worker)
{
    if (CheckFailed(worker, "scannng"))
        return;
    figures_.FileCount = worker->GetProgressCount();
    listener_.OnStageDone(TScanStage::Walking, figures_);
    if (figures_.FileCount == 0)
        return End(TScanOutcome::Finished);
    StartMerge();
}

void TScanRun::StartMerge()
{
    figures_.RunCount = RunCountFor(figures_.FileCount);
    figures_.PassCount = PassCountFor(figures_.RunCount);
    listener_.OnStageStarted(TScanStage::Merging, figures_);
    Launch(new TMergeThd(params_, ProgressTo(TScanStage::Merging), StatusTo(TScanStage::Merging), figures_.RunCount),
           &TScanRun::MergeEnded);
}

void TScanRun::MergeEnded(TSharedThd* worker)
{
    if (CheckFailed(worker, "sorting"))
        return;
    listener_.OnStageDone(TScanStage::Merging, figures_);
    StartGrouping();
}

void TScanRun::StartGrouping()
{
    listener_.OnStageStarted(TScanStage::Grouping, figures_);
    auto row = [this](const TFoundRow& found) { listener_.OnRowFound(found); };
    Launch(new TDupesThd(params_, ProgressTo(TScanStage::Grouping), StatusTo(TScanStage::Grouping), row),
           &TScanRun::GroupingEnded);
}

void TScanRun::GroupingEnded(TSharedThd* worker)
{
    if (CheckFailed(worker, "comparing"))
        return;
    listener_.OnStageDone(TScanStage::Grouping, figures_);
    params_.ContentCache.reset();
    if (params_.Criteria.ShowVersion && versionStage_)
        StartVersions();
    else
        End(TScanOutcome::Finished);
}

void TScanRun::StartVersions()
{
    listener_.OnStageStarted(TScanStage::Versions, figures_);
    Launch(versionStage_(params_.WorkBase, ProgressTo(TScanStage::Versions)), &TScanRun::VersionsEnded);
}

void TScanRun::VersionsEnded(TSharedThd* worker)
{
    if (CheckFailed(worker, "version-checking"))
        return;
    listener_.OnStageDone(TScanStage::Versions, figures_);
    End(TScanOutcome::Finished);
}

void TScanRun::Abort()
{
    if (!worker_)
        return End(TScanOutcome::Aborted);
    // The worker stops at its next poll; its end call then reports the abort
    // instead of starting the next stage, even if the work had already ended.
    worker_->OnTerminate = [this](TThread* sender) {
        unreadable_.Merge(static_cast<TSharedThd*>(sender)->GetUnreadable());
        End(TScanOutcome::Aborted);
    };
    worker_->Terminate();
}

void TScanRun::StopAndWait()
{
    if (!worker_)
        return;
    // The end call is served here rather than through the event loop: the
    // stop may itself run inside the delivery of posted events, where the
    // dispatcher's own wake-up event is held back until it returns.
    std::atomic<bool> ended{false};
    worker_->OnTerminate = [&](TThread*) { ended.store(true); };
    worker_->Terminate();
    ServeMainThreadUntil([&] { return ended.load(); });
    worker_ = nullptr;
    TThread::WaitForNoLiveThreads();
}
