/*
 * Runs one job at a time on a worker thread and reports back to the thread that called Start. The
 * worker sets workerEnded_ under the mutex; either the grace wait in Start or a later Poll sees it
 * and calls Finish, which joins the thread and runs end. StopAndWait takes the same way out after
 * a cancel, while the destructor joins without running end.
 */
#include "removal/WorkerRun.h"

#include <chrono>
#include <utility>

TWorkerRun::TWorkerRun()
{
    pollTimer_.setInterval(50);
    QObject::connect(&pollTimer_, &QTimer::timeout, [this] { Poll(); });
}

TWorkerRun::~TWorkerRun()
{
    pollTimer_.stop();
    if (worker_.joinable()) {
        Cancel();
        worker_.join();
    }
}

TWorkerRun::TStart TWorkerRun::Start(TJob job, int graceMilliseconds, TTickFn tick, TEndFn end)
{
    if (Running())
        return TStart::Busy;
    tick_ = std::move(tick);
    end_ = std::move(end);
    progress_.Total = 0;
    progress_.Done = 0;
    progress_.Cancel = false;
    workerEnded_ = false;
    worker_ = std::thread([this, job = std::move(job)] {
        job(progress_);
        std::lock_guard<std::mutex> lock(mutex_);
        workerEnded_ = true;
        ended_.notify_all();
    });
    {
        // A short job ends before anything needs painting.
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate also covers a job that ended before this wait began, whose notification
        // would otherwise be missed.
        ended_.wait_for(lock, std::chrono::milliseconds(graceMilliseconds), [this] { return workerEnded_; });
        if (workerEnded_) {
            // The end callback may call Start again, which locks this same mutex, so it must be
            // free before Finish.
            lock.unlock();
            Finish(false);
            return TStart::Ended;
        }
    }
    pollTimer_.start();
    return TStart::Running;
}

void TWorkerRun::Poll()
{
    if (tick_)
        tick_(progress_);
    bool ended;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ended = workerEnded_;
    }
    if (ended)
        Finish(false);
}

void TWorkerRun::StopAndWait()
{
    if (!Running())
        return;
    Cancel();
    Finish(true);
}

void TWorkerRun::Finish(bool stopped)
{
    pollTimer_.stop();
    if (worker_.joinable())
        worker_.join();
    tick_ = nullptr;
    // end may start the next job.
    TEndFn end = std::move(end_);
    end_ = nullptr;
    if (end)
        end(stopped);
}
