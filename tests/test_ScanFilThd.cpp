#include "engine/ScanStages.h"
#include "platform/FileHandleBudget.h"
#include "platform/LineCompare.h"
#include "platform/TextFile.h"
#include "tests/TestTree.h"
#include "tests/WorkerHarness.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct TScanRun {
    TWorkerResult Result;
    TCallLog Log;
    std::vector<std::vector<std::string>> Runs;  // lines of each run file written
    std::vector<TUnreadable> Unreadable;
    int64_t UnreadableCount = 0;
};

struct TScanSetup {
    bool SameSize = true, SameDate = false;
    std::vector<std::string> Folders, Names, Exts;
    std::function<void(TCallLog&, TSharedThd*)> OnStatusHook;
};

// Keeps what the walk could not read, which goes with the worker when it ends.
class TLoggedScan : public TScanFilThd {
public:
    using TScanFilThd::TScanFilThd;
    TScanRun* Out = nullptr;

protected:
    void DoTerminate() override
    {
        Out->Unreadable = GetUnreadable().Kept();
        Out->UnreadableCount = GetUnreadable().Count();
        TScanFilThd::DoTerminate();
    }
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
    TScanParams params;
    params.WorkBase = workBase;
    params.StartFolders = start;
    params.Criteria.SameSize = setup.SameSize;
    params.Criteria.SameDate = setup.SameDate;
    params.ExcludedFolders = setup.Folders;
    params.ExcludedNames = setup.Names;
    params.ExcludedExts = setup.Exts;
    auto* scan = new TLoggedScan(params, run.Log.ProgressEvent(), status);
    scan->Out = &run;
    worker = scan;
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
        // A progress report per 32 files, with the running count.
        EXPECT_TRUE(CountsEvery32UpTo(run.Log.Progress, files)) << files;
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
    tree.File("skip/inner/z.txt", "1");  // paths differ by letter case
    tree.File("skipped-not/y.txt", "1");
    tree.File("Other/o.txt", "1");
    // Extensions of several parts match the end of the name after any dot.
    tree.File("x.tar.gz", "1");
    tree.File("Y.TAR.GZ", "1");
    tree.File("x.gz", "1");
    tree.File("tar.gz", "1");
    ::symlink(tree.Path("Other").c_str(), tree.Path("alias").c_str());
    TScanSetup setup;
    setup.Exts = {".tmp", ".tar.gz"};
    setup.Names = {"MSCREATE.DIR"};
    // The exact folder, and one named through a link, as the walk meets it.
    setup.Folders = {tree.Path("Skip"), tree.Path("alias")};
    tree.Folder("w");
    TScanRun run = Scan(tree.Path("w/DUPE$$$$"), {tree.Root()}, setup);
    ASSERT_EQ(run.Result.ErrorCode, 0) << run.Result.ErrorMessage;
    std::vector<std::string> expected = {tree.Path("a.tmp.bak"),        tree.Path("noext"),
                                         tree.Path("skip/inner/z.txt"), tree.Path("skipped-not/y.txt"),
                                         tree.Path("tar.gz"),           tree.Path("x.gz")};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(RecordedPaths(run), expected);
    EXPECT_EQ(std::count(run.Log.Status.begin(), run.Log.Status.end(), tree.Path("Skip")), 0);
}

