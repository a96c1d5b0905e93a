/*
 * Walkers trade folders through one stack, guarded by a mutex together with the busy and waiting
 * counts. Begin and a successful Take count the caller as busy, and its next Take with wasBusy
 * ends that count. Unless the two stay paired, waiters with untilIdle misjudge when the walk is
 * over.
 */
#include "engine/WalkPool.h"

#include "platform/FileHandleBudget.h"

#include <chrono>
#include <unistd.h>

TWalkPool::TWalkPool(std::function<bool()> stopped) : stopped_(std::move(stopped)) {}

TWalkPool::~TWalkPool()
{
    for (const auto& folder : given_) {
        ::close(folder.Fd);
        FileHandleBudget::Release(1);
    }
}

void TWalkPool::Give(TGivenFolder folder)
{
    std::lock_guard<std::mutex> lock(mutex_);
    given_.push_back(std::move(folder));
    UpdateWanted();
    changed_.notify_one();
}

void TWalkPool::Begin()
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++busy_;
}

bool TWalkPool::Take(TGivenFolder& out, bool wasBusy, bool untilIdle, const std::function<void()>& whileWaiting)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (wasBusy && --busy_ == 0 && given_.empty())
        changed_.notify_all();
    for (;;) {
        if (stopped_())
            return false;
        if (!given_.empty()) {
            out = std::move(given_.back());
            given_.pop_back();
            // Counted under the same lock as the pop, so no waiter sees an empty stack and nobody
            // busy while this folder is still unwalked.
            ++busy_;
            UpdateWanted();
            return true;
        }
        if (untilIdle ? busy_ == 0 : finished_)
            return false;
        ++waiting_;
        UpdateWanted();
        // A stop is no event here: it is polled.
        changed_.wait_for(lock, std::chrono::milliseconds(20));
        --waiting_;
        UpdateWanted();
        if (whileWaiting) {
            // Unlocked so that the callback holds up no other walker; the loop then tests
            // everything afresh.
            lock.unlock();
            whileWaiting();
            lock.lock();
        }
    }
}

void TWalkPool::Finish()
{
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    changed_.notify_all();
}
