/*
 * Runs the version-lookup worker over an in-memory results grid and checks which rows it visits,
 * what it writes and when it reports progress. RunWorker drives the worker and returns its error
 * code, message and end-call count. Meanwhile the worker reads names and folders from TFakeGrid
 * and writes versions back to it. Most tests replace the file lookup with TWatchedVerInfoThd, so
 * their paths need not exist; the last one runs the real lookup on fixture files. The lists filled
 * during a run are read only after RunWorker has returned.
 */
#include "engine/VerInfoThd.h"

#include "platform/Exceptions.h"
#include "tests/TestTree.h"
#include "tests/WorkerHarness.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

const std::string Fixtures = PAIRSIFT_PE_FIXTURES;

// A results grid of six columns: the title row, one row per file and the
// trailing empty row. It checks that it is only touched in the main thread.
class TFakeGrid : public TVersionGrid {
public:
    struct TFile {
        std::string Folder, Name, Version;
    };
    explicit TFakeGrid(const std::vector<TFile>& files) : main_(std::this_thread::get_id())
    {
        // Row 0 holds the titles, so the file at index i of the list lands in row i + 1. With 8
        // files the grid has 10 rows, and row 9 is the empty one.
        rows_.push_back({"", "Name", "Folder", "Size", "Date", "Version"});
        for (const TFile& f : files)
            rows_.push_back({"", f.Name, f.Folder, "", "", f.Version});
        rows_.push_back(std::vector<std::string>(6));
    }
    int RowCount() const override
    {
        CheckThread();
        return int(rows_.size());
    }
    std::string Cell(int col, int row) const override
    {
        CheckThread();
        if (throwOnRead_)
            throw Exception("Grid index out of range");
        // Only reads of the name column are logged, which gives one entry per visited row however
        // many other cells the worker reads there.
        if (col == NameColumn)
            NameReads.push_back(row);
        return rows_.at(row).at(col);
    }
    void SetCell(int col, int row, const std::string& text) override
    {
        CheckThread();
        rows_.at(row).at(col) = text;
    }
    std::string Version(int row) const { return rows_.at(row).at(VersionColumn); }
    void ThrowOnRead() { throwOnRead_ = true; }

    // Mutable because Cell() is const and still has to log the visit.
    mutable std::vector<int> NameReads;  // rows, in the order visited

private:
    // EXPECT_EQ records a failure without throwing, so a call from the wrong thread fails the test
    // but does not itself end the worker's stage.
    void CheckThread() const { EXPECT_EQ(std::this_thread::get_id(), main_) << "grid touched by the worker"; }
    std::vector<std::vector<std::string>> rows_;
    std::thread::id main_;
    bool throwOnRead_ = false;
};

// Records the files looked up instead of reading them; every file but
// "none.exe" has the version "v" + its path.
class TWatchedVerInfoThd : public TVerInfoThd {
public:
    TWatchedVerInfoThd(TProgressEvent onProgress, TVersionGrid& grid, std::vector<std::string>& lookups)
        : TVerInfoThd("/tmp/DUPE$$$$", std::move(onProgress), grid), lookups_(lookups)
    {
    }

protected:
    std::string GetVersionText(const std::string& path) override
    {
        lookups_.push_back(path);
        return path.find("none.exe") != std::string::npos ? std::string() : "v" + path;
    }

private:
    // The list belongs to the test, so its entries do not depend on how long the worker object
    // lives.
    std::vector<std::string>& lookups_;
};

std::vector<TFakeGrid::TFile> NumberedPrograms(int count)
{
    std::vector<TFakeGrid::TFile> files;
    // Numbering starts at 1 so that p<n>.exe sits in grid row n; p66.exe is in row 66.
    for (int i = 1; i <= count; ++i)
        files.push_back({"/apps", "p" + std::to_string(i) + ".exe", ""});
    return files;
}

TEST(VerInfoThd, LooksUpOnlyProgramsAndLibrariesFromTheBottomUp)
{
    TFakeGrid grid({
        {"/a", "SETUP.EXE", ""},
        {"/a", "readme.txt", "kept"},
        {"/b", "setup.exe", ""},
        {"/b", "archive.exe.bak", ""},
        {"/c.exe", "DLL", ""},      // the dot in the folder does not count
        {"/", "Lib.Dll", ""},       // the root folder needs no second separator
        {"/d", "none.exe", "old"},  // no version: the cell keeps what it had
        {"/d", ".exe", ""},
    });
    std::vector<std::string> lookups;
    TCallLog log;
    TWorkerResult r = RunWorker(new TWatchedVerInfoThd(log.ProgressEvent(), grid, lookups));

    EXPECT_EQ(r.ErrorCode, 0);
    EXPECT_EQ(r.EndCalls, 1);
    // The extension is matched without regard to case and only at the end of the name. A bare
    // ".exe" counts, while "archive.exe.bak" does not.
    EXPECT_EQ(lookups,
              (std::vector<std::string>{"/d/.exe", "/d/none.exe", "/Lib.Dll", "/b/setup.exe", "/a/SETUP.EXE"}));
    // The name of each row is read, including the trailing empty row 9, but the title row 0 is
    // left alone.
    EXPECT_EQ(grid.NameReads, (std::vector<int>{9, 8, 7, 6, 5, 4, 3, 2, 1}));
    const std::vector<std::string> versions = {"v/a/SETUP.EXE", "kept", "v/b/setup.exe", "", "",
                                               "v/Lib.Dll",     "old",  "v/d/.exe",      ""};
    for (int row = 1; row <= 9; ++row)
        EXPECT_EQ(grid.Version(row), versions[row - 1]) << "row " << row;
    // The cursor is one less than the row it reads. For 8 files it runs from 8 down to 0 and then
    // to -1, and passes a multiple of 32 only at 0.
    EXPECT_EQ(log.Progress, (std::vector<std::pair<int32_t, bool>>{{0, false}}));
}

