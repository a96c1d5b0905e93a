/*
 * Runs small lambdas as worker threads to pin down when work starts, which thread the callbacks
 * run in and how a worker ends. RunWorker drives the simple cases; the others serve a
 * TLoopDispatcher themselves. Those set the dispatcher and OnTerminate, call Resume, let the
 * hand-overs run, and take the dispatcher away only when no worker is live. Workers free
 * themselves, so results are passed out through variables of the test, which have to outlive them.
 */
#include "engine/SharedThd.h"
#include "platform/Exceptions.h"
#include "platform/PlatformThread.h"
#include "tests/StressHelpers.h"
#include "tests/WaitHelpers.h"
#include "tests/WorkerHarness.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

// Makes the lambda the body of DoWork and opens the inherited reporting members to it. The worker
// is passed in as an argument, so the lambda needs no pointer of its own.
class TLambdaThd : public TSharedThd {
public:
    TLambdaThd(std::function<void(TLambdaThd&)> work, TProgressEvent progress = nullptr, TStatusEvent status = nullptr)
        : TSharedThd("unused", std::move(progress), std::move(status)), work_(std::move(work))
    {
    }
    using TSharedThd::NewPhase;
    using TSharedThd::ProgressCount;
    using TSharedThd::ReportProgress;
    using TSharedThd::ReportStatus;
    using TSharedThd::StatusText;
    // Runs fn in the main thread and returns only when it is done. A failure from an earlier
    // callback comes out here.
    void Sync(const std::function<void()>& fn) { Synchronize(fn); }

protected:
    void DoWork() override { work_(*this); }

private:
    std::function<void(TLambdaThd&)> work_;
};

}  // namespace

TEST(WorkerThread, DoesNotRunBeforeResume)
{
    std::atomic<bool> ran{false};
    auto* w = new TLambdaThd([&](TLambdaThd&) { ran = true; });
    // Another worker started after it runs to its end first.
    std::atomic<bool> otherRan{false};
    // A full life of another worker gives the first one time to run if it had wrongly been
    // started.
    RunWorker(new TLambdaThd([&](TLambdaThd&) { otherRan = true; }));
    ASSERT_TRUE(otherRan);
    EXPECT_FALSE(ran);
    TWorkerResult r = RunWorker(w);
    EXPECT_TRUE(ran);
    EXPECT_EQ(r.EndCalls, 1);
    EXPECT_EQ(r.ErrorCode, 0);
}

TEST(WorkerThread, FailureOfTheWorkIsRecordedAndEndCallStillMade)
{
    // The exception must not leave the thread: its text and the code -1 reach the end handler's
    // caller as a result.
    TWorkerResult r = RunWorker(new TLambdaThd([](TLambdaThd&) { throw Exception("Disk full"); }));
    EXPECT_EQ(r.EndCalls, 1);
    EXPECT_EQ(r.ErrorCode, -1);
    EXPECT_EQ(r.ErrorMessage, "Disk full");
}

TEST(WorkerThread, CallbacksRunInMainThreadAndTheirFailureStopsTheWork)
{
    std::thread::id mainId = std::this_thread::get_id();
    std::vector<std::thread::id> seen;
    bool afterFailure = false;
    auto progress = [&](int32_t, bool) {
        // Needs no lock, since both callbacks run in the main thread.
        seen.push_back(std::this_thread::get_id());
        throw Exception("grid full");
    };
    auto status = [&](const std::string&) { seen.push_back(std::this_thread::get_id()); };
    TWorkerResult r = RunWorker(new TLambdaThd(
        [&](TLambdaThd& t) {
            t.StatusText = "x";
            t.ReportStatus();
            t.ProgressCount = 32;
            t.ReportProgress();
            // Reports do not wait; the next waiting hand-over raises the failure.
            t.Sync([] {});
            afterFailure = true;
        },
        progress, status));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], mainId);
    EXPECT_EQ(seen[1], mainId);
    EXPECT_FALSE(afterFailure);
    EXPECT_EQ(r.ErrorCode, -1);
    EXPECT_EQ(r.ErrorMessage, "grid full");
}

TEST(WorkerThread, TerminateStopsWorkAtItsNextPoll)
{
    int polls = 0;
    TLambdaThd* worker = nullptr;
    worker = new TLambdaThd([&](TLambdaThd& t) {
        while (!t.Terminated()) {
            ++polls;
            // The count is copied for this round. In the third round the main thread stops the
            // worker, Sync returns, and the loop test ends the work with polls still at 3.
            t.Sync([&, count = polls] {
                if (count == 3)
                    worker->Terminate();  // from the main thread, between two synchronised calls
            });
        }
    });
    TWorkerResult r = RunWorker(worker);
    EXPECT_EQ(polls, 3);
    EXPECT_EQ(r.EndCalls, 1);
    EXPECT_EQ(r.ErrorCode, 0);
}

TEST(WorkerThread, EndHandlerReplacedWhileRunningIsTheOneCalled)
{
    TLoopDispatcher loop;
    SetMainThreadDispatcher(&loop);
    std::atomic<bool> release{false};
    // Held here until release is set, so the worker cannot end before the second handler is in
    // place.
    auto* w = new TLambdaThd([&](TLambdaThd&) { PollUntil([&] { return release.load(); }); });
    int original = 0, replacement = 0;
    w->OnTerminate = [&](TThread*) { ++original; };
    w->Resume();
    w->OnTerminate = [&](TThread*) { ++replacement; };  // as Abort does
    release = true;
    // Accepts either handler, so a call to the wrong one fails the checks below instead of waiting
    // for ever.
    loop.RunUntil([&] { return replacement + original > 0; });
    TThread::WaitForNoLiveThreads();
    SetMainThreadDispatcher(nullptr);
    EXPECT_EQ(original, 0);
    EXPECT_EQ(replacement, 1);
}

