#pragma once
// A removal job run on a worker thread while the main thread's event loop
// stays alive: the delete of a plan and the undo of a journal both run so.
// A job that ends within a short grace period is finished before Start
// returns, so a small delete shows nothing; a longer one is followed by a
// timer in the main thread, which is where its end is reported. The job is
// asked to stop through its progress and stops between two files.
//
// Qt Core only (a QTimer follows the job), so a front end without windows
// may use it too; one that has no event loop calls StopAndWait or runs the
// job itself.
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Shared with the thread that runs a job.
struct TRunProgress {
    std::atomic<int> Total{0};        // items to deal with, once known
    std::atomic<int> Done{0};         // items dealt with
    std::atomic<bool> Cancel{false};  // stop before the next item
};

class TWorkerRun {
public:
    // Runs on the worker thread. What it produces it keeps where its owner
    // reads it once the end has been reported (the thread is joined then).
    using TJob = std::function<void(TRunProgress& progress)>;
    // Runs in the main thread, about every 50 ms while the job runs.
    using TTickFn = std::function<void(const TRunProgress& progress)>;
    // Runs in the main thread once the job has ended and its thread is
    // joined; stopped is true when StopAndWait ended it.
    using TEndFn = std::function<void(bool stopped)>;

    enum class TStart {
        Busy,     // a job is running: nothing started
        Ended,    // the job ended within the grace period; end has run
        Running,  // the job runs on; tick and end follow from the event loop
    };

    TWorkerRun();
    // A job still running is asked to stop and waited for; end does not run,
    // since its owner may be gone by then. Owners call StopAndWait first.
    ~TWorkerRun();
    TWorkerRun(const TWorkerRun&) = delete;
    TWorkerRun& operator=(const TWorkerRun&) = delete;

    // Starts job with a fresh progress and waits up to graceMilliseconds.
    TStart Start(TJob job, int graceMilliseconds, TTickFn tick, TEndFn end);
    bool Running() const { return worker_.joinable(); }
    // Asks the job to stop before its next item (any thread may ask).
    void Cancel() { progress_.Cancel = true; }
    bool CancelRequested() const { return progress_.Cancel.load(); }
    const TRunProgress& Progress() const { return progress_; }
    // Asks the job to stop, waits for it and runs end with stopped set.
    void StopAndWait();

private:
    void Poll();
    void Finish(bool stopped);

    TRunProgress progress_;
    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool workerEnded_ = false;
    TTickFn tick_;
    TEndFn end_;
    QTimer pollTimer_;
};
