#include "Exceptions.h"
#include "PlatformThread.h"
#include "SharedThd.h"
#include "WorkerHarness.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

class TLambdaThd : public TSharedThd {
public:
    TLambdaThd(std::function<void(TLambdaThd&)> work, TProgressEvent progress = nullptr,
               TStatusEvent status = nullptr)
        : TSharedThd("unused", std::move(progress), std::move(status)), work_(std::move(work))
    {
    }
    using TSharedThd::ProgressCount;
    using TSharedThd::ReportProgress;
    using TSharedThd::ReportStatus;
    using TSharedThd::StatusText;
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
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(ran);
    TWorkerResult r = RunWorker(w);
    EXPECT_TRUE(ran);
    EXPECT_EQ(r.EndCalls, 1);
    EXPECT_EQ(r.ErrorCode, 0);
}

TEST(WorkerThread, FailureOfTheWorkIsRecordedAndEndCallStillMade)
{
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
    auto progress = [&](int32_t count, bool) {
        if (count == 3)
            worker->Terminate();  // from the main thread, between two synchronised calls
    };
    worker = new TLambdaThd(
        [&](TLambdaThd& t) {
            while (!t.Terminated()) {
                ++polls;
                t.ProgressCount = polls;
                t.ReportProgress();
            }
        },
        progress);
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
    auto* w = new TLambdaThd([&](TLambdaThd&) {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    int original = 0, replacement = 0;
    w->OnTerminate = [&](TThread*) { ++original; };
    w->Resume();
    w->OnTerminate = [&](TThread*) { ++replacement; };  // as Abort does
    release = true;
    loop.RunUntil([&] { return replacement + original > 0; });
    TThread::WaitForNoLiveThreads();
    SetMainThreadDispatcher(nullptr);
    EXPECT_EQ(original, 0);
    EXPECT_EQ(replacement, 1);
}