TEST(WorkerThread, SelfFreeingWorkersStartSafelyWithoutADispatcher)
{
    // Without a dispatcher the end call runs in the worker itself, so a short
    // worker may be done and about to free itself before Resume has returned.
    TWatchdog watchdog("SelfFreeingWorkersStartSafelyWithoutADispatcher", std::chrono::seconds(60));
    TCpuLoad load;
    SetMainThreadDispatcher(nullptr);
    constexpr int kWorkers = 3000;
    // Atomic because the end handlers run in the workers, several at a time.
    std::atomic<int> ends{0};
    for (int i = 0; i < kWorkers; ++i) {
        auto* w = new TLambdaThd([](TLambdaThd&) {});
        w->OnTerminate = [&](TThread*) { ends.fetch_add(1); };
        w->Resume();
        if (i % 100 == 99)
            TThread::WaitForNoLiveThreads();  // keeps the number of threads alive at once small
    }
    TThread::WaitForNoLiveThreads();
    EXPECT_EQ(ends.load(), kWorkers);
    EXPECT_EQ(TThread::LiveCount(), 0);
}

TEST(WorkerThread, WaitForNoLiveThreadsServesWorkersWaitingForTheMainThread)
{
    // Nobody runs the loop here: the wait itself must run the hand-over and
    // the end call, or neither worker could ever end.
    TWatchdog watchdog("WaitForNoLiveThreadsServesWorkersWaitingForTheMainThread", std::chrono::seconds(30));
    // With 0 only the end call has to be served; 1 and 50 add hand-overs that the worker waits
    // for.
    for (int handOvers : {0, 1, 50}) {
        TLoopDispatcher loop;
        SetMainThreadDispatcher(&loop);
        const std::thread::id mainId = std::this_thread::get_id();
        std::vector<std::thread::id> ranIn;
        std::atomic<bool> started{false};
        auto* w = new TLambdaThd([&](TLambdaThd& t) {
            started = true;
            for (int i = 0; i < handOvers; ++i)
                t.Sync([&] { ranIn.push_back(std::this_thread::get_id()); });
        });
        int ends = 0;
        std::thread::id endIn;
        w->OnTerminate = [&](TThread*) {
            ++ends;
            endIn = std::this_thread::get_id();
        };
        w->Resume();
        // Makes sure the worker is already running when the wait begins.
        while (!started)
            std::this_thread::yield();
        TThread::WaitForNoLiveThreads();
        SetMainThreadDispatcher(nullptr);
        // Checks the number of hand-overs and the thread of each in one comparison.
        EXPECT_EQ(ranIn, std::vector<std::thread::id>(size_t(handOvers), mainId)) << handOvers;
        EXPECT_EQ(ends, 1) << handOvers;
        EXPECT_EQ(endIn, mainId) << handOvers;
    }
}

TEST(WorkerThread, CountsAndTextsDoNotWaitAndTheLatestIsShownBeforeANewPhase)
{
    // The main thread serves nothing until the worker has made its reports:
    // a report that waited would never let it get that far.
    TWatchdog watchdog("CountsAndTextsDoNotWaitAndTheLatestIsShownBeforeANewPhase", std::chrono::seconds(30));
    TLoopDispatcher loop;
    SetMainThreadDispatcher(&loop);
    std::vector<std::pair<int32_t, bool>> progress;
    std::vector<std::string> status;
    std::atomic<bool> reported{false};
    auto* w = new TLambdaThd(
        [&](TLambdaThd& t) {
            // With nobody serving the loop, each report replaces the one still waiting, so only
            // count 500 and its text are left.
            for (int i = 1; i <= 500; ++i) {
                t.ProgressCount = i;
                t.ReportProgress();
                t.StatusText = "folder " + std::to_string(i);
                t.ReportStatus();
            }
            // Set before the new phase is reported, because that report waits to be shown and the
            // main thread serves the loop only after seeing this flag.
            reported = true;
            t.NewPhase = true;
            t.ProgressCount = 2;
            t.ReportProgress();
            t.NewPhase = false;
            t.ProgressCount = 7;
            t.ReportProgress();
        },
        [&](int32_t count, bool newPhase) { progress.emplace_back(count, newPhase); },
        [&](const std::string& text) { status.push_back(text); });
    bool ended = false;
    w->OnTerminate = [&](TThread*) { ended = true; };
    w->Resume();
    ASSERT_TRUE(PollUntil([&] { return reported.load(); }));
    // Nothing may have been shown yet. Reading the list is sound while the worker runs, since the
    // callbacks fill it in this thread.
    EXPECT_TRUE(progress.empty());
    loop.RunUntil([&] { return ended; });
    TThread::WaitForNoLiveThreads();
    SetMainThreadDispatcher(nullptr);
    // The waiting 500 is shown before phase 2 starts, and the 7 that follows stays a report of its
    // own.
    EXPECT_EQ(progress, (std::vector<std::pair<int32_t, bool>>{{500, false}, {2, true}, {7, false}}));
    EXPECT_EQ(status, std::vector<std::string>{"folder 500"});
}
