/*
 * Runs TScanRun over small temporary trees and checks, as plain strings, which calls its listener
 * receives and in what order. A recorder turns stage, row and end calls into lines of text, and
 * the call that ends the scan also sets the flag on which the pumping loop stops. A factory
 * supplies a fake version stage whose ending each test chooses, so success, failure and abort can
 * be tried without real version reading. The stages before it work on real files, so the expected
 * figures follow from the tree a test builds.
 */
#include "engine/ScanRun.h"
#include "engine/WorkFiles.h"
#include "tests/TestTree.h"
#include "tests/WaitHelpers.h"

#include <chrono>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

namespace {

// A stand-in for the version stage: reports one count, then ends, fails, or
// waits to be stopped.
class TFakeVersionStage : public TSharedThd {
public:
    enum class TEnd { Finish, Fail, AwaitStop };
    TFakeVersionStage(const std::string& workBase, TProgressEvent progress, TEnd end)
        : TSharedThd(workBase, std::move(progress), nullptr), end_(end)
    {
    }

protected:
    void DoWork() override
    {
        // Logged before the ending is chosen, so a finished, a failed and a stopped stage all
        // leave exactly one entry for the tests to find.
        Unreadable.Add("/v/locked.exe", "Permission denied", false);
        ProgressCount = 7;
        // Must come before the wait below: the abort test calls Abort() from its hook on this
        // report.
        ReportProgress();
        if (end_ == TEnd::Fail)
            throw std::runtime_error("grid refused");
        if (end_ == TEnd::AwaitStop)
            PollUntil([this] { return Terminated(); });
    }

private:
    TEnd end_;
};

const char* StageName(TScanStage stage)
{
    switch (stage) {
    case TScanStage::Walking:
        return "walk";
    case TScanStage::Merging:
        return "merge";
    case TScanStage::Grouping:
        return "group";
    case TScanStage::Versions:
        return "versions";
    }
    // Reached only by a value outside the four cases; the "?" then makes the comparison of events
    // fail.
    return "?";
}

// Writes down what the run reports, one line per call (progress and status
// are only counted: how often they arrive is the run's own business).
struct TRecorder : IScanListener {
    std::vector<std::string> Events;
    int ProgressCalls = 0;
    bool Ended = false;
    // No count can be -1, so an end that was never reported differs from one with an empty log,
    // which gives 0.
    int64_t UnreadableAtEnd = -1;
    std::function<void(TScanStage)> OnProgressHook;

    void OnStageStarted(TScanStage stage, const TScanFigures& f) override
    {
        // The figures read files/runs/passes: "start merge 3/1/0" is three files in one run with
        // no pass made.
        Events.push_back(std::string("start ") + StageName(stage) + " " + std::to_string(f.FileCount) + "/" +
                         std::to_string(f.RunCount) + "/" + std::to_string(f.PassCount));
    }
    void OnStageDone(TScanStage stage, const TScanFigures& f) override
    {
        Events.push_back(std::string("done ") + StageName(stage) + " " + std::to_string(f.FileCount));
    }
    void OnProgress(TScanStage stage, int32_t, bool) override
    {
        ++ProgressCalls;
        if (OnProgressHook)
            OnProgressHook(stage);
    }
    void OnStatus(TScanStage, const std::string&) override {}
    void OnRowFound(const TFoundRow& row) override
    {
        Events.push_back("row " + std::to_string(row.Group) + " " + std::string(row.Name) + " " +
                         std::to_string(row.Size));
    }
    void OnEnded(TScanOutcome outcome, const std::string& stageWord, const std::string& message,
                 const TUnreadableLog& unreadable) override
    {
        // Indexed by the outcome's numeric value, so the order here must match TScanOutcome.
        const char* names[] = {"Finished", "Failed", "Aborted"};
        // An empty word and message still leave their separators, hence the two trailing blanks in
        // "end Finished  ".
        Events.push_back(std::string("end ") + names[int(outcome)] + " " + stageWord + " " + message);
        UnreadableAtEnd = unreadable.Count();
        Ended = true;
    }
};

// Runs the scan to its end from this thread, which plays the main thread.
void RunToEnd(TScanRun& run, TRecorder& rec)
{
    TLoopDispatcher loop;
    // The dispatcher is a local object: it is set before the run starts and cleared only once no
    // thread is live, or a pointer to it would outlast it.
    SetMainThreadDispatcher(&loop);
    run.Start();
    loop.RunUntil([&] { return rec.Ended; });
    TThread::WaitForNoLiveThreads();
    SetMainThreadDispatcher(nullptr);
}

TScanParams TreeParams(TTestTree& tree, bool showVersion)
{
    TScanParams params;
    // The work files go in "w", beside the scanned "data" folder, so they don't add to the file
    // counts.
    params.WorkBase = tree.Folder("w") + "/DUPE$$$$";
    params.StartFolders = {tree.Path("data")};
    params.Criteria.ShowVersion = showVersion;
    return params;
}

TScanRun::TVersionStageFactory FakeVersions(TFakeVersionStage::TEnd end)
{
    return [end](const std::string& workBase, TProgressEvent progress) -> TSharedThd* {
        return new TFakeVersionStage(workBase, std::move(progress), end);
    };
}

}  // namespace

