/*
 * Drives one suspended worker from the calling thread: calls handed over are run from a dispatcher
 * on the stack, and the results are copied out inside the end call.
 */
#include "tests/WorkerHarness.h"

TWorkerResult RunWorker(TSharedThd* worker)
{
    TLoopDispatcher loop;
    SetMainThreadDispatcher(&loop);
    TWorkerResult result;
    bool ended = false;
    worker->OnTerminate = [&](TThread* sender) {
        auto* w = static_cast<TSharedThd*>(sender);
        result.ErrorCode = w->GetErrorCode();
        result.ErrorMessage = w->GetErrorMessage();
        result.ProgressCount = w->GetProgressCount();
        ++result.EndCalls;
        ended = true;
    };
    worker->Resume();
    loop.RunUntil([&] { return ended; });
    // The dispatcher is a local, so worker threads must be gone before it is unset and destroyed.
    TThread::WaitForNoLiveThreads();
    SetMainThreadDispatcher(nullptr);
    return result;
}
