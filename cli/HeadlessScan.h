#pragma once
// Runs a scan from a main thread that has no window: listens to a TScanRun,
// the same run the window uses, and passes on its rows and progress; calls
// from the workers are run by a TLoopDispatcher.
#include "engine/ScanRun.h"
#include "engine/UnreadableLog.h"
#include "platform/PlatformThread.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The command line has no version stage; its work base is set by the scan.
using TScanSettings = TScanParams;

class THeadlessScan : private IScanListener {
public:
    using TOutcome = TScanOutcome;
    enum class TStage { Scanning, Sorting, Comparing };

    THeadlessScan(std::string workBase, TScanSettings settings);

    // One call per file of a group, in the grouping stage's order.
    std::function<void(const TFoundRow& row)> OnDuplicate;
    // Progress of the running stage: counts and the folder being walked.
    std::function<void(TStage stage, int32_t count, int32_t total, int32_t pass, const std::string& folder)>
        OnProgressLine;

    // Runs the whole chain in the calling (main) thread's loop. stop is polled
    // while the stages run; once it is set the running worker is asked to stop.
    TOutcome Run(const std::atomic<bool>& stop);

    int32_t FileCount() const { return fileCount_; }
    int32_t RunCount() const { return runCount_; }
    int32_t PassCount() const { return passCount_; }
    int32_t Duplicates() const { return duplicates_; }
    int32_t Sets() const { return lastGroup_; }
    // "scannng", "sorting" or "comparing", and the message of a failed stage.
    const std::string& FailedStage() const { return failedStage_; }
    const std::string& FailureMessage() const { return failureMessage_; }
    // What the stages run so far could not read, also after a failure or an abort.
    const TUnreadableLog& Unreadable() const { return unreadable_; }

private:
    void OnStageStarted(TScanStage stage, const TScanFigures& figures) override;
    void OnStageDone(TScanStage stage, const TScanFigures& figures) override;
    void OnProgress(TScanStage stage, int32_t count, bool newPhase) override;
    void OnStatus(TScanStage stage, const std::string& text) override;
    void OnRowFound(const TFoundRow& row) override;
    void OnEnded(TScanOutcome outcome, const std::string& stageWord, const std::string& message,
                 const TUnreadableLog& unreadable) override;

    TScanSettings settings_;
    bool running_ = false;
    TOutcome outcome_ = TOutcome::Finished;
    int32_t fileCount_ = 0, runCount_ = 0, passCount_ = 0, pass_ = 0;
    int32_t duplicates_ = 0, lastGroup_ = 0;
    std::string folder_;
    std::string failedStage_, failureMessage_;
    TUnreadableLog unreadable_;
};
