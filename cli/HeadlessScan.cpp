#include "HeadlessScan.h"

#include "DupThds.h"

THeadlessScan::THeadlessScan(std::string workBase, TScanSettings settings)
    : workBase_(std::move(workBase)), settings_(std::move(settings))
{
}

THeadlessScan::TOutcome THeadlessScan::Run(const std::atomic<bool>& stop)
{
    TLoopDispatcher loop;
    SetMainThreadDispatcher(&loop);
    running_ = true;
    StartScanStage();
    bool abortSent = false;
    loop.RunUntil([&] {
        if (stop.load() && running_ && !abortSent) {
            abortSent = true;
            Abort();
        }
        return !running_;
    });
    // The last worker frees itself right after its end call; wait for it
    // before its dispatcher goes away.
    TThread::WaitForNoLiveThreads();
    SetMainThreadDispatcher(nullptr);
    return outcome_;
}

void THeadlessScan::StartScanStage()
{
    auto progress = [this](int32_t count, bool) {
        fileCount_ = count;
        if (OnProgressLine)
            OnProgressLine(TStage::Scanning, count, 0, 0, folder_);
    };
    auto status = [this](const std::string& folder) {
        folder_ = folder;
        if (OnProgressLine)
            OnProgressLine(TStage::Scanning, fileCount_, 0, 0, folder_);
    };
    worker_ = new TScanFilThd(workBase_, progress, status, settings_.StartFolders, settings_.SameName,
                              settings_.SameSize, settings_.SameDate, &settings_.ExcludedFolders,
                              &settings_.ExcludedNames, &settings_.ExcludedExts);
    worker_->OnTerminate = [this](TThread* t) { ScanDone(static_cast<TSharedThd*>(t)); };
    worker_->Resume();
}

void THeadlessScan::ScanDone(TSharedThd* sender)
{
    Collect(sender);
    if (sender->GetErrorCode() < 0)
        return Fail("scannng", sender->GetErrorMessage());
    fileCount_ = sender->GetProgressCount();
    if (fileCount_ == 0)
        return Finish(TOutcome::Finished);
    StartMergeStage();
}

void THeadlessScan::StartMergeStage()
{
    runCount_ = RunCountFor(fileCount_);
    passCount_ = PassCountFor(runCount_);
    auto progress = [this](int32_t count, bool newPhase) {
        if (newPhase) {
            pass_ = count;
            count = 0;
        }
        if (OnProgressLine)
            OnProgressLine(TStage::Sorting, count, fileCount_, pass_, std::string());
    };
    worker_ = new TMergeThd(workBase_, progress, nullptr, runCount_);
    worker_->OnTerminate = [this](TThread* t) { MergeDone(static_cast<TSharedThd*>(t)); };
    worker_->Resume();
}

void THeadlessScan::MergeDone(TSharedThd* sender)
{
    Collect(sender);
    if (sender->GetErrorCode() < 0)
        return Fail("sorting", sender->GetErrorMessage());
    StartCompareStage();
}

void THeadlessScan::StartCompareStage()
{
    auto progress = [this](int32_t count, bool) {
        if (OnProgressLine)
            OnProgressLine(TStage::Comparing, count, fileCount_, 0, std::string());
    };
    auto duplicate = [this](const std::string& name, const std::string& folder, const std::string& sizeHex,
                            const std::string& dateHex, int32_t group) {
        ++duplicates_;
        lastGroup_ = group;
        if (OnDuplicate)
            OnDuplicate(name, folder, sizeHex, dateHex, group);
    };
    worker_ = new TDupesThd(workBase_, progress, nullptr, settings_.SameName, settings_.SameSize,
                            settings_.SameDate, settings_.SameContents, duplicate);
    worker_->OnTerminate = [this](TThread* t) { CompareDone(static_cast<TSharedThd*>(t)); };
    worker_->Resume();
}

void THeadlessScan::CompareDone(TSharedThd* sender)
{
    Collect(sender);
    if (sender->GetErrorCode() < 0)
        return Fail("comparing", sender->GetErrorMessage());
    Finish(TOutcome::Finished);
}

void THeadlessScan::Fail(const char* stageWord, const std::string& message)
{
    failedStage_ = stageWord;
    failureMessage_ = message;
    Finish(TOutcome::Failed);
}

void THeadlessScan::Finish(TOutcome outcome)
{
    outcome_ = outcome;
    worker_ = nullptr;
    running_ = false;
}

void THeadlessScan::Abort()
{
    // The worker ends at its next poll; its end call then reports the abort
    // in place of the stage's own end handler, so no further stage starts.
    if (!worker_)
        return Finish(TOutcome::Aborted);
    worker_->OnTerminate = [this](TThread* t) {
        Collect(t);
        Finish(TOutcome::Aborted);
    };
    worker_->Terminate();
}

void THeadlessScan::Collect(TThread* ended)
{
    // Called from the stage's end handler: the worker has stopped adding.
    unreadable_.Merge(static_cast<TSharedThd*>(ended)->GetUnreadable());
}
