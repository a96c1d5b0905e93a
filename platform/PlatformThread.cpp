#include "platform/PlatformThread.h"

#include <cassert>
#include <utility>

namespace {
std::atomic<TMainThreadDispatcher*> g_dispatcher{nullptr};
std::mutex g_liveMutex;
std::condition_variable g_liveChanged;
int g_live = 0;
// Held by Resume until the new thread's handle is stored; the new thread
// passes it first, so it cannot detach or free itself before that.
std::mutex g_startGate;
// How long the main thread waits at most between two looks at the work
// handed over to it while it waits for workers.
constexpr auto kServeSlice = std::chrono::milliseconds(2);
}  // namespace

void SetMainThreadDispatcher(TMainThreadDispatcher* dispatcher) { g_dispatcher.store(dispatcher); }
TMainThreadDispatcher* MainThreadDispatcher() { return g_dispatcher.load(); }

namespace {

// Busy-waits a few microseconds for ready() to turn true: long enough to
// catch an answer already on its way, short enough not to starve the other
// side of a shared core.
template <class Ready>
bool SpinUntil(Ready ready)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(4);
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
    Entry entry;
    entry.call = &call;
    Enqueue(std::move(entry));
    if (SpinUntil([&] { return call.done.load(std::memory_order_acquire); }))
        return;
    std::unique_lock<std::mutex> lock(mutex_);
    call.waiting = true;
    callDone_.wait(lock, [&] { return call.done.load(std::memory_order_acquire); });
}

void THandOverDispatcher::Post(std::function<void()> fn)
{
    if (std::this_thread::get_id() == owner_) {
        fn();
        return;
    }
    Entry entry;
    entry.posted = std::move(fn);
    Enqueue(std::move(entry));
}

void THandOverDispatcher::Enqueue(Entry entry)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(entry));
        pending_.fetch_add(1, std::memory_order_release);
        if (serverWaiting_)
            queued_.notify_one();
    }
    WakeMain();
}

bool THandOverDispatcher::Drain(const std::function<bool()>& stop, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        Entry entry;
        bool got = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!queue_.empty()) {
                entry = std::move(queue_.front());
                queue_.pop_front();
                pending_.fetch_sub(1, std::memory_order_relaxed);
                got = true;
            }
        }
        if (got) {
            // The functions catch their own exceptions (TThread wraps them).
            if (Call* call = entry.call) {
                (*call->fn)();
                std::lock_guard<std::mutex> lock(mutex_);
                // The caller may return (and its Call go away) as soon as done
                // is set, so whether it sleeps is read first.
                bool waiting = call->waiting;
                call->done.store(true, std::memory_order_release);
                if (waiting)
                    callDone_.notify_all();
            } else {
                entry.posted();
                entry.posted = nullptr;  // what it holds goes now, in this thread
            }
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

void THandOverDispatcher::ServeUntil(const std::function<bool()>& done, std::chrono::milliseconds slice)
{
    assert(IsOwnerThread());
    for (;;) {
        if (done())
            return;
        Drain(done, std::chrono::steady_clock::now() + slice);
        if (done())
            return;
        std::unique_lock<std::mutex> lock(mutex_);
        if (queue_.empty()) {
            serverWaiting_ = true;
            queued_.wait_for(lock, slice, [this] { return !queue_.empty(); });
            serverWaiting_ = false;
        }
    }
}

void THandOverDispatcher::ServePending()
{
    assert(IsOwnerThread());
    Drain(nullptr, std::chrono::steady_clock::now() + kServeSlice);
}

void ServeMainThreadUntil(const std::function<bool()>& done)
{
    auto* dispatcher = dynamic_cast<THandOverDispatcher*>(MainThreadDispatcher());
    if (dispatcher && dispatcher->IsOwnerThread()) {
        dispatcher->ServeUntil(done, kServeSlice);
        return;
    }
    while (!done())
        std::this_thread::sleep_for(std::chrono::microseconds(200));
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
    std::lock_guard<std::mutex> gate(g_startGate);
    thread_ = std::thread(&TThread::ThreadProc, this);
}

int TThread::LiveCount()
{
    std::lock_guard<std::mutex> lock(g_liveMutex);
    return g_live;
}

void TThread::WaitForNoLiveThreads()
{
    // A worker still in a hand-over or in its end call only ends once the
    // main thread has run that call, so the main thread serves while it waits.
    auto* dispatcher = dynamic_cast<THandOverDispatcher*>(MainThreadDispatcher());
    const bool serve = dispatcher && dispatcher->IsOwnerThread();
    for (;;) {
        if (serve)
            dispatcher->ServePending();
        std::unique_lock<std::mutex> lock(g_liveMutex);
        if (g_liveChanged.wait_for(lock, kServeSlice, [] { return g_live == 0; }))
            return;
    }
}

void TThread::Synchronize(const std::function<void()>& fn)
{
    BeforeWaitingHandOver();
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
    // Calls posted before have run by now, so their failure is known too.
    RaisePostedFailure();
    if (failure)
        std::rethrow_exception(failure);
}

void TThread::Post(std::function<void()> fn)
{
    RaisePostedFailure();
    TMainThreadDispatcher* dispatcher = MainThreadDispatcher();
    if (!dispatcher) {
        fn();
        return;
    }
    dispatcher->Post([this, fn = std::move(fn)] {
        try {
            fn();
        } catch (...) {
            std::lock_guard<std::mutex> lock(postedFailureMutex_);
            if (!postedFailure_)
                postedFailure_ = std::current_exception();
        }
    });
}

void TThread::RaisePostedFailure()
{
    std::exception_ptr failure;
    {
        std::lock_guard<std::mutex> lock(postedFailureMutex_);
        failure = std::exchange(postedFailure_, nullptr);
    }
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
    {
        std::lock_guard<std::mutex> gate(g_startGate);
    }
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
