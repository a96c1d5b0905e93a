#include "DupThds.h"
#include "LineCompare.h"
#include "TextFile.h"
#include "TestTree.h"
#include "WorkerHarness.h"

#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

struct TScanRun {
    TWorkerResult Result;
    TCallLog Log;
    std::vector<std::vector<std::string>> Runs;  // lines of each run file written
};

struct TScanSetup {
    bool SameSize = true, SameDate = false;
    std::vector<std::string> Folders, Names, Exts;
    std::function<void(TCallLog&, TSharedThd*)> OnStatusHook;
};

TScanRun Scan(const std::string& workBase, const std::vector<std::string>& start, TScanSetup setup = {})
{
    TScanRun run;
    TSharedThd* worker = nullptr;
    TStatusEvent status = [&](const std::string& text) {
        run.Log.Status.push_back(text);
        if (setup.OnStatusHook)
            setup.OnStatusHook(run.Log, worker);
    };
    worker = new TScanFilThd(workBase, run.Log.ProgressEvent(), status, start, true, setup.SameSize,
                             setup.SameDate, &setup.Folders, &setup.Names, &setup.Exts);
    run.Result = RunWorker(worker);
    for (int k = 0;; ++k) {
        std::string path = RunFileName(workBase, k);
        if (::access(path.c_str(), F_OK) != 0)
            break;
        run.Runs.push_back(CrLfLines(ReadWholeFile(path)));
    }
    return run;
}

std::vector<std::string> RecordedPaths(const TScanRun& run)
{
    std::vector<std::string> paths;
    for (const auto& lines : run.Runs)
        for (const auto& line : lines)
            paths.push_back(RecordPath(line, true, false));
    std::sort(paths.begin(), paths.end());
    return paths;
}

}  // namespace

TEST(ScanFilThd, RunFilesAtThe4096Boundary)
{
    for (int files : {0, 1, 4096, 4097}) {
        TTestTree tree;
        std::string data = tree.Folder("data");
        for (int i = 0; i < files; ++i)
            tree.File("data/d" + std::to_string(i / 1000) + "/f" + std::to_string(i), "x");
        TScanRun run = Scan(tree.Path("DUPE$$$$"), {data});
        ASSERT_EQ(run.Result.ErrorCode, 0) << run.Result.ErrorMessage;
        EXPECT_EQ(run.Result.ProgressCount, files);
        ASSERT_EQ(int(run.Runs.size()), RunCountFor(files)) << files;
        if (files == 4096) {
            EXPECT_EQ(run.Runs[0].size(), 4096u);
        }
        if (files == 4097) {
            EXPECT_EQ(run.Runs[0].size(), 4096u);
            EXPECT_EQ(run.Runs[1].size(), 1u);
        }
        for (const auto& lines : run.Runs)
            EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end(), TLineLess()));
        // One progress call per 32 files, with the running count.
        EXPECT_EQ(run.Log.Progress.size(), size_t(files / 32));
        if (!run.Log.Progress.empty()) {
            EXPECT_EQ(run.Log.Progress.back(), std::make_pair(int32_t(files / 32 * 32), false));
        }
    }
}

TEST(ScanFilThd, ExclusionsOfFoldersNamesAndExtensions)
{
    TTestTree tree;
    tree.File("a.tmp", "1");
    tree.File("B.TMP", "1");
    tree.File("a.tmp.bak", "1");
    tree.File("sub/mscreate.dir", "1");
    tree.File("noext", "1");
    tree.File("Skip/inner/x.txt", "1");
    tree.File("skipped-not/y.txt", "1");
    TScanSetup setup;
    setup.Exts = {".tmp"};
    setup.Names = {"MSCREATE.DIR"};
    setup.Folders = {tree.Path("SKIP")};  // letter case aside, the exact folder
    tree.Folder("w");
    TScanRun run = Scan(tree.Path("w/DUPE$$$$"), {tree.Root()}, setup);
    ASSERT_EQ(run.Result.ErrorCode, 0) << run.Result.ErrorMessage;
    std::vector<std::string> expected = {tree.Path("a.tmp.bak"), tree.Path("noext"), tree.Path("skipped-not/y.txt")};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(RecordedPaths(run), expected);
    EXPECT_EQ(std::count(run.Log.Status.begin(), run.Log.Status.end(), tree.Path("Skip")), 0);
}