TEST(VerInfoThd, ProgressComesAtEveryThirtySecondRowFromTheBottom)
{
    // Progress is reported after the cursor has moved down, so the starting value is not reported.
    // With 32 files the cursor starts at 32 on the empty row 33, and the first report is the 0 it
    // reaches after row 2.
    const struct {
        int files;
        std::vector<int32_t> progress;
    } cases[] = {
        {0, {}},  // only the empty row: the cursor goes from 0 to -1
        {31, {0}},
        {32, {0}},
        {100, {96, 64, 32, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.files);
        TFakeGrid grid(NumberedPrograms(c.files));
        std::vector<std::string> lookups;
        TCallLog log;
        TWorkerResult r = RunWorker(new TWatchedVerInfoThd(log.ProgressEvent(), grid, lookups));
        std::vector<int32_t> counts;
        for (const auto& p : log.Progress) {
            counts.push_back(p.first);
            EXPECT_FALSE(p.second);
        }
        EXPECT_EQ(counts, c.progress);
        // The cursor ends at -1, one below the value that belongs to row 1.
        EXPECT_EQ(r.ProgressCount, -1);
        EXPECT_EQ(int(lookups.size()), c.files);
        EXPECT_EQ(int(grid.NameReads.size()), c.files + 1);
    }
}

TEST(VerInfoThd, TerminationStopsBeforeTheNextRowAndKeepsWhatWasWritten)
{
    TFakeGrid grid(NumberedPrograms(100));
    std::vector<std::string> lookups;
    // Declared before the worker is built because the progress callback captures it by reference.
    // The assignment must be complete before the callback reaches count 64.
    TVerInfoThd* worker = nullptr;
    std::vector<int32_t> progress;
    worker = new TWatchedVerInfoThd(
        [&](int32_t count, bool) {
            progress.push_back(count);
            if (count == 64)
                worker->Terminate();
        },
        grid, lookups);
    TWorkerResult r = RunWorker(worker);

    // Stopping through Terminate() is no error: the code stays 0 and the end is still signalled
    // once.
    EXPECT_EQ(r.ErrorCode, 0);
    EXPECT_EQ(r.EndCalls, 1);
    EXPECT_EQ(progress, (std::vector<int32_t>{96, 64}));
    // The cursor reached 64 after row 66; row 65 was never read.
    EXPECT_EQ(lookups.size(), 35u);
    EXPECT_EQ(grid.NameReads.back(), 66);
    EXPECT_EQ(grid.Version(66), "v/apps/p66.exe");
    EXPECT_EQ(grid.Version(100), "v/apps/p100.exe");
    EXPECT_EQ(grid.Version(65), "");
}

TEST(VerInfoThd, AFailingGridEndsTheStageWithItsMessage)
{
    TFakeGrid grid(NumberedPrograms(3));
    // Reading any cell now throws inside the grid call, and the worker has to turn that into its
    // own error result. No lookup can follow, since no name was obtained.
    grid.ThrowOnRead();
    std::vector<std::string> lookups;
    TCallLog log;
    TWorkerResult r = RunWorker(new TWatchedVerInfoThd(log.ProgressEvent(), grid, lookups));
    EXPECT_EQ(r.ErrorCode, -1);
    EXPECT_EQ(r.ErrorMessage, "Grid index out of range");
    EXPECT_EQ(r.EndCalls, 1);
    EXPECT_TRUE(lookups.empty());
}

TEST(VerInfoThd, WritesTheVersionsOfRealFiles)
{
    TTestTree tree;
    tree.File("bin/App.EXE", ReadWholeFile(Fixtures + "/version-x86.exe"));
    tree.File("bin/core.dll", ReadWholeFile(Fixtures + "/version-x64.dll"));
    tree.File("bin/short.exe", ReadWholeFile(Fixtures + "/short-x64.exe"));
    tree.File("bin/core.dat", ReadWholeFile(Fixtures + "/version-x64.dll"));
    const std::string bin = tree.Path("bin");
    TFakeGrid grid({{bin, "App.EXE", ""},
                    {bin, "core.dll", ""},
                    {bin, "short.exe", ""},
                    {bin, "core.dat", ""},
                    {bin, "gone.exe", ""}});
    TCallLog log;
    // Uses the worker class itself, so extension filter, path building and file parsing are tested
    // together.
    TWorkerResult r = RunWorker(new TVerInfoThd("/tmp/DUPE$$$$", log.ProgressEvent(), grid));
    EXPECT_EQ(r.ErrorCode, 0);
    EXPECT_EQ(grid.Version(1), "1.0.0.0");
    EXPECT_EQ(grid.Version(2), "1.0.0.0");
    EXPECT_EQ(grid.Version(3), "");
    EXPECT_EQ(grid.Version(4), "");  // a library's bytes under another name
    EXPECT_EQ(grid.Version(5), "");  // missing
}

}  // namespace