TEST(ScanFilThd, OnlyRegularFilesAndNoHiddenOrReservedFolders)
{
    TTestTree tree;
    tree.File("docs/real.txt", "1");
    tree.File(".profile", "1");                // hidden files are recorded
    tree.File(".cache/inside.txt", "1");       // hidden folders are not walked
    tree.File("docs/Recycled/kept.txt", "1");  // only at a volume root is Recycled skipped
    tree.File("Dupe$$$$/moved.txt", "1");      // the move-to folder at the top of home
    tree.File("target/t.txt", "1");
    ::symlink(tree.Path("docs/real.txt").c_str(), tree.Path("link-to-file").c_str());
    ::symlink(tree.Path("target").c_str(), tree.Path("docs/link-to-folder").c_str());
    ::mkfifo(tree.Path("fifo").c_str(), 0644);
    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string sockPath = tree.Path("sock");
    if (sockPath.size() < sizeof addr.sun_path) {
        std::copy(sockPath.begin(), sockPath.end(), addr.sun_path);
        (void)::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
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
    // Not an error, but not passed over in silence either.
    ASSERT_EQ(run.Unreadable.size(), 1u);
    EXPECT_EQ(run.Unreadable[0].Path, tree.Path("missing"));
    EXPECT_EQ(run.Unreadable[0].Reason, "No such file or directory");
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
    // One walker: the folders it reports are then all the walk has read.
    TScanFilThd::SetWalkersForTesting(1);
    TScanRun run = Scan(tree.Path("w/DUPE$$$$"), {tree.Path("data")}, setup);
    TScanFilThd::SetWalkersForTesting(0);
    EXPECT_EQ(run.Result.ErrorCode, 0);
    EXPECT_EQ(run.Result.EndCalls, 1);
    // Folder names go over without the walker waiting, so a name reported
    // before the request can still arrive after it: the one already posted,
    // and the folder being opened when the request came.
    EXPECT_GE(run.Log.Status.size(), 3u);
    EXPECT_LE(run.Log.Status.size(), 5u);
    // At most four folders of 1000 files were listed: a walk that went on
    // would have written a run of 4096 of its 6000 files.
    EXPECT_TRUE(run.Runs.empty());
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

namespace {

// What a scan run in a child process saw, sent back through a pipe.
struct TChildScan {
    bool Ran = false;  // the child set itself up, scanned and reported
    int32_t ErrorCode = 0;
    std::string ErrorMessage;
    std::vector<std::string> Paths;       // sorted
    std::vector<std::string> Unreadable;  // "folder|file path: reason", sorted
    int64_t UnreadableCount = 0;
};

std::string Describe(const TUnreadable& u) { return (u.Folder ? "folder " : "file ") + u.Path + ": " + u.Reason; }

// Runs prepare() and then the scan in a forked child, so that a lowered limit
// or another user stays there. A child that takes over a minute is killed.
TChildScan ScanInChild(const std::string& workBase, const std::vector<std::string>& start,
                       const std::function<bool()>& prepare)
{
    TChildScan out;
    int fds[2];
    if (::pipe(fds) != 0)
        return out;
    pid_t pid = ::fork();
    if (pid < 0)
        return out;
    if (pid == 0) {
        ::close(fds[0]);
        if (!prepare())
            ::_exit(2);
        TScanRun run = Scan(workBase, start);
        std::string text = "E\t" + std::to_string(run.Result.ErrorCode) + "\t" + run.Result.ErrorMessage + "\n";
        text += "C\t" + std::to_string(run.UnreadableCount) + "\n";
        for (const auto& u : run.Unreadable)
            text += "U\t" + Describe(u) + "\n";
        for (const auto& p : RecordedPaths(run))
            text += "P\t" + p + "\n";
        for (size_t at = 0; at < text.size();) {
            ssize_t n = ::write(fds[1], text.data() + at, text.size() - at);
            if (n <= 0)
                ::_exit(3);
            at += size_t(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, int(left.count())) <= 0)
            continue;
        char buf[4096];
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        text.append(buf, size_t(n));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    out.Ran = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::string rest = line.size() > 2 ? line.substr(2) : std::string();
        if (line[0] == 'E') {
            size_t tab = rest.find('\t');
            out.ErrorCode = std::stoi(rest.substr(0, tab));
            out.ErrorMessage = rest.substr(tab + 1);
        } else if (line[0] == 'C') {
            out.UnreadableCount = std::stoll(rest);
        } else if (line[0] == 'U') {
            out.Unreadable.push_back(rest);
        } else if (line[0] == 'P') {
            out.Paths.push_back(rest);
        }
    }
    std::sort(out.Unreadable.begin(), out.Unreadable.end());
    return out;
}

// Drops root's rights for good, so that file permissions apply to the walk.
bool BecomeNobody()
{
    if (::geteuid() != 0)
        return true;
    return ::setgroups(0, nullptr) == 0 && ::setresgid(65534, 65534, 65534) == 0 &&
           ::setresuid(65534, 65534, 65534) == 0;
}

// A tree another user can walk and write its run files into.
void OpenToEveryone(TTestTree& tree)
{
    ::chmod(tree.Root().c_str(), 0755);
    ::chmod(tree.Folder("w").c_str(), 0777);
}

// A chain of folders `depth` deep under `top`, each with a side folder that
// holds a file, and a file at the bottom: leaving a level of the chain, the
// walk still has that level's side folder to enter. Returns the files.
std::vector<std::string> MakeDeepChain(TTestTree& tree, const std::string& top, int depth)
{
    std::vector<std::string> files;
    std::string rel = top;
    for (int i = 0; i < depth; ++i) {
        rel += "/d";
        files.push_back(tree.File(rel + "/s/f", "x"));
    }
    files.push_back(tree.File(rel + "/bottom.txt", "x"));
    return files;
}

int OpenHandleCount()
{
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (dirent* e = ::readdir(d))
            n += e->d_name[0] != '.';
        ::closedir(d);
    }
    return n;
}

// Creates `name` in the open folder dirFd and returns the new folder's handle.
int MakeFolderAt(int dirFd, const std::string& name)
{
    ::mkdirat(dirFd, name.c_str(), 0755);
    return ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

void WriteFileAt(int dirFd, const std::string& name)
{
    int fd = ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        (void)::write(fd, "x", 1);
        ::close(fd);
    }
}

// Removes a folder and everything in it through handles, so that paths
// longer than PATH_MAX are no obstacle.
void RemoveTreeAt(int dirFd, const std::string& name)
{
    int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    std::vector<std::pair<std::string, bool>> entries;
    if (DIR* d = ::fdopendir(::dup(fd))) {
        while (dirent* e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                entries.emplace_back(e->d_name, e->d_type == DT_DIR);
        ::closedir(d);
    }
    for (const auto& [entry, folder] : entries) {
        if (folder)
            RemoveTreeAt(fd, entry);
        else
            ::unlinkat(fd, entry.c_str(), 0);
    }
    ::close(fd);
    ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
}

}  // namespace

TEST(ScanFilThd, SkippedFoldersAreNotCountedAsUnreadable)
{
    TTestTree tree;
    tree.File("data/a.txt", "1");
    tree.File("data/.hidden/b.txt", "1");
    tree.File("data/Excluded/c.txt", "1");
    tree.File("data/again/d.txt", "1");
    ::symlink(tree.Path("data/again").c_str(), tree.Path("data/link").c_str());
    tree.Folder("w");
    TScanSetup setup;
    setup.Folders = {tree.Path("data/Excluded")};
    TScanRun run = Scan(tree.Path("w/DUPE$$$$"), {tree.Path("data"), tree.Path("data/again")}, setup);
    ASSERT_EQ(run.Result.ErrorCode, 0) << run.Result.ErrorMessage;
    EXPECT_EQ(RecordedPaths(run), (std::vector<std::string>{tree.Path("data/a.txt"), tree.Path("data/again/d.txt")}));
    EXPECT_EQ(run.UnreadableCount, 0);
}

TEST(ScanFilThd, UnreadableFoldersAndFilesAreCountedAndTheirSiblingsFound)
{
    TTestTree tree;
    tree.File("data/a.txt", "1");
    tree.File("data/locked/inside.txt", "1");
    tree.File("data/listable/x.txt", "1");  // listed, but its entries cannot be looked at
    tree.File("data/open/b.txt", "1");
    tree.File("data/zz/c.txt", "1");
    OpenToEveryone(tree);
    ::chmod(tree.Path("data/locked").c_str(), 0);
    ::chmod(tree.Path("data/listable").c_str(), 0444);
    TChildScan run = ScanInChild(tree.Path("w/DUPE$$$$"), {tree.Path("data")}, BecomeNobody);
    if (!run.Ran)
        GTEST_SKIP() << "cannot run the walk as another user here";
    ASSERT_EQ(run.ErrorCode, 0) << run.ErrorMessage;
    EXPECT_EQ(run.Paths, (std::vector<std::string>{tree.Path("data/a.txt"), tree.Path("data/open/b.txt"),
                                                   tree.Path("data/zz/c.txt")}));
    EXPECT_EQ(run.UnreadableCount, 2);
    EXPECT_EQ(run.Unreadable,
              (std::vector<std::string>{"file " + tree.Path("data/listable/x.txt") + ": Permission denied",
                                        "folder " + tree.Path("data/locked") + ": Permission denied"}));
}

TEST(ScanFilThd, UnreadableStartFolderFailsTheStageWithItsReason)
{
    TTestTree tree;
    tree.File("data/a.txt", "1");
    tree.File("other/b.txt", "1");
    OpenToEveryone(tree);
    ::chmod(tree.Path("data").c_str(), 0);
    TChildScan run = ScanInChild(tree.Path("w/DUPE$$$$"), {tree.Path("other"), tree.Path("data")}, BecomeNobody);
    if (!run.Ran)
        GTEST_SKIP() << "cannot run the walk as another user here";
    EXPECT_EQ(run.ErrorCode, -1);
    EXPECT_EQ(run.ErrorMessage, "Cannot read folder " + tree.Path("data") + ": Permission denied");
    EXPECT_TRUE(run.Paths.empty());
}

TEST(ScanFilThd, FewFileHandlesStillFindEveryFile)
{
    TTestTree tree;
    std::vector<std::string> expected = MakeDeepChain(tree, "data/deep", 100);
    for (int i = 0; i < 300; ++i)
        expected.push_back(tree.File("data/wide/w" + std::to_string(i) + "/f", "x"));
    std::sort(expected.begin(), expected.end());
    tree.Folder("w");

    // The process's own limit, as a user's ulimit -n would set it.
    TChildScan limited = ScanInChild(tree.Path("w/DUPE$$$$"), {tree.Path("data")}, [] {
        struct rlimit rl {
            64, 64
        };
        if (::setrlimit(RLIMIT_NOFILE, &rl) != 0)
            return false;
        FileHandleBudget::Init();
        return true;
    });
    ASSERT_TRUE(limited.Ran);
    EXPECT_EQ(limited.ErrorCode, 0) << limited.ErrorMessage;
    EXPECT_EQ(limited.Paths, expected);
    EXPECT_EQ(limited.UnreadableCount, 0);

    // A budget down to a handful, with the levels given back and opened
    // again over and over.
    int saved = FileHandleBudget::Total();
    int handlesBefore = OpenHandleCount();
    for (int total : {2, 3, 5}) {
        FileHandleBudget::SetTotalForTesting(total);
        TScanRun run = Scan(tree.Path("w/DUPE$$$$"), {tree.Path("data")});
        EXPECT_EQ(run.Result.ErrorCode, 0) << run.Result.ErrorMessage;
        EXPECT_EQ(RecordedPaths(run), expected) << total;
        EXPECT_EQ(run.UnreadableCount, 0) << total;
        // Every handle went back, to the budget and to the system.
        EXPECT_TRUE(FileHandleBudget::TryAcquire(total)) << total;
        FileHandleBudget::Release(total);
        EXPECT_EQ(OpenHandleCount(), handlesBefore) << total;
    }
    FileHandleBudget::SetTotalForTesting(saved);
}

TEST(ScanFilThd, FilesBelowPathsLongerThanPathMaxAreRecorded)
{
    TTestTree tree;
    tree.Folder("w");
    const std::string longName(200, 'n');
    std::string top = tree.Folder("data");
    std::vector<std::string> expected;
    int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::string path = top;
    for (int i = 0; i < 25; ++i) {
        int next = MakeFolderAt(fd, longName);
        int side = MakeFolderAt(fd, "s");
        WriteFileAt(side, "f");
        ::close(side);
        expected.push_back(path + "/s/f");
        ::close(fd);
        fd = next;
        ASSERT_GE(fd, 0);
        path += "/" + longName;
    }
    WriteFileAt(fd, "deep.txt");
    ::close(fd);
    expected.push_back(path + "/deep.txt");
    ASSERT_GT(path.size(), size_t(PATH_MAX));
    std::sort(expected.begin(), expected.end());

    int saved = FileHandleBudget::Total();
    for (int total : {saved, 2}) {
        FileHandleBudget::SetTotalForTesting(total);
        TScanRun run = Scan(tree.Path("w/DUPE$$$$"), {top});
        EXPECT_EQ(run.Result.ErrorCode, 0) << run.Result.ErrorMessage;
        EXPECT_EQ(RecordedPaths(run), expected) << total;
        EXPECT_EQ(run.UnreadableCount, 0) << total;
    }
    FileHandleBudget::SetTotalForTesting(saved);
    int rootFd = ::open(tree.Root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    RemoveTreeAt(rootFd, "data");
    ::close(rootFd);
}

TEST(ScanFilThd, EveryFileCarriesItsIdentityAndModifiedAndChangeTimes)
{
    // A file of one link can have two names too (a bind mount).
    TTestTree tree;
    std::string one = tree.File("data/one", "1");
    std::string plain = tree.File("data/plain", "1");
    ASSERT_EQ(::link(one.c_str(), tree.Path("data/two").c_str()), 0);
    const struct timespec times[2] = {{1000000001, 123456789}, {1000000001, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, plain.c_str(), times, 0), 0);
    tree.Folder("w");
    TScanRun run = Scan(tree.Path("w/DUPE$$$$"), {tree.Path("data")});
    ASSERT_EQ(run.Runs.size(), 1u);
    ASSERT_EQ(run.Runs[0].size(), 3u);
    for (const auto& line : run.Runs[0]) {
        TRecordFields f = SplitRecord(line, true, false);
        struct stat st {};
        ASSERT_EQ(::stat(tree.Path("data/" + f.Name).c_str(), &st), 0);
        std::string identity;
        AppendIdentity(identity, uint64_t(st.st_dev), uint64_t(st.st_ino));
        EXPECT_EQ(f.Identity, identity) << line;
        EXPECT_EQ(f.TimeHex, FileTimeHex(FileTimeOf(st.st_mtim))) << line;
        TRecordStamp seen;
        ASSERT_TRUE(ParseRecordStamp(line, true, false, seen)) << line;
        ASSERT_TRUE(seen.HasChanged) << line;
        EXPECT_EQ(seen.Changed, FileTimeOf(st.st_ctim)) << line;
    }
}

TEST(ScanFilThd, MountPointIsLookedAtWithoutBeingOpened)
{
    // A mount point nobody may open stands for an automount point: the walk
    // must tell it is another file system without opening it, or it would
    // also mount what an automount point stands for.
    TTestTree tree;
    tree.File("data/here.txt", "1");
    std::string mnt = tree.Folder("data/mnt");
    if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k,mode=000") != 0)
        GTEST_SKIP() << "cannot mount a file system here";
    OpenToEveryone(tree);
    TChildScan run = ScanInChild(tree.Path("w/DUPE$$$$"), {tree.Path("data")}, BecomeNobody);
    ::umount(mnt.c_str());
    if (!run.Ran)
        GTEST_SKIP() << "cannot run the walk as another user here";
    EXPECT_EQ(run.ErrorCode, 0) << run.ErrorMessage;
    EXPECT_EQ(run.Paths, std::vector<std::string>{tree.Path("data/here.txt")});
    EXPECT_EQ(run.Unreadable, std::vector<std::string>{});
}

TEST(ScanFilThd, HandlesShortBehindTheBudgetsBackAreWaitedForOrFailTheStage)
{
    TTestTree tree;
    std::vector<std::string> expected = MakeDeepChain(tree, "data", 40);
    std::sort(expected.begin(), expected.end());
    tree.Folder("w");

    // The budget counts on far more handles than the process may open: the
    // walk gives back its own when an open fails for want of one.
    TChildScan run = ScanInChild(tree.Path("w/DUPE$$$$"), {tree.Path("data")}, [] {
        rlim_t limit = rlim_t(OpenHandleCount()) + 8;
        struct rlimit rl {
            limit, limit
        };
        if (::setrlimit(RLIMIT_NOFILE, &rl) != 0)
            return false;
        FileHandleBudget::SetTotalForTesting(1000);
        return true;
    });
    ASSERT_TRUE(run.Ran);
    EXPECT_EQ(run.ErrorCode, 0) << run.ErrorMessage;
    EXPECT_EQ(run.Paths, expected);
    EXPECT_EQ(run.UnreadableCount, 0);

    // With no handle to be had for a subfolder, the stage fails instead of
    // passing the folder over.
    int saved = FileHandleBudget::Total();
    FileHandleBudget::SetTotalForTesting(1);
    TScanRun starved = Scan(tree.Path("w/DUPE$$$$"), {tree.Path("data")});
    FileHandleBudget::SetTotalForTesting(saved);
    EXPECT_EQ(starved.Result.ErrorCode, -1);
    EXPECT_EQ(starved.Result.ErrorMessage, "Too many open files while reading " + tree.Path("data/d"));
}

// Several walkers share a tree by handing each other folders: whatever the
// number, the walk records the same files, in runs of exactly 4096 but the
// last, counts them the same way, and a failure or a stop on any of them
// ends the stage as it would end one walker.
TEST(ScanFilThd, SeveralWalkersRecordExactlyWhatOneWalkerRecords)
{
    TTestTree tree;
    int files = 0;
    for (int a = 0; a < 6; ++a)
        for (int b = 0; b < 8; ++b)
            for (int c = 0; c < 4; ++c, files += 45)
                for (int i = 0; i < 45; ++i)
                    tree.File("data/a" + std::to_string(a) + "/b" + std::to_string(b) + "/c" + std::to_string(c) +
                                  "/f" + std::to_string(i),
                              "x");
    // Hard links carry their identity; a start folder inside another and a
    // hidden folder are walked once and not at all, whoever meets them.
    ASSERT_EQ(::link(tree.Path("data/a0/b0/c0/f0").c_str(), tree.Path("data/a5/b7/c3/link").c_str()), 0);
    ++files;
    tree.File("data/a1/.hidden/h", "x");
    tree.Folder("w");
    const std::vector<std::string> start = {tree.Path("data/a2"), tree.Path("data")};

    std::vector<std::string> oneWalker;
    for (unsigned walkers : {1u, 2u, 4u}) {
        TScanFilThd::SetWalkersForTesting(walkers);
        TScanRun run = Scan(tree.Path("w/DUPE$$$$"), start);
        ASSERT_EQ(run.Result.ErrorCode, 0) << run.Result.ErrorMessage;
        EXPECT_EQ(run.Result.ProgressCount, files) << walkers;
        ASSERT_EQ(int(run.Runs.size()), RunCountFor(files)) << walkers;
        std::vector<std::string> lines;
        for (size_t k = 0; k < run.Runs.size(); ++k) {
            const auto& runLines = run.Runs[k];
            EXPECT_EQ(runLines.size(), k + 1 < run.Runs.size() ? 4096u : size_t(files % 4096)) << walkers;
            EXPECT_TRUE(std::is_sorted(runLines.begin(), runLines.end(), TLineLess())) << walkers;
            lines.insert(lines.end(), runLines.begin(), runLines.end());
        }
        std::sort(lines.begin(), lines.end());
        EXPECT_EQ(std::adjacent_find(lines.begin(), lines.end()), lines.end()) << "a file recorded twice, " << walkers;
        if (walkers == 1)
            oneWalker = lines;
        else
            EXPECT_EQ(lines, oneWalker) << walkers;
        EXPECT_TRUE(CountsEvery32UpTo(run.Log.Progress, files)) << walkers;
        for (int k = 0; k < RunCountFor(files); ++k)
            ::unlink(RunFileName(tree.Path("w/DUPE$$$$"), k).c_str());
    }

    TScanFilThd::SetWalkersForTesting(4);
    TScanRun failed = Scan(tree.Path("no-such-folder/DUPE$$$$"), {tree.Path("data")});
    EXPECT_EQ(failed.Result.ErrorCode, -1);
    // Whichever walker filled a run writes it, so the first to fail may name a later run.
    const std::string prefix = "Cannot create file " + tree.Path("no-such-folder/DUPE$$$$") + ".00";
    EXPECT_EQ(failed.Result.ErrorMessage.substr(0, prefix.size()), prefix) << failed.Result.ErrorMessage;
    EXPECT_EQ(failed.Result.ErrorMessage.size(), prefix.size() + 1) << failed.Result.ErrorMessage;
    EXPECT_EQ(failed.Result.EndCalls, 1);

    TScanSetup stopEarly;
    stopEarly.OnStatusHook = [](TCallLog& log, TSharedThd* worker) {
        if (log.Status.size() == 3)
            worker->Terminate();
    };
    int handlesBefore = OpenHandleCount();
    TScanRun stopped = Scan(tree.Path("w/DUPE$$$$"), {tree.Path("data")}, stopEarly);
    TScanFilThd::SetWalkersForTesting(0);
    EXPECT_EQ(stopped.Result.ErrorCode, 0);
    EXPECT_EQ(stopped.Result.EndCalls, 1);
    // Every handle went back, folders given and never taken among them.
    EXPECT_EQ(OpenHandleCount(), handlesBefore);
    int total = FileHandleBudget::Total();
    EXPECT_TRUE(FileHandleBudget::TryAcquire(total));
    FileHandleBudget::Release(total);
}

namespace {

// Mounts made for one test, taken down in reverse order however it ends.
class TMounts {
public:
    ~TMounts()
    {
        for (auto it = points_.rbegin(); it != points_.rend(); ++it)
            ::umount2(it->c_str(), MNT_DETACH);
    }
    bool Mount(const char* source, const std::string& target, const char* type, const std::string& options)
    {
        if (::mount(source, target.c_str(), type, 0, options.c_str()) != 0)
            return false;
        points_.push_back(target);
        return true;
    }

private:
    std::vector<std::string> points_;
};

}  // namespace

TEST(ScanFilThd, FilesOnAnOverlayAreRecordedWhateverTheirLayersDevice)
{
    // On an overlay every folder has the overlay's device, each file its
    // layer's: lower files one, files copied up into the upper layer another.
    TTestTree tree;
    TMounts mounts;
    const std::string lower = tree.Folder("lower"), rw = tree.Folder("rw"), merged = tree.Folder("merged");
    if (!mounts.Mount("tmpfs", lower, "tmpfs", "size=1m") || !mounts.Mount("tmpfs", rw, "tmpfs", "size=1m"))
        GTEST_SKIP() << "cannot mount tmpfs here: " << std::strerror(errno);
    tree.File("lower/a1", "same");
    tree.File("lower/sub/a2", "same");
    tree.File("lower/sub/edited", "old");
    tree.Folder("rw/upper");
    tree.Folder("rw/work");
    if (!mounts.Mount("overlay", merged, "overlay",
                      "lowerdir=" + lower + ",upperdir=" + tree.Path("rw/upper") + ",workdir=" + tree.Path("rw/work")))
        GTEST_SKIP() << "cannot mount an overlay here: " << std::strerror(errno);
    tree.File("merged/sub/edited", "new");  // copied up into the upper layer
    tree.File("merged/fresh", "same");      // made in the upper layer
    struct stat folder {
    }, lowerFile{}, upperFile{};
    ASSERT_EQ(::stat(merged.c_str(), &folder), 0);
    ASSERT_EQ(::stat(tree.Path("merged/a1").c_str(), &lowerFile), 0);
    ASSERT_EQ(::stat(tree.Path("merged/sub/edited").c_str(), &upperFile), 0);
    if (lowerFile.st_dev == folder.st_dev && upperFile.st_dev == folder.st_dev)
        std::fprintf(stderr, "note: this overlay gives its files the folders' device\n");

    tree.Folder("w");
    TScanRun run = Scan(tree.Path("w/DUPE$$$$"), {merged});
    ASSERT_EQ(run.Result.ErrorCode, 0) << run.Result.ErrorMessage;
    EXPECT_EQ(RecordedPaths(run),
              (std::vector<std::string>{tree.Path("merged/a1"), tree.Path("merged/fresh"), tree.Path("merged/sub/a2"),
                                        tree.Path("merged/sub/edited")}));
    EXPECT_EQ(run.UnreadableCount, 0);

    // A file system mounted inside the overlay is still another mount.
    const std::string inner = tree.Folder("merged/inner");
    if (mounts.Mount("tmpfs", inner, "tmpfs", "size=64k")) {
        tree.File("merged/inner/elsewhere", "same");
        TScanRun again = Scan(tree.Path("w/DUPE$$$$"), {merged});
        EXPECT_EQ(RecordedPaths(again), RecordedPaths(run));
    }
}

TEST(ScanFilThd, OnlyTheProgramsOwnDupeFolderIsLeftOutAndStartFoldersAreWalked)
{
    // On Linux Recycled is a name like any other; Dupe$$$$ at a volume's root
    // (whatever its letter case) holds the files the program moved away.
    TTestTree tree;
    TMounts mounts;
    const std::string vol = tree.Folder("vol");
    if (!mounts.Mount("tmpfs", vol, "tmpfs", "size=1m"))
        GTEST_SKIP() << "cannot mount tmpfs here: " << std::strerror(errno);
    tree.File("vol/Recycled/a", "1");
    tree.File("vol/RECYCLED/b", "1");
    tree.File("vol/Dupe$$$$/moved", "1");
    tree.File("vol/DUPE$$$$/moved", "1");
    tree.File("vol/docs/Dupe$$$$/deeper", "1");  // not at the root: the user's own
    tree.File("vol/plain", "1");
    tree.Folder("w");
    TScanRun whole = Scan(tree.Path("w/DUPE$$$$"), {vol});
    ASSERT_EQ(whole.Result.ErrorCode, 0) << whole.Result.ErrorMessage;
    EXPECT_EQ(RecordedPaths(whole),
              (std::vector<std::string>{tree.Path("vol/RECYCLED/b"), tree.Path("vol/Recycled/a"),
                                        tree.Path("vol/docs/Dupe$$$$/deeper"), tree.Path("vol/plain")}));
    // Named by the user, the folder is searched.
    TScanRun named = Scan(tree.Path("w/DUPE$$$$"), {tree.Path("vol/Dupe$$$$")});
    ASSERT_EQ(named.Result.ErrorCode, 0) << named.Result.ErrorMessage;
    EXPECT_EQ(RecordedPaths(named), (std::vector<std::string>{tree.Path("vol/Dupe$$$$/moved")}));
}

TEST(ScanFilThd, WorkFilesInsideTheSearchedTreeAreNeverRecorded)
{
    TTestTree tree;
    tree.File("data/keep.txt", "1");
    tree.File("data/work/DUPE$$$$.000", "left by an earlier scan");
    tree.File("data/work/DUPE$$$$.$$$", "x");
    tree.File("data/work/DUPE$$$$", "no dot: not a work file");
    tree.File("data/other/DUPE$$$$.000", "another folder's");
    for (int i = 0; i < 5000; ++i)  // more than one run, written while the walk goes on
        tree.File("data/many/f" + std::to_string(i), "");
    TScanRun run = Scan(tree.Path("data/work/DUPE$$$$"), {tree.Path("data")});
    ASSERT_EQ(run.Result.ErrorCode, 0) << run.Result.ErrorMessage;
    std::vector<std::string> paths = RecordedPaths(run);
    EXPECT_EQ(paths.size(), 5003u);
    for (const auto& path : paths)
        EXPECT_EQ(path.find("/work/DUPE$$$$."), std::string::npos) << path;
    EXPECT_TRUE(std::binary_search(paths.begin(), paths.end(), tree.Path("data/work/DUPE$$$$")));
    EXPECT_TRUE(std::binary_search(paths.begin(), paths.end(), tree.Path("data/other/DUPE$$$$.000")));
}

TEST(ScanFilThd, StartFoldersAreResolvedThroughTheFileSystem)
{
    // "link/.." is the folder above the link's target, as ls shows it, not
    // the folder that holds the link.
    TTestTree tree;
    tree.File("real/x/f", "1");
    tree.File("real/g", "1");
    tree.File("top.txt", "1");
    ASSERT_EQ(::symlink(tree.Path("real/x").c_str(), tree.Path("link").c_str()), 0);
    tree.Folder("w");
    TScanRun run = Scan(tree.Path("w/DUPE$$$$"), {tree.Path("link/..")});
    ASSERT_EQ(run.Result.ErrorCode, 0) << run.Result.ErrorMessage;
    EXPECT_EQ(RecordedPaths(run), (std::vector<std::string>{tree.Path("real/g"), tree.Path("real/x/f")}));
}
