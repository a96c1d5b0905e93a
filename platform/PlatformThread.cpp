#include "PlatformThread.h"

#include <cassert>

namespace {
std::atomic<TMainThreadDispatcher*> g_dispatcher{nullptr};
std::mutex g_liveMutex;
std::condition_variable g_liveChanged;
int g_live = 0;
}  // namespace

void SetMainThreadDispatcher(TMainThreadDispatcher* dispatcher) { g_dispatcher.store(dispatcher); }
TMainThreadDispatcher* MainThreadDispatcher() { return g_dispatcher.load(); }

TLoopDispatcher::TLoopDispatcher() : owner_(std::this_thread::get_id()) {}

void TLoopDispatcher::Invoke(const std::function<void()>& fn)
{
    if (std::this_thread::get_id() == owner_) {
        fn();
        return;
    }
    Call call{&fn, false};
    std::unique_lock<std::mutex> lock(mutex_);
    queue_.push_back(&call);
    callArrived_.notify_one();
    callDone_.wait(lock, [&] { return call.done; });
}

void TLoopDispatcher::Wake()
{
    std::lock_guard<std::mutex> lock(mutex_);
    woken_ = true;
    callArrived_.notify_one();
}

void TLoopDispatcher::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds poll)
{
    assert(std::this_thread::get_id() == owner_);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        while (!queue_.empty()) {
            Call* call = queue_.front();
            queue_.pop_front();
            lock.unlock();
            // The function catches its own exceptions (TThread::Synchronize wraps it).
            (*call->fn)();
            lock.lock();
            call->done = true;
            callDone_.notify_all();
        }
        lock.unlock();
        if (done())
            return;
        lock.lock();
        if (queue_.empty() && !woken_)
            callArrived_.wait_for(lock, poll);
        woken_ = false;
    }
}

TThread::TThread() = default;

TThread::~TThread()
{
    // A thread freed by its owner (FreeOnTerminate off) is joined here; one
    // that frees itself has detached before.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

void TThread::Resume()
{
    if (thread_.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(g_liveMutex);
        ++g_live;
    }
    thread_ = std::thread(&TThread::ThreadProc, this);
}

int TThread::LiveCount()
{
    std::lock_guard<std::mutex> lock(g_liveMutex);
    return g_live;
}

void TThread::WaitForNoLiveThreads()
{
    std::unique_lock<std::mutex> lock(g_liveMutex);
    g_liveChanged.wait(lock, [] { return g_live == 0; });
}

void TThread::Synchronize(const std::function<void()>& fn)
{
    TMainThreadDispatcher* dispatcher = MainThreadDispatcher();
    if (!dispatcher) {
        fn();
        return;
    }
    std::exception_ptr failure;
    dispatcher->Invoke([&] {
        try {
            fn();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    if (failure)
        std::rethrow_exception(failure);
}

void TThread::DoTerminate()
{
    Synchronize([this] {
        if (OnTerminate)
            OnTerminate(this);
    });
}

void TThread::ThreadProc(TThread* self)
{
    self->Execute();
    try {
        self->DoTerminate();
    } catch (...) {
        // An end handler's failure has nowhere to go once the work is over.
    }
    if (self->FreeOnTerminate) {
        self->thread_.detach();
        delete self;
    }
    std::lock_guard<std::mutex> lock(g_liveMutex);
    --g_live;
    g_liveChanged.notify_all();
}
