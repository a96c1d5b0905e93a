#pragma once
// The common base of the scan's worker stages: progress and status reach the
// main thread through posted calls that carry only the latest figures, and a
// failure of the work (or of a call it posted) is recorded for the stage's
// end handler instead of escaping the thread.
#include "engine/UnreadableLog.h"
#include "platform/PlatformThread.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

using TProgressEvent = std::function<void(int32_t count, bool newPhase)>;
using TStatusEvent = std::function<void(const std::string& text)>;

class TSharedThd : public TThread {
public:
    TSharedThd(std::string workBase, TProgressEvent onProgress, TStatusEvent onStatus);

    int32_t GetProgressCount() const { return ProgressCount; }
    int32_t GetErrorCode() const { return ErrorCode; }
    const std::string& GetErrorMessage() const { return ErrorMessage; }
    // What this stage could not read; complete once the stage has ended.
    const TUnreadableLog& GetUnreadable() const { return Unreadable; }

protected:
    void Execute() override;
    virtual void DoWork() = 0;
    // Hand the current figures over as values, so the receiver never reads
    // the worker's fields. A count or text does not wait, and one still
    // unshown is replaced by the next; a new phase waits until it is shown.
    void ReportProgress();
    void ReportStatus();
    // Figures held back are shown before anything the worker waits for.
    void BeforeWaitingHandOver() override { PostLatest(true); }

    TProgressEvent OnProgress;
    TStatusEvent OnStatus;
    std::string WorkBase;
    bool NewPhase = false;
    int32_t ProgressCount = 0;
    std::string StatusText;
    int32_t ErrorCode = 0;
    std::string ErrorMessage;
    TUnreadableLog Unreadable;  // added to from the stage's own helper threads too

private:
    // Posts the latest figures unless a post is queued, or, without now,
    // one went less than a moment ago.
    void PostLatest(bool now = false);
    void DeliverLatest();
    // The latest unshown count and text, and whether a call that will show
    // them is queued.
    std::mutex latestMutex_;
    bool latestQueued_ = false;
    bool hasCount_ = false;
    int32_t latestCount_ = 0;
    bool hasStatus_ = false;
    std::string latestStatus_;
    std::chrono::steady_clock::time_point lastPosted_;  // worker only
};
