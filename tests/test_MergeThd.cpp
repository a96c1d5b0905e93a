/*
 * Builds small sorted run files in a scratch folder, lets a merge worker join them and checks what
 * is left on disk, what was reported and which descriptors stay open. Inputs and expected result
 * are sorted with the same TLineLess, so the output can be compared line for line. The runs must
 * be on disk before the worker starts, numbered from 0, and the merged run is read back under
 * number 0. The last test needs no files and checks how a file count turns into runs and passes.
 */
#include "engine/ScanStages.h"
#include "platform/LineCompare.h"
#include "platform/TextFile.h"
#include "tests/TestTree.h"
#include "tests/WorkerHarness.h"

#include <algorithm>
#include <dirent.h>
#include <gtest/gtest.h>
#include <random>
#include <unistd.h>

namespace {

// Sorts its own copy, so the caller's order stays as it was. An ASSERT here leaves only this
// helper: the failure is recorded and the calling test goes on.
void WriteRun(const std::string& workBase, int k, std::vector<std::string> lines)
{
    std::sort(lines.begin(), lines.end(), TLineLess());
    TTextWriter out;
    ASSERT_TRUE(out.Create(RunFileName(workBase, k)));
    for (auto& l : lines)
        out.WriteLine(l);
    out.Close();
}

// The count includes "." and ".." and the descriptor that opendir itself holds, so only the
// difference between two calls means anything.
int OpenFileCount()
{
    int n = 0;
    DIR* d = ::opendir("/proc/self/fd");
    while (d && ::readdir(d))
        ++n;
    if (d)
        ::closedir(d);
    return n;
}

std::vector<std::string> WorkFilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* d = ::opendir(folder.c_str());
    while (dirent* e = ::readdir(d))
        if (e->d_name[0] != '.')
            names.push_back(e->d_name);
    ::closedir(d);
    // readdir gives names in no fixed order, and the tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(MergeThd, MergesAnyNumberOfRunsIntoOneSortedRun)
{
    std::mt19937 rng(7);
    // One run needs no pass; three and five leave an odd run over: 5 become 3, then 2, then 1,
    // which is three passes.
    for (int runs : {1, 2, 3, 5}) {
        TTestTree tree;
        std::string wb = tree.Path("DUPE$$$$");
        std::vector<std::string> all;
        for (int k = 0; k < runs; ++k) {
            std::vector<std::string> lines;
            for (int i = 0; i < 100; ++i) {
                std::string name = "f" + std::to_string(rng() % 1000);
                if (i % 3 == 0)
                    name[0] = 'F';  // names equal without case across runs
                lines.push_back(MakeRecord(name, "/d" + std::to_string(k), rng() % 5, TFileTime{0x21}, true, false));
            }
            all.insert(all.end(), lines.begin(), lines.end());
            WriteRun(wb, k, lines);
        }
        TCallLog log;
        TWorkerResult r = RunWorker(new TMergeThd(WorkParams(wb), log.ProgressEvent(), nullptr, runs));
        ASSERT_EQ(r.ErrorCode, 0) << r.ErrorMessage;
        std::vector<std::string> merged = CrLfLines(ReadWholeFile(RunFileName(wb, 0)));
        // std::sort is not stable, so the exact comparison below also needs TLineLess to give
        // lines that differ only in case, such as f12 and F12, a fixed order.
        std::sort(all.begin(), all.end(), TLineLess());
        EXPECT_EQ(merged, all) << runs << " runs";
        // The higher numbered inputs and the temporary run must be gone, even after several
        // passes.
        EXPECT_EQ(WorkFilesIn(tree.Root()), std::vector<std::string>{"DUPE$$$$.000"});
        int passes = 0;
        for (auto& p : log.Progress) {
            // A true flag announces a pass and carries its number, counting from 1; the other
            // reports carry line counts and are passed over.
            if (p.second) {
                EXPECT_EQ(p.first, ++passes);
            }
        }
        EXPECT_EQ(passes, PassCountFor(runs));
        if (runs == 1) {
            EXPECT_TRUE(log.Progress.empty());
        }
        if (runs == 2) {
            // (1, true), then every 32nd line read of both runs.
            ASSERT_FALSE(log.Progress.empty());
            EXPECT_EQ(log.Progress[0], std::make_pair(1, true));
            EXPECT_TRUE(CountsEvery32UpTo({log.Progress.begin() + 1, log.Progress.end()}, 200));
        }
    }
}

// Merging must not drop duplicates: two lines in run 0 and one in run 1 give three.
TEST(MergeThd, EqualLinesInTwoRunsAreBothKept)
{
    TTestTree tree;
    std::string wb = tree.Path("DUPE$$$$");
    std::string same = MakeRecord("a", "/x", 1, TFileTime{0x21}, true, false);
    WriteRun(wb, 0, {same, MakeRecord("b", "/x", 1, TFileTime{0x21}, true, false)});
    WriteRun(wb, 1, {same});
    TWorkerResult r = RunWorker(new TMergeThd(WorkParams(wb), nullptr, nullptr, 2));
    ASSERT_EQ(r.ErrorCode, 0);
    EXPECT_EQ(CrLfLines(ReadWholeFile(RunFileName(wb, 0))).size(), 3u);
}

TEST(MergeThd, MissingRunFailsWithFileNotFoundAndLeavesNoFileOpen)
{
    TTestTree tree;
    std::string wb = tree.Path("DUPE$$$$");
    WriteRun(wb, 0, {"a?/*0000000000000001"});
    WriteRun(wb, 2, {"c?/*0000000000000001"});
    // Taken just before the worker runs. Run 0 exists and run 1 does not, so a file opened before
    // the failure must be closed too.
    int before = OpenFileCount();
    TWorkerResult r = RunWorker(new TMergeThd(WorkParams(wb), nullptr, nullptr, 3));
    EXPECT_EQ(r.ErrorCode, -1);
    EXPECT_EQ(r.ErrorMessage, "File not found");
    EXPECT_EQ(OpenFileCount(), before);
}

TEST(MergeThd, TerminationDeletesAndRenamesNothing)
{
    TTestTree tree;
    std::string wb = tree.Path("DUPE$$$$");
    for (int k = 0; k < 4; ++k) {
        std::vector<std::string> lines;
        // Run 0 gets n0, n4, n8 and run 1 gets n1, n5, n9, so the runs interleave and none could
        // simply be appended to another.
        for (int i = 0; i < 1000; ++i)
            lines.push_back(MakeRecord("n" + std::to_string(i * 4 + k), "/", 1, TFileTime{0x21}, true, false));
        WriteRun(wb, k, lines);
    }
    // Declared ahead of the callback, which captures the variable by reference and so sees the
    // pointer assigned later, before the worker starts.
    TMergeThd* worker = nullptr;
    int before = OpenFileCount();
    // Stopped while the first pass starts (a new pass waits until it is
    // shown, so the stop comes before any run is merged away).
    TProgressEvent progress = [&](int32_t count, bool newPhase) {
        if (newPhase && count == 1)
            worker->Terminate();
    };
    worker = new TMergeThd(WorkParams(wb), progress, nullptr, 4);
    TWorkerResult r = RunWorker(worker);
    // Being stopped is not a failure, so the code stays 0.
    EXPECT_EQ(r.ErrorCode, 0);
    EXPECT_EQ(OpenFileCount(), before);
    // All four inputs are still there, beside the partial temporary run.
    EXPECT_EQ(WorkFilesIn(tree.Root()), (std::vector<std::string>{"DUPE$$$$.$$$", "DUPE$$$$.000", "DUPE$$$$.001",
                                                                  "DUPE$$$$.002", "DUPE$$$$.003"}));
    EXPECT_TRUE(CleanWorkFiles(wb).empty());
    EXPECT_TRUE(WorkFilesIn(tree.Root()).empty());
}

TEST(ScanPlan, RunAndPassCounts)
{
    // A run holds up to 4096 files, so 20000 files need 5 runs. Each pass halves the runs,
    // rounding up: 9, 5, 3, 2, 1 makes four passes.
    struct Case {
        int files, runs, passes;
    } cases[] = {{0, 0, 0},     {1, 1, 0},     {4096, 1, 0},  {4097, 2, 1},
                 {12288, 3, 2}, {16384, 4, 2}, {20000, 5, 3}, {32769, 9, 4}};
    for (auto c : cases) {
        EXPECT_EQ(RunCountFor(c.files), c.runs) << c.files;
        EXPECT_EQ(PassCountFor(c.runs), c.passes) << c.files;
    }
    // name, size, date, contents, versions
    EXPECT_EQ(BuildCriteriaText({true, true, false, false, false}), "size, name");
    EXPECT_EQ(BuildCriteriaText({true, false, false, false, false}), "name");
    // The words follow an order of their own, not that of the flags: contents comes before name,
    // and date is last.
    EXPECT_EQ(BuildCriteriaText({true, true, true, true, false}), "size, contents, name, date");
    EXPECT_EQ(BuildCriteriaText({false, true, true, false, false}), "size, date");
}