TEST(ScanRun, RunsTheStagesInOrderAndTheVersionStageOnlyWhenAskedAndSupplied)
{
    TTestTree tree;
    tree.File("data/a/x.txt", "12");
    tree.File("data/b/x.txt", "34");
    tree.File("data/c/y.txt", "5");
    const std::string size2 = "2";
    // Both x.txt files hold two bytes and form group 1; y.txt has no partner and yields no row,
    // though it counts among the 3 files.
    const std::vector<std::string> groupingAndBefore = {
        "start walk 0/0/0",  "done walk 3",          "start merge 3/1/0",    "done merge 3",
        "start group 3/1/0", "row 1 x.txt " + size2, "row 1 x.txt " + size2, "done group 3"};
    struct TCase {
        bool showVersion;
        bool supplied;
        std::vector<std::string> tail;
        // Only the fake stage logs an entry here, so 1 also shows that it ran.
        int64_t unreadable;
    } cases[] = {
        {true, true, {"start versions 3/1/0", "done versions 3", "end Finished  "}, 1},
        {true, false, {"end Finished  "}, 0},
        {false, true, {"end Finished  "}, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.showVersion) + std::to_string(c.supplied));
        TRecorder rec;
        TScanRun run(TreeParams(tree, c.showVersion), rec,
                     c.supplied ? FakeVersions(TFakeVersionStage::TEnd::Finish) : nullptr);
        RunToEnd(run, rec);
        std::vector<std::string> expected = groupingAndBefore;
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(rec.Events, expected);
        EXPECT_EQ(rec.UnreadableAtEnd, c.unreadable);
        EXPECT_FALSE(run.Running());
        EXPECT_EQ(run.Figures().FileCount, 3);
        // The cases share one tree and so one work base; the next must not meet this one's files.
        CleanWorkFiles(run.Params().WorkBase);
    }
}

TEST(ScanRun, AnEmptyWalkEndsTheScanWithoutFurtherStages)
{
    TTestTree tree;
    tree.Folder("data/empty");
    TRecorder rec;
    // The stage is both asked for and supplied, so only the empty walk can account for its
    // absence.
    TScanRun run(TreeParams(tree, true), rec, FakeVersions(TFakeVersionStage::TEnd::Finish));
    RunToEnd(run, rec);
    EXPECT_EQ(rec.Events, (std::vector<std::string>{"start walk 0/0/0", "done walk 0", "end Finished  "}));
}

TEST(ScanRun, AFailedStageEndsTheScanWithItsWordAndKeepsWhatItCouldNotRead)
{
    TTestTree tree;
    tree.File("data/a/x.txt", "12");
    tree.File("data/b/x.txt", "34");
    TRecorder rec;
    TScanRun run(TreeParams(tree, true), rec, FakeVersions(TFakeVersionStage::TEnd::Fail));
    RunToEnd(run, rec);
    // With fewer than two events, size() - 2 below would wrap round to a huge index.
    ASSERT_GE(rec.Events.size(), 2u);
    // The start line sits right before the end: a failed stage gets no "done" line.
    EXPECT_EQ(rec.Events[rec.Events.size() - 2], "start versions 2/1/0");
    EXPECT_EQ(rec.Events.back(), "end Failed version-checking grid refused");
    EXPECT_EQ(rec.UnreadableAtEnd, 1);
    EXPECT_EQ(run.Unreadable().Count(), 1);
    CleanWorkFiles(run.Params().WorkBase);
}

TEST(ScanRun, AbortEndsTheRunningStageInsteadOfStartingTheNext)
{
    TTestTree tree;
    tree.File("data/a/x.txt", "12");
    tree.File("data/b/x.txt", "34");
    TRecorder rec;
    TScanRun run(TreeParams(tree, true), rec, FakeVersions(TFakeVersionStage::TEnd::AwaitStop));
    rec.OnProgressHook = [&](TScanStage stage) {
        // Abort() on an idle run reports an end of its own, as shown below, so a late progress
        // call must not reach it.
        if (stage == TScanStage::Versions && run.Running())
            run.Abort();
    };
    RunToEnd(run, rec);
    EXPECT_EQ(rec.Events.back(), "end Aborted  ");
    EXPECT_EQ(rec.Events[rec.Events.size() - 2], "start versions 2/1/0");
    EXPECT_EQ(rec.UnreadableAtEnd, 1);  // the stopped stage's log still counts
    CleanWorkFiles(run.Params().WorkBase);

    // Nothing running: the abort is reported at once.
    TRecorder idle;
    TScanRun notStarted(TreeParams(tree, false), idle);
    notStarted.Abort();
    // RunToEnd was not used and no dispatcher is set, so the event must come from within Abort()
    // itself.
    EXPECT_EQ(idle.Events, std::vector<std::string>{"end Aborted  "});
}
