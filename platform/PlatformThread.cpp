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

namespace {

// Busy-waits up to about 30 microseconds for ready() to turn true.
template <class Ready>
bool SpinUntil(Ready ready)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(30);
    for (int i = 0;; ++i) {
        if (ready())
            return true;
        if ((i & 63) == 63 && std::chrono::steady_clock::now() > until)
            return false;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
}

}  // namespace

THandOverDispatcher::THandOverDispatcher() : owner_(std::this_thread::get_id()) {}

void THandOverDispatcher::Invoke(const std::function<void()>& fn)
{
    if (std::this_thread::get_id() == owner_) {
        fn();
        return;
    }
    Call call;
    call.fn = &fn;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(&call);
        pending_.fetch_add(1, std::memory_order_release);
    }
    WakeMain();
    if (SpinUntil([&] { return call.done.load(std::memory_order_acquire); }))
        return;
    std::unique_lock<std::mutex> lock(mutex_);
    call.waiting = true;
    callDone_.wait(lock, [&] { return call.done.load(std::memory_order_acquire); });
}

bool THandOverDispatcher::Drain(const std::function<bool()>& stop, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        Call* call = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!queue_.empty()) {
                call = queue_.front();
                queue_.pop_front();
                pending_.fetch_sub(1, std::memory_order_relaxed);
            }
        }
        if (call) {
            // The function catches its own exceptions (TThread::Synchronize wraps it).
            (*call->fn)();
            std::lock_guard<std::mutex> lock(mutex_);
            // The caller may return (and its Call go away) as soon as done is
            // set, so whether it sleeps is read first.
            bool waiting = call->waiting;
            call->done.store(true, std::memory_order_release);
            if (waiting)
                callDone_.notify_all();
            if (stop && stop())
                return Pending();
            if (std::chrono::steady_clock::now() > deadline)
                return Pending();
            continue;
        }
        if (!SpinUntil([this] { return Pending(); }))
            return false;
    }
}

void TLoopDispatcher::WakeMain()
{
    std::lock_guard<std::mutex> lock(sleepMutex_);
    if (sleeping_)
        wake_.notify_one();
}

void TLoopDispatcher::Wake()
{
    std::lock_guard<std::mutex> lock(sleepMutex_);
    woken_ = true;
    wake_.notify_one();
}

void TLoopDispatcher::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds poll)
{
    assert(std::this_thread::get_id() == owner_);
    for (;;) {
        if (done())
            return;
        Drain(done, std::chrono::steady_clock::time_point::max());
        if (done())
            return;
        std::unique_lock<std::mutex> lock(sleepMutex_);
        if (!Pending() && !woken_) {
            sleeping_ = true;
            wake_.wait_for(lock, poll, [this] { return Pending() || woken_; });
            sleeping_ = false;
        }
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