TEST(ScanFilThd, OnlyRegularFilesAndNoHiddenOrReservedFolders)
{
    TTestTree tree;
    tree.File("docs/real.txt", "1");
    tree.File(".profile", "1");                 // hidden files are recorded
    tree.File(".cache/inside.txt", "1");        // hidden folders are not walked
    tree.File("docs/Recycled/kept.txt", "1");   // only at a volume root is Recycled skipped
    tree.File("Dupe$$$$/moved.txt", "1");       // the move-to folder at the top of home
    tree.File("target/t.txt", "1");
    ::symlink(tree.Path("docs/real.txt").c_str(), tree.Path("link-to-file").c_str());
    ::symlink(tree.Path("target").c_str(), tree.Path("docs/link-to-folder").c_str());
    ::mkfifo(tree.Path("fifo").c_str(), 0644);
    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::string sockPath = tree.Path("sock");
    if (sockPath.size() < sizeof addr.sun_path) {
        std::copy(sockPath.begin(), sockPath.end(), addr.sun_path);
        ::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
    std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", tree.Root().c_str(), 1);
    tree.Folder("w");
    TScanRun run = Scan(tree.Path("w/DUPE$$$$"), {tree.Root()});
    setenv("HOME", oldHome.c_str(), 1);
    ::close(sock);
    ASSERT_EQ(run.Result.ErrorCode, 0) << run.Result.ErrorMessage;
    std::vector<std::string> expected = {tree.Path(".profile"), tree.Path("docs/Recycled/kept.txt"),
                                         tree.Path("docs/real.txt"), tree.Path("target/t.txt")};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(RecordedPaths(run), expected);
}

TEST(ScanFilThd, NestedOrRepeatedStartFoldersAreWalkedOnce)
{
    TTestTree tree;
    tree.File("top/a.txt", "1");
    tree.File("top/inner/b.txt", "1");
    tree.Folder("w");
    TScanRun run = Scan(tree.Path("w/DUPE$$$$"), {tree.Path("top/inner"), tree.Path("top"), tree.Path("top")});
    ASSERT_EQ(run.Result.ErrorCode, 0);
    std::vector<std::string> expected = {tree.Path("top/a.txt"), tree.Path("top/inner/b.txt")};
    EXPECT_EQ(RecordedPaths(run), expected);
}

TEST(ScanFilThd, MissingStartFolderReportsItsStatusAndNothingElse)
{
    TTestTree tree;
    TScanRun run = Scan(tree.Path("DUPE$$$$"), {tree.Path("missing")});
    EXPECT_EQ(run.Result.ErrorCode, 0);
    EXPECT_EQ(run.Result.ProgressCount, 0);
    EXPECT_EQ(run.Log.Status, std::vector<std::string>{tree.Path("missing")});
    EXPECT_TRUE(run.Runs.empty());
}

TEST(ScanFilThd, TerminationStopsTheWalkAndWritesNoFurtherRun)
{
    TTestTree tree;
    for (int d = 0; d < 6; ++d)
        for (int i = 0; i < 1000; ++i)
            tree.File("data/d" + std::to_string(d) + "/f" + std::to_string(i), "x");
    tree.Folder("w");
    TScanSetup setup;
    setup.OnStatusHook = [](TCallLog& log, TSharedThd* worker) {
        if (log.Status.size() == 3)
            worker->Terminate();
    };
    TScanRun run = Scan(tree.Path("w/DUPE$$$$"), {tree.Path("data")}, setup);
    EXPECT_EQ(run.Result.ErrorCode, 0);
    EXPECT_EQ(run.Result.EndCalls, 1);
    EXPECT_EQ(run.Log.Status.size(), 3u);  // no folder entered after the request
    EXPECT_TRUE(run.Runs.empty());         // fewer than 4096 files seen: nothing written
}

TEST(ScanFilThd, RunFileThatCannotBeCreatedFailsWithItsName)
{
    TTestTree tree;
    tree.File("data/a", "1");
    std::string workBase = tree.Path("no-such-folder/DUPE$$$$");
    TScanRun run = Scan(workBase, {tree.Path("data")});
    EXPECT_EQ(run.Result.ErrorCode, -1);
    EXPECT_EQ(run.Result.ErrorMessage, "Cannot create file " + workBase + ".000");
}

TEST(ScanFilThd, FullDiskFailsWithDiskFull)
{
    TTestTree tree;
    std::string small = tree.Folder("small");
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=16k") != 0)
        GTEST_SKIP() << "cannot mount a small file system here";
    for (int i = 0; i < 500; ++i)
        tree.File("data/file-with-a-long-name-" + std::to_string(i), "x");
    TScanRun run = Scan(small + "/DUPE$$$$", {tree.Path("data")});
    ::umount(small.c_str());
    EXPECT_EQ(run.Result.ErrorCode, -1);
    EXPECT_EQ(run.Result.ErrorMessage, "Disk full");
}

TEST(ScanFilThd, FolderOnAnotherFileSystemIsNotEntered)
{
    TTestTree tree;
    tree.File("data/here.txt", "1");
    std::string mnt = tree.Folder("data/mnt");
    if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a file system here";
    tree.File("data/mnt/there.txt", "1");
    tree.Folder("w");
    TScanRun run = Scan(tree.Path("w/DUPE$$$$"), {tree.Path("data")});
    TScanRun inside = Scan(tree.Path("w/DUPE$$$$"), {mnt});  // named itself, it is walked
    ::umount(mnt.c_str());
    EXPECT_EQ(RecordedPaths(run), std::vector<std::string>{tree.Path("data/here.txt")});
    EXPECT_EQ(RecordedPaths(inside), std::vector<std::string>{tree.Path("data/mnt/there.txt")});
}
