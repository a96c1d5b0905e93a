/*
 * Drives one scan to its end on the calling thread and turns the run's listener calls into two
 * optional callbacks plus totals to read afterwards. Run pumps a dispatcher loop; the handlers
 * called from it keep the counts, and OnEnded clears running_, which lets the loop return. Totals
 * and the unreadable log are not reset by Run, so they describe one scan only if it is called
 * once.
 */
#include "cli/HeadlessScan.h"

THeadlessScan::THeadlessScan(std::string workBase, TScanSettings settings) : settings_(std::move(settings))
{
    settings_.WorkBase = std::move(workBase);
    settings_.Criteria.ShowVersion = false;
}

THeadlessScan::TOutcome THeadlessScan::Run(const std::atomic<bool>& stop)
{
    TLoopDispatcher loop;
    SetMainThreadDispatcher(&loop);
    {
        TScanRun run(settings_, *this);
        // Set before Start, so an early OnEnded cannot be overwritten and leave the loop waiting
        // for ever.
        running_ = true;
        run.Start();
        bool abortSent = false;
        loop.RunUntil([&] {
            // This condition is evaluated repeatedly, so abortSent limits it to one request. A
            // stop does not leave the loop by itself: OnEnded must still arrive.
            if (stop.load() && running_ && !abortSent) {
                abortSent = true;
                run.Abort();
            }
            return !running_;
        });
    }
    // The last worker frees itself right after its end call; wait for it
    // before its dispatcher goes away.
    TThread::WaitForNoLiveThreads();
    SetMainThreadDispatcher(nullptr);
    return outcome_;
}

void THeadlessScan::OnStageStarted(TScanStage stage, const TScanFigures& figures)
{
    if (stage == TScanStage::Merging) {
        runCount_ = figures.RunCount;
        passCount_ = figures.PassCount;
    }
}

void THeadlessScan::OnStageDone(TScanStage stage, const TScanFigures& figures)
{
    if (stage == TScanStage::Walking)
        fileCount_ = figures.FileCount;
}

void THeadlessScan::OnProgress(TScanStage stage, int32_t count, bool newPhase)
{
    switch (stage) {
    case TScanStage::Walking:
        fileCount_ = count;
        if (OnProgressLine)
            OnProgressLine(TStage::Scanning, count, 0, 0, folder_);
        break;
    case TScanStage::Merging:
        // On a new phase count carries the pass number, not progress: a 2 here shows pass 2 with 0
        // files done.
        if (newPhase) {
            pass_ = count;
            count = 0;
        }
        if (OnProgressLine)
            OnProgressLine(TStage::Sorting, count, fileCount_, pass_, std::string());
        break;
    case TScanStage::Grouping:
        if (OnProgressLine)
            OnProgressLine(TStage::Comparing, count, fileCount_, 0, std::string());
        break;
    case TScanStage::Versions:
        break;
    }
}

void THeadlessScan::OnStatus(TScanStage stage, const std::string& text)
{
    if (stage != TScanStage::Walking)
        return;
    folder_ = text;
    if (OnProgressLine)
        OnProgressLine(TStage::Scanning, fileCount_, 0, 0, folder_);
}

void THeadlessScan::OnRowFound(const TFoundRow& row)
{
    ++duplicates_;
    // Sets() returns this number as the count of sets, which relies on groups being numbered
    // upwards from 1.
    lastGroup_ = row.Group;
    if (OnDuplicate)
        OnDuplicate(row);
}

void THeadlessScan::OnEnded(TScanOutcome outcome, const std::string& stageWord, const std::string& message,
                            const TUnreadableLog& unreadable)
{
    outcome_ = outcome;
    failedStage_ = stageWord;
    failureMessage_ = message;
    unreadable_.Merge(unreadable);
    running_ = false;
}
