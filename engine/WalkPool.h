#pragma once
// Hands folders from walkers that have subfolders to spare to walkers that
// have none, and tells when a start folder's walk is over: no walker busy and
// no folder waiting to be taken.
#include "engine/FolderWalker.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

class TWalkPool {
public:
    // stopped is polled while a walker waits.
    explicit TWalkPool(std::function<bool()> stopped);
    // Closes the folders given and never taken, and gives their handles back.
    ~TWalkPool();
    TWalkPool(const TWalkPool&) = delete;
    TWalkPool& operator=(const TWalkPool&) = delete;

    // True while more walkers wait for a folder than there are folders given:
    // read without a lock, between two folders.
    bool Wanted() const { return wanted_.load(std::memory_order_relaxed); }
    void Give(TGivenFolder folder);
    // The calling walker starts on a start folder.
    void Begin();
    // The calling walker is done with what it had (when wasBusy) and waits for
    // a folder: true with one in out. False once stopped, and otherwise, with
    // untilIdle, once no walker is busy and none is given, or, without it,
    // once Finish has been called. whileWaiting runs every few milliseconds
    // of the wait, outside the lock.
    bool Take(TGivenFolder& out, bool wasBusy, bool untilIdle, const std::function<void()>& whileWaiting = {});
    // Every walker waiting without untilIdle gets false.
    void Finish();

private:
    void UpdateWanted() { wanted_.store(waiting_ > given_.size(), std::memory_order_relaxed); }

    std::function<bool()> stopped_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<TGivenFolder> given_;
    size_t waiting_ = 0;
    int busy_ = 0;
    bool finished_ = false;
    std::atomic<bool> wanted_{false};
};
