#pragma once
// A small thread class with the services the workers rely on: created
// suspended, started by Resume, a blocking hand-over of a call to the main
// thread (Synchronize) that re-raises the call's exception in the worker, a
// hand-over that does not wait (Post), a termination flag the work polls, an
// end call made in the main thread, and self-destruction after that call.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

// Runs calls handed over by workers in the main thread. The program uses Qt's
// event loop; headless tools and tests use TLoopDispatcher.
class TMainThreadDispatcher {
public:
    virtual ~TMainThreadDispatcher() = default;
    // Runs fn in the main thread and returns once it has returned. A call made
    // from the main thread itself runs at once.
    virtual void Invoke(const std::function<void()>& fn) = 0;
    // Queues fn to run in the main thread and returns at once; calls run in
    // the order they were posted or invoked. A call made from the main thread
    // itself runs at once.
    // NOLINTNEXTLINE(performance-unnecessary-value-param): the dispatchers' own Post keeps the call it is given
    virtual void Post(std::function<void()> fn) { Invoke(fn); }
};

void SetMainThreadDispatcher(TMainThreadDispatcher* dispatcher);
TMainThreadDispatcher* MainThreadDispatcher();

// For the main thread while it waits for a worker: runs the calls workers hand
// over until done() is true, without relying on any event loop to deliver
// them. No single wait is longer than a few milliseconds, so done() may also
// turn true without a wake-up. Called from another thread it only waits.
void ServeMainThreadUntil(const std::function<bool()>& done);

// The hand-over both dispatchers share. A worker queues its call and either
// waits (Invoke) or carries on (Post); the main thread runs queued calls in
// order. Workers post their frequent reports, so waiting hand-overs are rare:
// each side spins only a few microseconds before it sleeps, which keeps a
// spinning side from taking a shared core from the side that has work.
class THandOverDispatcher : public TMainThreadDispatcher {
public:
    THandOverDispatcher();
    void Invoke(const std::function<void()>& fn) override;
    void Post(std::function<void()> fn) override;

    bool IsOwnerThread() const { return std::this_thread::get_id() == owner_; }
    // For the owner thread while it waits for something a worker does: runs
    // handed-over calls until done() is true. done() is checked after each
    // call and at least every slice, and a call handed over meanwhile ends the
    // wait at once.
    void ServeUntil(const std::function<bool()>& done, std::chrono::milliseconds slice = std::chrono::milliseconds(2));
    // Runs the calls queued now, and any that follow within moments, without
    // sleeping; owner thread only.
    void ServePending();

protected:
    // Asks the main thread to call Drain soon; called by a worker after queuing.
    virtual void WakeMain() = 0;
    // Runs queued calls until none arrives for a moment, stop() turns true
    // after a call, or the deadline passes. Returns true when calls are left.
    bool Drain(const std::function<bool()>& stop, std::chrono::steady_clock::time_point deadline);
    bool Pending() const { return pending_.load(std::memory_order_acquire) > 0; }
    std::thread::id owner_;

private:
    struct Call {
        const std::function<void()>* fn;
        std::atomic<bool> done{false};
        bool waiting = false;  // guarded by mutex_
    };
    // A waiting caller's call, or a posted one the queue owns.
    struct Entry {
        Call* call = nullptr;
        std::function<void()> posted;
    };
    void Enqueue(Entry entry);
    std::mutex mutex_;
    std::condition_variable callDone_;
    std::condition_variable queued_;  // signalled only while serverWaiting_
    bool serverWaiting_ = false;      // guarded by mutex_
    std::deque<Entry> queue_;
    std::atomic<int> pending_{0};
};

// A main-thread dispatcher without an event loop: the owner thread (the one
// that created it) runs handed-over calls inside RunUntil.
class TLoopDispatcher : public THandOverDispatcher {
public:
    // Runs handed-over calls until done() is true. done() is checked after each
    // call, after Wake() and at least every poll interval, so a flag set by a
    // signal handler is noticed.
    void RunUntil(const std::function<bool()>& done, std::chrono::milliseconds poll = std::chrono::milliseconds(50));
    void Wake();

protected:
    void WakeMain() override;

private:
    std::mutex sleepMutex_;
    std::condition_variable wake_;
    bool sleeping_ = false;
    bool woken_ = false;
};

class TThread {
public:
    using TNotifyEvent = std::function<void(TThread* sender)>;

    TThread();  // always created suspended
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    void Resume();
    void Terminate() { terminated_.store(true, std::memory_order_relaxed); }
    bool Terminated() const { return terminated_.load(std::memory_order_relaxed); }

    // Set and read in the main thread only (Abort replaces it while the worker runs).
    TNotifyEvent OnTerminate;
    bool FreeOnTerminate = false;

    // Threads started and not yet ended; the program waits for none to be left
    // before it exits. In the main thread the wait also runs the calls workers
    // hand over, as a worker in a hand-over or in its end call ends only then.
    static int LiveCount();
    static void WaitForNoLiveThreads();

protected:
    virtual void Execute() = 0;
    // The end call: runs OnTerminate in the main thread.
    virtual void DoTerminate();
    // Runs fn in the main thread while this thread waits; an exception raised
    // by fn, or by a call posted before, is raised again here.
    void Synchronize(const std::function<void()>& fn);
    // Called in this thread before each waiting hand-over: what it posts then
    // runs before the waiting call.
    virtual void BeforeWaitingHandOver() {}
    // Runs fn in the main thread after the calls handed over before, and
    // returns at once. An exception raised by fn is raised again by this
    // thread's next Post or Synchronize.
    void Post(std::function<void()> fn);

private:
    static void ThreadProc(TThread* self);
    void RaisePostedFailure();
    std::mutex postedFailureMutex_;
    std::exception_ptr postedFailure_;  // guarded by postedFailureMutex_
    std::atomic<bool> terminated_{false};
    std::thread thread_;
};
