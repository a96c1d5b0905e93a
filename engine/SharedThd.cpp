#include "engine/SharedThd.h"

#include "platform/Exceptions.h"

#include <chrono>
#include <new>
#include <utility>

TSharedThd::TSharedThd(std::string workBase, TProgressEvent onProgress, TStatusEvent onStatus)
    : OnProgress(std::move(onProgress)), OnStatus(std::move(onStatus)), WorkBase(std::move(workBase))
{
    FreeOnTerminate = true;
}

void TSharedThd::Execute()
{
    try {
        DoWork();
        // The latest figures are shown, and every report posted has been,
        // once this returns; a failure of one is raised here, before the end call.
        Synchronize([] {});
    } catch (const std::bad_alloc&) {
        ErrorMessage = "Out of memory";
        ErrorCode = -1;
    } catch (const std::exception& e) {
        ErrorMessage = e.what();
        ErrorCode = -1;
    }
}

void TSharedThd::ReportProgress()
{
    if (NewPhase) {
        // A new phase is rare and restarts the count, so it waits: it is
        // shown after every count of the phase before and before any of its own.
        Synchronize([this, count = ProgressCount] {
            if (OnProgress)
                OnProgress(count, true);
        });
        return;
    }
    {
        std::lock_guard<std::mutex> lock(latestMutex_);
        latestCount_ = ProgressCount;
        hasCount_ = true;
    }
    PostLatest();
}

void TSharedThd::ReportStatus()
{
    {
        std::lock_guard<std::mutex> lock(latestMutex_);
        latestStatus_ = StatusText;
        hasStatus_ = true;
    }
    PostLatest();
}

void TSharedThd::PostLatest(bool now)
{
    // Reports come far more often than anyone can read them; posting one at
    // most every millisecond saves the main thread most wake-ups, and what is
    // held back goes with the next report, or at the latest at the phase's or
    // the stage's end.
    auto time = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> lock(latestMutex_);
        if (latestQueued_ || !(hasCount_ || hasStatus_))
            return;
        if (!now && time - lastPosted_ < std::chrono::milliseconds(1))
            return;
        latestQueued_ = true;
    }
    lastPosted_ = time;
    Post([this] { DeliverLatest(); });
}

void TSharedThd::DeliverLatest()
{
    bool hasCount, hasStatus;
    int32_t count;
    std::string status;
    {
        std::lock_guard<std::mutex> lock(latestMutex_);
        latestQueued_ = false;
        hasCount = std::exchange(hasCount_, false);
        hasStatus = std::exchange(hasStatus_, false);
        count = latestCount_;
        status.swap(latestStatus_);
    }
    // The text first, so a count shown with it names the latest folder.
    if (hasStatus && OnStatus)
        OnStatus(status);
    if (hasCount && OnProgress)
        OnProgress(count, false);
}
