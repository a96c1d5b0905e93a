#pragma once
// Runs a scan's stages one after the other, as the window's controller does,
// from a main thread that has no window: the stages' end handlers start the
// next stage, and calls from the workers are run by a TLoopDispatcher.
#include "PlatformThread.h"
#include "UnreadableLog.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TSharedThd;

struct TScanSettings {
    bool SameName = true;
    bool SameSize = true;
    bool SameDate = false;
    bool SameContents = false;
    std::vector<std::string> StartFolders;
    std::vector<std::string> ExcludedFolders;
    std::vector<std::string> ExcludedNames;
    std::vector<std::string> ExcludedExts;
};

class THeadlessScan {
public:
    enum class TOutcome { Finished, Failed, Aborted };
    enum class TStage { Scanning, Sorting, Comparing };

    THeadlessScan(std::string workBase, TScanSettings settings);

    // One call per file of a group, in the grouping stage's order.
    std::function<void(const std::string& name, const std::string& folder, const std::string& sizeHex,
                       const std::string& dateHex, int32_t group)>
        OnDuplicate;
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
    void StartScanStage();
    void StartMergeStage();
    void StartCompareStage();
    void ScanDone(TSharedThd* sender);
    void MergeDone(TSharedThd* sender);
    void CompareDone(TSharedThd* sender);
    void Finish(TOutcome outcome);
    void Fail(const char* stageWord, const std::string& message);
    void Abort();
    void Collect(TThread* ended);

    std::string workBase_;
    TScanSettings settings_;
    TSharedThd* worker_ = nullptr;
    bool running_ = false;
    TOutcome outcome_ = TOutcome::Finished;
    int32_t fileCount_ = 0, runCount_ = 0, passCount_ = 0, pass_ = 0;
    int32_t duplicates_ = 0, lastGroup_ = 0;
    std::string folder_;
    std::string failedStage_, failureMessage_;
    TUnreadableLog unreadable_;
};
