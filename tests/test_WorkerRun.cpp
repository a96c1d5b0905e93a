#include "removal/WorkerRun.h"
#include "tests/WaitHelpers.h"

#include <QCoreApplication>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The timer that follows a job needs an event loop in this thread.
class WorkerRun : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "test_removal";
            static char* argv[] = {name, nullptr};
            app_ = new QCoreApplication(argc, argv);
        }
    }
    // Runs the event loop until ready() holds (or the hang limit passes).
    template <class F>
    static bool LoopUntil(F ready)
    {
        return PollUntil([&] {
            QCoreApplication::processEvents();
            return ready();
        });
    }
    static QCoreApplication* app_;
};
QCoreApplication* WorkerRun::app_ = nullptr;

// A job that reports one item done, then waits until it is asked to stop.
void WaitForCancel(TRunProgress& progress)
{
    progress.Total = 3;
    progress.Done = 1;
    PollUntil([&] { return progress.Cancel.load(); });
}

}  // namespace

TEST_F(WorkerRun, AShortJobEndsBeforeStartReturns)
{
    TWorkerRun run;
    int ends = 0, ticks = 0;
    bool stoppedSeen = true;
    const auto started = run.Start([](TRunProgress& progress) { progress.Done = 7; }, 60'000,
                                   [&](const TRunProgress&) { ++ticks; },
                                   [&](bool stopped) { ++ends, stoppedSeen = stopped; });
    EXPECT_EQ(started, TWorkerRun::TStart::Ended);
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(stoppedSeen);
    EXPECT_EQ(ticks, 0);
    EXPECT_FALSE(run.Running());
    EXPECT_EQ(run.Progress().Done.load(), 7);
}

TEST_F(WorkerRun, ALongJobIsFollowedFromTheEventLoopUntilCancelled)
{
    TWorkerRun run;
    std::atomic<int> ends{0};
    int lastDone = 0, ticks = 0;
    ASSERT_EQ(run.Start(
                  WaitForCancel, 0, [&](const TRunProgress& p) { ++ticks, lastDone = p.Done.load(); },
                  [&](bool stopped) {
                      EXPECT_FALSE(stopped);
                      ++ends;
                  }),
              TWorkerRun::TStart::Running);
    EXPECT_TRUE(run.Running());
    // One job at a time; the one running is left alone.
    EXPECT_EQ(run.Start([](TRunProgress&) {}, 0, nullptr, nullptr), TWorkerRun::TStart::Busy);
    ASSERT_TRUE(LoopUntil([&] { return lastDone == 1; }));
    EXPECT_EQ(ends.load(), 0);
    run.Cancel();
    EXPECT_TRUE(run.CancelRequested());
    ASSERT_TRUE(LoopUntil([&] { return ends.load() == 1; }));
    EXPECT_FALSE(run.Running());
    EXPECT_GE(ticks, 1);
}

TEST_F(WorkerRun, StopAndWaitEndsTheJobAtOnceAndTheEndMayStartTheNext)
{
    TWorkerRun run;
    bool stoppedSeen = false, secondRan = false;
    ASSERT_EQ(run.Start(WaitForCancel, 0, nullptr,
                        [&](bool stopped) {
                            stoppedSeen = stopped;
                            // The thread is joined by now: a new job may start here.
                            EXPECT_EQ(run.Start([&](TRunProgress&) { secondRan = true; }, 60'000, nullptr, nullptr),
                                      TWorkerRun::TStart::Ended);
                        }),
              TWorkerRun::TStart::Running);
    run.StopAndWait();
    EXPECT_TRUE(stoppedSeen);
    EXPECT_TRUE(secondRan);
    EXPECT_FALSE(run.Running());
    EXPECT_FALSE(run.CancelRequested());  // the second job began with a fresh progress
}

TEST_F(WorkerRun, DestroyedWhileRunningItStopsTheJobWithoutReportingIt)
{
    int ends = 0;
    {
        auto run = std::make_unique<TWorkerRun>();
        ASSERT_EQ(run->Start(WaitForCancel, 0, nullptr, [&](bool) { ++ends; }), TWorkerRun::TStart::Running);
    }
    EXPECT_EQ(ends, 0);
}
