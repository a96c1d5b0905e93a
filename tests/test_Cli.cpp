// Runs the real pairsift-cli and checks its groups against a grouping made
// here, independently of the engine.
#include "BuildInfo.h"
#include "cli/CliOptions.h"
#include "engine/UnreadableLog.h"
#include "tests/CliProcess.h"
#include "tests/CliSets.h"
#include "tests/TestTree.h"
#include "tests/WaitHelpers.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <map>
#include <poll.h>
#include <pty.h>
#include <random>
#include <set>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// How a run ended: the exit status, or 128 plus the signal number when a signal killed it, as a
// shell reports it. A run that WaitBounded had to kill has -1, which no expected status equals.
struct TCliRun {
    int status = -1;
    std::string out, err;
};

// Starts pairsift-cli with its output in outPath, or in outFd when that is
// not -1; wrapper runs before it (e.g. to change the user).
TCliRun RunCli(const std::vector<std::string>& args, const std::string& tmpDir = std::string())
{
    // The output goes to files, not pipes, so the child cannot block on a reader and a plain
    // waitpid is enough. The files are read only after the child has ended.
    TTestTree io;
    TCliRun run;
    pid_t pid = SpawnCli(args, io.Path("out"), io.Path("err"), tmpDir);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = ReadWholeFile(io.Path("out"));
    run.err = ReadWholeFile(io.Path("err"));
    return run;
}

using TGroups = TCliSets;

// What the reference grouping knows of a file. lowerName is the name without its folder, lowered
// byte by byte, because names are expected to match whatever their letter case.
struct TFileInfo {
    std::string path, lowerName;
    off_t size;
    time_t mtime;
};
// nftw passes its callback no argument of the caller's, so Collect finds the list to fill here.
// Reference points it at a local vector, so it is valid only during that walk.
std::vector<TFileInfo>* g_files;

// The nftw callback: keeps regular files and passes over everything else. ftw->base is the offset
// of the name within path, and returning 0 lets the walk go on.
int Collect(const char* path, const struct stat* st, int type, struct FTW* ftw)
{
    if (type == FTW_F && S_ISREG(st->st_mode)) {
        std::string name = path + ftw->base;
        for (auto& c : name)
            c = char(std::tolower((unsigned char)c));
        g_files->push_back({path, name, st->st_size, st->st_mtime});
    }
    return 0;
}

// Groups of two or more files sharing the key the function gives.
template <class Key>
TGroups Reference(const std::string& root, Key key)
{
    // The walk uses FTW_PHYS, so a symbolic link is reported as a link, which Collect ignores, and
    // is not followed.
    std::vector<TFileInfo> files;
    g_files = &files;
    ::nftw(root.c_str(), Collect, 32, FTW_PHYS);
    // The map's key has whatever type the given function returns, so a test can group by a size, a
    // pair or a whole content, as long as the type can be ordered.
    std::map<decltype(key(files[0])), std::set<std::string>> byKey;
    for (auto& f : files)
        byKey[key(f)].insert(f.path);
    TGroups groups;
    // A file alone under its key has no duplicate and is left out.
    for (auto& [k, paths] : byKey)
        if (paths.size() > 1)
            groups.insert(paths);
    return groups;
}

// Makes a tree full of near matches: names that differ only in letter case, sizes of 0 to 5 bytes
// and three times an hour apart. The contents are all "x", so here files of equal size are also
// equal in contents.
void MakeMixedTree(TTestTree& tree)
{
    // The fixed seed gives the same build the same tree on each run, so a failure can be repeated.
    std::mt19937 rng(42);
    const char* names[] = {"readme.txt", "README.TXT", "data.bin", "Data.bin", "notes", "a", "ab", "abc"};
    for (int i = 0; i < 400; ++i) {
        // 12 folders of 3 subfolders each and 8 names; about one name in four gets a digit from 0
        // to 4 appended, which makes names such as "notes3".
        std::string rel = "d" + std::to_string(rng() % 12) + "/s" + std::to_string(rng() % 3) + "/" + names[rng() % 8] +
                          (rng() % 4 == 0 ? std::to_string(rng() % 5) : "");
        tree.File(rel, std::string(rng() % 6, 'x'));
        tree.SetTime(rel, 1600000000 + (rng() % 3) * 3600);
    }
}

// Waits for the child; kills it only when it hangs.
int WaitBounded(pid_t pid)
{
    // With WNOHANG waitpid returns 0 while the child runs, so any other value ends the polling.
    // After a timeout the child is killed and still reaped, so that no zombie stays behind.
    int status = 0;
    if (!PollUntil([&] { return ::waitpid(pid, &status, WNOHANG) != 0; })) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        // A function that returns a value cannot use FAIL or ASSERT, so the failure is recorded
        // and -1 returned.
        ADD_FAILURE() << "pairsift-cli hangs";
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Counts the names that do not start with a dot, which leaves out "." and "..". The folder must
// exist and be readable.
int EntriesIn(const std::string& folder)
{
    DIR* d = ::opendir(folder.c_str());
    int entries = 0;
    while (dirent* e = ::readdir(d))
        entries += e->d_name[0] != '.';
    ::closedir(d);
    return entries;
}

// One set of empty files with long names: far more output than a pipe holds.
void MakeWideTree(TTestTree& tree)
{
    // 4 folders of 300 files make 1200 paths of more than 100 bytes each, so a --size run writes
    // over 120000 bytes, while a Linux pipe holds 65536 by default.
    for (int d = 0; d < 4; ++d)
        for (int i = 0; i < 300; ++i)
            tree.File("wide/d" + std::to_string(d) + "/" + std::string(100, 'n') + std::to_string(i));
}

// Whether the child's main thread, which writes the results, sleeps until its
// output takes more: in a write, or in the poll it waits with.
bool WaitsToWrite(pid_t pid)
{
    // The main thread's id equals the process id, hence pid twice. Some architectures have no poll
    // system call, only ppoll, so SYS_poll is listed only where it is defined.
    return ThreadSleepsIn(pid, pid,
                          {SYS_write, SYS_writev, SYS_ppoll,
#ifdef SYS_poll
                           SYS_poll
#endif
                          });
}

// Waits until the child has filled the pipe and sleeps until it can write.
void WaitForFullPipe(int readFd, pid_t pid)
{
    // FIONREAD tells how many bytes wait in the pipe. The threshold of 49152 lies below the
    // default capacity, because a writer may go to sleep before the pipe is filled to its last
    // byte.
    int queued = 0;
    ASSERT_TRUE(PollUntil([&] { return ::ioctl(readFd, FIONREAD, &queued) == 0 && queued >= 48 * 1024; }))
        << "the output never filled the pipe";
    // Much data alone does not prove that the child is blocked, so its main thread must also be
    // seen asleep. A failed ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_TRUE(PollUntil([pid] { return WaitsToWrite(pid); })) << "the child never waited on the full pipe";
}

// Groups of a -0 output: entries ended by NUL, each set by one more NUL.
TGroups ParseNullGroups(const std::string& out)
{
    // Traced on "a", NUL, "b", NUL, NUL: the first two entries go into current, the third is empty
    // and closes the set {a, b}.
    TGroups groups;
    std::set<std::string> current;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\0', at);
        if (end == std::string::npos) {
            // A tail without NUL would be a path cut short, so it is reported and not taken as an
            // entry.
            ADD_FAILURE() << "output does not end in NUL";
            break;
        }
        std::string entry = out.substr(at, end - at);
        at = end + 1;
        if (entry.empty()) {
            groups.insert(current);
            current.clear();
        } else {
            current.insert(entry);
        }
    }
    // Names left over here mean that the last set was never closed by its second NUL.
    EXPECT_TRUE(current.empty());
    return groups;
}

}  // namespace

// Each choice of criteria is checked against Reference, which walks the same tree with nftw and
// groups by a key made to match the options. The summary on stderr must name the criteria used.
TEST(Cli, GroupsMatchAnIndependentGrouping)
{
    TTestTree tree;
    MakeMixedTree(tree);
    std::string root = tree.Root();

    TCliRun r = RunCli({"--name", "--size", root});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ParseCliSets(r.out),
              Reference(root, [](const TFileInfo& f) { return std::make_pair(f.lowerName, f.size); }));
    EXPECT_NE(r.err.find(" sets based on name, size.\n"), std::string::npos) << r.err;

    r = RunCli({"--size", root});
    ASSERT_EQ(r.status, 0) << r.err;
    // With --size alone the key is just the size, so files of different names share a set.
    EXPECT_EQ(ParseCliSets(r.out), Reference(root, [](const TFileInfo& f) { return f.size; }));

    r = RunCli({"--name", "--date", root});
    ASSERT_EQ(r.status, 0) << r.err;
    TGroups expected = Reference(root, [](const TFileInfo& f) {
        // The date field keeps even seconds; the tree's times are whole hours.
        return std::make_pair(f.lowerName, f.mtime);
    });
    EXPECT_EQ(ParseCliSets(r.out), expected);
    EXPECT_NE(r.err.find(" sets based on name, date.\n"), std::string::npos) << r.err;
}

// Without a choice the contents decide; any choice replaces that default.
TEST(Cli, ContentsAreComparedUnlessTheChoiceSaysOtherwise)
{
    // The texts are all 11 bytes long, so size alone cannot tell the four files apart. The times
    // split them into two pairs, a third way of grouping beside names and contents.
    TTestTree tree;
    const std::string report1 = tree.File("a/report.txt", "first draft");
    const std::string report2 = tree.File("b/report.txt", "final draft");  // same name and size, other bytes
    const std::string copy = tree.File("c/copy-of-report.txt", "first draft");
    const std::string other = tree.File("c/other.txt", "other draft");
    tree.SetTime("a/report.txt", 1600000000);
    tree.SetTime("b/report.txt", 1600000000);
    tree.SetTime("c/copy-of-report.txt", 1700000000);
    tree.SetTime("c/other.txt", 1700000000);
    // criteria is the text expected in the summary. It has a fixed order whatever the order of the
    // options: "--date --size" is told as "size, date". Choosing contents brings size with it, as
    // in "size, contents".
    struct Case {
        std::vector<std::string> options;
        TGroups groups;
        const char* criteria;
    } cases[] = {
        {{}, {{report1, copy}}, "size, contents"},
        {{"--contents"}, {{report1, copy}}, "size, contents"},
        {{"--size"}, {{report1, report2, copy, other}}, "size"},
        {{"--name"}, {{report1, report2}}, "name"},
        {{"--name", "--size"}, {{report1, report2}}, "name, size"},
        {{"--contents", "--name"}, {}, "name, size, contents"},
        {{"--date", "--size"}, {{report1, report2}, {copy, other}}, "size, date"},
        {{"--contents", "--date", "--size", "--name"}, {}, "name, size, date, contents"},
    };
    // A fresh copy of the options is made for each case, since the folder has to follow them.
    for (const auto& c : cases) {
        std::vector<std::string> args = c.options;
        args.push_back(tree.Root());
        TCliRun r = RunCli(args);
        SCOPED_TRACE(c.criteria);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ParseCliSets(r.out), c.groups);
        EXPECT_NE(r.err.find(std::string(" based on ") + c.criteria + ".\n"), std::string::npos) << r.err;
    }
}

TEST(Cli, SummaryCountsInTheRightNumber)
{
    // The wording is tested on SummaryLine itself, which needs no files. Duplicates and sets take
    // their plural separately: 2 and 1 give "2 duplicates in 1 set", and 0 takes the plural.
    TScanSettings settings;
    settings.Criteria.SameName = settings.Criteria.SameDate = false;
    settings.Criteria.SameSize = settings.Criteria.SameContents = true;
    struct Case {
        int64_t duplicates, sets;
        const char* line;
    } cases[] = {
        {0, 0, "Found 0 duplicates in 0 sets based on size, contents."},
        {2, 1, "Found 2 duplicates in 1 set based on size, contents."},
        {1, 1, "Found 1 duplicate in 1 set based on size, contents."},
        {7, 3, "Found 7 duplicates in 3 sets based on size, contents."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SummaryLine(c.duplicates, c.sets, settings), c.line);

    // Two equal files count as 2 duplicates, so both members of the set are counted and not only
    // the extra copy.
    TTestTree tree;
    tree.File("a/x", "same");
    tree.File("b/y", "same");
    TCliRun r = RunCli({tree.Root()});
    ASSERT_EQ(r.status, 0) << r.err;
    // The whole of stderr is compared. It goes to a file here, so this also proves that no
    // progress text is drawn when it is not a terminal.
    EXPECT_EQ(r.err, "Found 2 duplicates in 1 set based on size, contents.\n");
}

TEST(Cli, FoldersGivenTwiceOrNestedAreWalkedOnce)
{
    // The second run reaches d1 directly, through the root given twice, and has d1/s0 inside it. A
    // file walked twice would be a duplicate of itself, so files without a partner would turn up
    // in the sets.
    TTestTree tree;
    MakeMixedTree(tree);
    TCliRun once = RunCli({tree.Root()});
    TCliRun again = RunCli({tree.Path("d1"), tree.Root(), tree.Root() + "/", tree.Path("d1/s0")});
    ASSERT_EQ(again.status, 0);
    EXPECT_EQ(ParseCliSets(again.out), ParseCliSets(once.out));
}

TEST(Cli, OddNamesAreWrittenEscaped)
{
    // A line feed in a name would split its line in two, so it is written as backslash and n. The
    // backslash itself is doubled, which keeps the two apart when read back. The byte 0xFF and the
    // characters ?, * and % stay as they are.
    TTestTree tree;
    tree.File("a/line\nfeed\\x", "same");
    tree.File("b/line\nfeed\\x", "same");
    tree.File("a/\xFFq?*%", "z");
    tree.File("b/\xFFq?*%", "z");
    TCliRun r = RunCli({tree.Root()});
    ASSERT_EQ(r.status, 0) << r.err;
    TGroups groups = ParseCliSets(r.out);
    TGroups expected = {{tree.Path("a/line\\nfeed\\\\x"), tree.Path("b/line\\nfeed\\\\x")},
                        {tree.Path("a/\xFFq?*%"), tree.Path("b/\xFFq?*%")}};
    EXPECT_EQ(groups, expected);
    EXPECT_EQ(EscapeOutputPath("a\\b\rc\nd"), "a\\\\b\\rc\\nd");
}

TEST(Cli, UsageErrorsExitWith2)
{
    // A wrong command line must give status 2, the reason followed by the usage on stderr, and an
    // empty stdout, so that a script never takes the usage for results.
    TTestTree tree;
    // message is only a part of the expected text. An option given with a value, such as "--x=1",
    // must be named without it.
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{}, "no folder given"},
        {{"--bogus", tree.Root()}, "unknown option --bogus"},
        {{"--date", tree.Root()}, "must include --name or --size"},
        {{"--exclude-name"}, "needs a value"},
        {{"--exclude-name=", tree.Root()}, "option --exclude-name needs a value"},
        {{"-x", tree.Root()}, "unknown option -x"},
        {{"--x", tree.Root()}, "unknown option --x"},
        {{"--x=1", tree.Root()}, "unknown option --x"},
        {{"--bogus=1", tree.Root()}, "unknown option --bogus"},
        {{tree.Path("missing")}, "not a folder"},
    };
    for (auto& c : cases) {
        TCliRun r = RunCli(c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // The reason first, then the usage.
        EXPECT_NE(r.err.find("\n" + CliUsage()), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
}

TEST(Cli, ExclusionsApply)
{
    // Each exclusion removes something that would change the result: the a.tmp files and skip/keep
    // hold the same byte as the kept pair and would join its set, and the two b.tar.gz files would
    // make a second set. "tar.gz" shows that an extension may contain a dot.
    TTestTree tree;
    tree.File("x/a.tmp", "1");
    tree.File("y/a.tmp", "1");
    tree.File("x/keep", "1");
    tree.File("y/keep", "1");
    tree.File("skip/keep", "1");
    tree.File("x/b.tar.gz", "2");
    tree.File("y/b.tar.gz", "2");
    TCliRun r = RunCli(
        {"--exclude-ext", "tmp", "--exclude-ext", "tar.gz", "--exclude-folder", tree.Path("skip"), tree.Root()});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(ParseCliSets(r.out), (TGroups{{tree.Path("x/keep"), tree.Path("y/keep")}}));
}

TEST(Cli, InterruptStopsCleanlyAndRemovesTheWorkFiles)
{
    TTestTree tree;
    // 30000 files keep the program busy long enough for the signal to arrive during the work.
    for (int d = 0; d < 60; ++d)
        for (int i = 0; i < 500; ++i)
            tree.File("big/d" + std::to_string(d) + "/f" + std::to_string(i), "");
    std::string tmp = tree.Folder("tmp");
    TTestTree io;
    pid_t pid = SpawnCli({"--size", tree.Path("big")}, io.Path("out"), io.Path("err"), tmp);
    // Wait for its private work folder, then interrupt it while it works.
    PollUntil([&] {
        bool seen = false;
        DIR* d = ::opendir(tmp.c_str());
        while (dirent* e = ::readdir(d))
            seen = seen || std::string(e->d_name).rfind("pairsift-", 0) == 0;
        ::closedir(d);
        // WNOWAIT looks whether the child has ended without reaping it, so the waitpid below still
        // gets its status. si_pid stays 0 while the child runs.
        siginfo_t ended{};
        return seen || (::waitid(P_PID, id_t(pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid != 0);
    });
    ::kill(pid, SIGINT);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The program must catch the signal and exit by itself with 130, that is 128 plus SIGINT's 2.
    // A process killed by the signal could not have removed its work folder.
    ASSERT_TRUE(WIFEXITED(status));
    // A run that ended before the signal came tells nothing about interrupts, so it is skipped and
    // not failed.
    if (WEXITSTATUS(status) == 0)
        GTEST_SKIP() << "finished before the interrupt arrived";
    EXPECT_EQ(WEXITSTATUS(status), 130);
    DIR* d = ::opendir(tmp.c_str());
    int entries = 0;
    while (dirent* e = ::readdir(d))
        entries += e->d_name[0] != '.';
    ::closedir(d);
    EXPECT_EQ(entries, 0) << "work folder left behind";
}

TEST(Cli, ContentsGroupsIdenticalFilesOnly)
{
    // 300 files of 0, 3000 or 6000 bytes, each filled with one of three letters, give many files
    // of equal size but few distinct contents.
    TTestTree tree;
    std::mt19937 rng(5);
    for (int i = 0; i < 300; ++i) {
        // Few distinct contents of few sizes: many same-size files, some identical.
        std::string bytes(size_t(rng() % 3) * 3000, char('a' + rng() % 3));
        // About half of the files that are not empty get another last byte, so a comparison that
        // stopped early would put different files into one set.
        if (!bytes.empty() && rng() % 2)
            bytes[bytes.size() - 1] = 'z';  // differs only in its last byte
        tree.File("d" + std::to_string(i % 7) + "/f" + std::to_string(i), bytes);
    }
    TCliRun r = RunCli({"--contents", tree.Root()});
    ASSERT_EQ(r.status, 0) << r.err;
    // The key is the file's whole content, so the reference needs no comparison of its own.
    EXPECT_EQ(ParseCliSets(r.out), Reference(tree.Root(), [](const TFileInfo& f) { return ReadWholeFile(f.path); }));
    EXPECT_NE(r.err.find(" sets based on size, contents.\n"), std::string::npos) << r.err;
}

TEST(Cli, OptionFormsHelpAndVersion)
{
    TTestTree tree;
    tree.File("x/a.tmp", "1");
    tree.File("y/a.tmp", "1");
    tree.File("x/keep", "22");
    tree.File("y/keep", "22");
    tree.File("-dash/keep", "22");
    // The one set each form must give. Without the exclusion the two a.tmp files would make a
    // second set.
    const TGroups kept = {{tree.Path("x/keep"), tree.Path("y/keep")}};
    // The forms cover a value after "=" or as the next argument, an option between two folders, an
    // extension with or without its dot, and an excluded folder whose name starts with a dash. The
    // last form searches the whole tree, so it must exclude -dash as well.
    const std::vector<std::string> forms[] = {
        {"--exclude-name=a.tmp", tree.Path("x"), tree.Path("y")},
        {"--exclude-name", "a.tmp", tree.Path("x"), tree.Path("y")},
        {tree.Path("x"), "--exclude-ext=tmp", tree.Path("y")},
        {"--exclude-folder=" + tree.Path("-dash"), "--exclude-ext", ".tmp", tree.Root()},
    };
    for (auto& args : forms) {
        TCliRun r = RunCli(args);
        EXPECT_EQ(r.status, 0) << args[0] << "\n" << r.err;
        EXPECT_EQ(ParseCliSets(r.out), kept) << args[0];
    }
    // After "--" a name that starts with "-" is a folder.
    char* cwd = ::getcwd(nullptr, 0);
    // The child inherits this current folder, which the relative names below need. It is put back
    // before the results are checked, as later tests run in the same process.
    ASSERT_EQ(::chdir(tree.Root().c_str()), 0);
    TCliRun dash = RunCli({"--size", "--", "-dash", "x"});
    EXPECT_EQ(::chdir(cwd), 0);
    std::free(cwd);
    EXPECT_EQ(dash.status, 0) << dash.err;
    // Folders given relative to the current one are written as absolute paths.
    EXPECT_EQ(ParseCliSets(dash.out), (TGroups{{tree.Path("-dash/keep"), tree.Path("x/keep")}}));

    for (const char* help : {"--help", "-h"}) {
        TCliRun r = RunCli({help});
        EXPECT_EQ(r.status, 0);
        // rfind with position 0 finds the text only at the very start.
        EXPECT_EQ(r.out.rfind("usage: pairsift-cli", 0), 0u) << r.out;
        for (const char* told :
             {"--null", "--exclude-folder PATH the folder", "--exclude-name NAME   files",
              "--exclude-ext EXT     files", "Exit status:\n  0 ", "\n  2              wrong usage", "\n  141 "})
            EXPECT_NE(r.out.find(told), std::string::npos) << told;
        // Help that was asked for is a result: it goes to stdout with status 0, unlike the usage
        // after an error, which goes to stderr.
        EXPECT_EQ(r.err, "");
    }
    TCliRun v = RunCli({"--version"});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, std::string("pairsift-cli ") + PAIRSIFT_VERSION + "\n");
    EXPECT_EQ(v.err, "");
}

TEST(Cli, NamesThatAreNotUtf8ReachTheScanByteForByte)
{
    // Holds the bytes 1 to 255, as an argument cannot contain NUL. "=" is among them, so
    // "--exclude-name=" must be split at its first "=" only, or the value would be cut.
    std::string everyByte;
    for (int b = 1; b < 256; ++b)
        everyByte.push_back(char(b));
    TCliOptions parsed;
    ASSERT_EQ(ParseCliOptions({everyByte, "--exclude-name=" + everyByte, "--exclude-name", everyByte}, parsed), "");
    EXPECT_EQ(parsed.Settings.StartFolders, std::vector<std::string>{everyByte});
    EXPECT_EQ(parsed.Settings.ExcludedNames, (std::vector<std::string>{everyByte, everyByte}));

    TTestTree tree;
    // The names hold bytes that are not valid UTF-8 where they stand. A conversion on the way
    // would break the walk or the exclusions: only /a/f and /b/f may remain, while both \xFEskip
    // files and the folder \x80x must be left out.
    const std::string root = tree.Folder("r\xE9s\xFF");
    tree.File("r\xE9s\xFF/a/f", "1");
    tree.File("r\xE9s\xFF/b/f", "1");
    tree.File("r\xE9s\xFF/a/\xFEskip", "2");
    tree.File("r\xE9s\xFF/b/\xFEskip", "2");
    tree.File("r\xE9s\xFF/\x80x/f", "1");
    TCliRun r = RunCli({"--exclude-name=\xFEskip", "--exclude-folder", root + "/\x80x", root});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ParseCliSets(r.out), (TGroups{{root + "/a/f", root + "/b/f"}}));
}

TEST(Cli, NullSeparatedOutputReadsBackExactly)
{
    TTestTree tree;
    // All but the last name hold a character that the normal output escapes. With -0 they must
    // come out unchanged, because NUL cannot occur in a path and so separates without doubt.
    const std::string odd[] = {"line\nfeed", "back\\slash", "tab\there", "esc\x1b[2J", "cr\r", "plain"};
    TGroups expected;
    for (size_t i = 0; i < std::size(odd); ++i) {
        std::string bytes(i + 1, 'q');  // one set per name
        expected.insert({tree.File("a/" + odd[i], bytes), tree.File("b/" + odd[i], bytes)});
    }
    TCliRun r = RunCli({"-0", tree.Root()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ParseNullGroups(r.out), expected);
    // The output ends with the NUL of the last path and then the NUL that closes its set.
    EXPECT_EQ(r.out.substr(r.out.size() - 2), std::string("\0\0", 2));
    EXPECT_EQ(r.out, RunCli({"--null", tree.Root()}).out);
}

TEST(Cli, ControlCharactersAreWrittenAsHex)
{
    // Pairs of a raw name and its written form. A name that really contains backslash, x, 0, 9
    // gets its backslash doubled, so it cannot be taken for an escaped tab. E0 82 is no valid
    // start of a UTF-8 character, so 82 and 9B after it count as lone control bytes and are
    // escaped, while E0 stays.
    struct Case {
        const char* raw;
        const char* escaped;
    } cases[] = {
        {"a\tb", "a\\x09b"},
        {"\x1b[31mred", "\\x1b[31mred"},
        {"del\x7f", "del\\x7f"},
        {"\x01\x1f", "\\x01\\x1f"},
        {"a\\x09", "a\\\\x09"},
        {"l\nf\rc", "l\\nf\\rc"},
        {"\xC3\xA9\xFF ok", "\xC3\xA9\xFF ok"},
        // C1 controls: a lone byte, or U+0080..U+009F in UTF-8; other
        // UTF-8 whose bytes lie in 0x80..0x9F stays as it is.
        {"\x9b"
         "31m",
         "\\x9b31m"},
        {"a\x80\x9f", "a\\x80\\x9f"},
        {"\xC2\x9B"
         "2J",
         "\\xc2\\x9b2J"},
        {"\xC2\x80", "\\xc2\\x80"},
        {"\xC2\xA0", "\xC2\xA0"},
        {"\xE2\x82\xAC", "\xE2\x82\xAC"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"\xE0\x82\x9B", "\xE0\\x82\\x9b"},
        {"end\xC2", "end\xC2"},
    };
    for (auto& c : cases)
        EXPECT_EQ(EscapeOutputPath(c.raw), c.escaped) << c.raw;
    // Plain runs are skipped eight bytes at a time: whatever its place, in
    // a word or at either side of one, a byte that needs escaping is seen.
    for (size_t before = 0; before <= 17; ++before)
        for (auto& c : cases) {
            // The padding adds up to 17 bytes each time, so a case is moved through two words and
            // one byte more. With 17 bytes in front the text ends right after the raw bytes, and
            // with none it starts with them.
            const std::string pad(before, 'a'), tail(17 - before, 'z');
            EXPECT_EQ(EscapeOutputPath(pad + c.raw + tail), pad + c.escaped + tail) << before << " " << c.raw;
        }

    // Written raw, the first name would set the terminal's title, and the second, with 0x9B as a
    // one-byte control sequence introducer, would clear its screen.
    TTestTree tree;
    tree.File("a/x\x1b]0;title\x07", "same");
    tree.File("b/x\x1b]0;title\x07", "same");
    tree.File(
        "a/y\x9b"
        "2J",
        "other");
    tree.File(
        "b/y\x9b"
        "2J",
        "other");
    TCliRun r = RunCli({tree.Root()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ParseCliSets(r.out), (TGroups{{tree.Path("a/x\\x1b]0;title\\x07"), tree.Path("b/x\\x1b]0;title\\x07")},
                                            {tree.Path("a/y\\x9b2J"), tree.Path("b/y\\x9b2J")}}));
}

TEST(Cli, SignalsEndABlockedRunWithTheirOwnStatus)
{
    TTestTree tree;
    MakeWideTree(tree);
    // The expected status is 128 plus the signal number: SIGINT is 2, SIGTERM 15 and SIGHUP 1.
    struct Case {
        int sig, status;
    } cases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
    for (auto& c : cases) {
        std::string tmp = tree.Folder("tmp" + std::to_string(c.sig));
        int fds[2];
        // O_CLOEXEC keeps the read end from being passed on to the child by accident. If it held
        // that end itself, the pipe would never look closed to it.
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        TTestTree io;
        // Nobody reads the pipe: once it is full the results cannot be written.
        pid_t pid = SpawnCli({"--size", tree.Path("wide")}, "", io.Path("err"), tmp, fds[1]);
        ::close(fds[1]);
        // The signal is sent only once the child surely sleeps in its output, the state in which a
        // flag that is merely checked between steps would go unseen.
        WaitForFullPipe(fds[0], pid);
        ::kill(pid, c.sig);
        // The read end stays open until the child has gone, so it must be the signal that ends it
        // and not a broken pipe.
        EXPECT_EQ(WaitBounded(pid), c.status) << strsignal(c.sig);
        ::close(fds[0]);
        std::string err = ReadWholeFile(io.Path("err"));
        // The unfinished output follows from the signal, so it must be told as "Aborted" and not
        // as a write error.
        EXPECT_EQ(err.find("cannot write"), std::string::npos) << err;
        EXPECT_NE(err.find("Aborted"), std::string::npos) << err;
        EXPECT_EQ(EntriesIn(tmp), 0) << "work folder left behind";
    }
}

TEST(Cli, ClosedPipeEndsQuietly)
{
    TTestTree tree;
    MakeWideTree(tree);
    std::string tmp = tree.Folder("tmp");
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    TTestTree io;
    pid_t pid = SpawnCli({"--size", tree.Path("wide")}, "", io.Path("err"), tmp, fds[1]);
    ::close(fds[1]);
    WaitForFullPipe(fds[0], pid);
    char head[100];
    // Takes a few bytes as "head" would; closing the read end then makes the child's pending write
    // fail.
    ASSERT_GT(::read(fds[0], head, sizeof head), 0);
    ::close(fds[0]);  // like "| head"
    // 141 is 128 plus SIGPIPE's 13. A reader that has seen enough is no error, so stderr stays
    // empty, without even a summary.
    EXPECT_EQ(WaitBounded(pid), 141);
    EXPECT_EQ(ReadWholeFile(io.Path("err")), "");
    EXPECT_EQ(EntriesIn(tmp), 0) << "work folder left behind";
}

TEST(Cli, WorkFolderFallsBackToTmpWhenTmpdirIsNoUsableFolder)
{
    TTestTree tree;
    const std::string file = tree.File("plain-file");
    const std::string folder = tree.Folder("usable");
    // A folder that exists is taken as it is; a missing path or a plain file gives way to /tmp.
    // The runs below check the same through the real program, which must still work with such a
    // TMPDIR.
    struct Case {
        const char* tmpdir;
        std::string expected;
    } cases[] = {
        {nullptr, "/tmp"},        {"", "/tmp"}, {"/nonexistent/pairsift", "/tmp"}, {file.c_str(), "/tmp"},
        {folder.c_str(), folder},
    };
    for (auto& c : cases)
        EXPECT_EQ(WorkFolderParent(c.tmpdir), c.expected) << (c.tmpdir ? c.tmpdir : "(unset)");

    tree.File("d/a", "1");
    tree.File("e/a", "1");
    for (const std::string& tmpdir : {std::string("/nonexistent/pairsift"), file}) {
        TCliRun r = RunCli({tree.Path("d"), tree.Path("e")}, tmpdir);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ParseCliSets(r.out), (TGroups{{tree.Path("d/a"), tree.Path("e/a")}}));
    }
}

TEST(Cli, UnreadableWarningCountsAndNamesTheFirstPaths)
{
    // An empty log gives no text at all, so a run without trouble prints no warning.
    TUnreadableLog none;
    EXPECT_EQ(UnreadableWarning(none), "");

    TUnreadableLog few;
    // The last argument tells a folder (true) from a file, and the header counts the two
    // separately. The paths are escaped as in the results, here the ESC byte.
    few.Add("/t/locked", "Permission denied", true);
    few.Add("/t/esc\x1b", "Permission denied", true);
    few.Add("/t/gone", "changed since the scan", false);
    EXPECT_EQ(UnreadableWarning(few),
              "pairsift-cli: warning: 2 folders and 1 file could not be read:\n"
              "  /t/locked: Permission denied\n"
              "  /t/esc\\x1b: Permission denied\n"
              "  /t/gone: changed since the scan\n");

    // Up to 10 paths are listed, and the rest is only counted: 1 folder and 1500 files make 1501
    // entries, so the tail says 1491 more. tail is null where all entries fit.
    struct Case {
        int folders, files;
        const char* header;
        const char* tail;
    } cases[] = {
        {1, 0, "pairsift-cli: warning: 1 folder could not be read:\n", nullptr},
        {0, 2, "pairsift-cli: warning: 2 files could not be read:\n", nullptr},
        {0, 11, "pairsift-cli: warning: 11 files could not be read:\n", "  ... and 1 more\n"},
        {1, 1500, "pairsift-cli: warning: 1 folder and 1500 files could not be read:\n", "  ... and 1491 more\n"},
    };
    for (auto& c : cases) {
        TUnreadableLog log;
        for (int i = 0; i < c.folders; ++i)
            log.Add("/f" + std::to_string(i), "r", true);
        for (int i = 0; i < c.files; ++i)
            log.Add("/p" + std::to_string(i), "r", false);
        std::string text = UnreadableWarning(log);
        EXPECT_EQ(text.rfind(c.header, 0), 0u) << text;
        const size_t lines = size_t(std::count(text.begin(), text.end(), '\n'));
        const size_t listed = size_t(std::min(c.folders + c.files, 10));
        // One header line, the listed paths and perhaps the tail: 11 files give 1 + 10 + 1 = 12
        // lines.
        EXPECT_EQ(lines, 1 + listed + (c.tail ? 1 : 0)) << text;
        if (c.tail) {
            EXPECT_EQ(text.substr(text.size() - std::strlen(c.tail)), c.tail);
        }
    }
}

// Needs the walk to record the folders it cannot list.
TEST(Cli, UnreadableFolderIsNamedInAWarning)
{
    // Permission bits do not stop root, so the program has to run as another user, and only root
    // may switch to one.
    if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs root and setpriv to run as another user";
    TTestTree tree;
    tree.File("open/a", "1");
    tree.File("open/b/a", "1");
    tree.File("locked/a", "1");
    // The other user must be able to enter and list the folders that are meant to be readable,
    // whatever mode they were created with.
    for (const char* rel : {"", "/open", "/open/b"})
        ::chmod((tree.Root() + rel).c_str(), 0755);
    ::chmod(tree.Path("locked").c_str(), 0);
    TTestTree io;
    ::chmod(io.Root().c_str(), 0777);
    // The work files go below /tmp, where the other user may create a folder too.
    pid_t pid = SpawnCli({tree.Root()}, io.Path("out"), io.Path("err"), "/tmp", -1,
                         {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    int status = WaitBounded(pid);
    std::string err = ReadWholeFile(io.Path("err"));
    if (status == 126 || status == 127)
        GTEST_SKIP() << "cannot run pairsift-cli as user 65534: " << err;
    // A folder that cannot be read is a warning, not a failure: the status stays 0 and the
    // readable pair is still found.
    EXPECT_EQ(status, 0) << err;
    EXPECT_EQ(ParseCliSets(ReadWholeFile(io.Path("out"))), (TGroups{{tree.Path("open/a"), tree.Path("open/b/a")}}));
    EXPECT_NE(err.find("pairsift-cli: warning: 1 folder could not be read:\n  " + tree.Path("locked")),
              std::string::npos)
        << err;
}

TEST(Cli, ResultLinesStayWholeBesideProgressOnOneTerminal)
{
    TTestTree tree;
    MakeWideTree(tree);
    int master = -1;
    // forkpty gives the child one terminal as stdin, stdout and stderr, so the results and the
    // progress text meet on the same screen.
    pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::execl(PAIRSIFT_CLI, PAIRSIFT_CLI, "--size", tree.Path("wide").c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Read slowly (a little each time the child waits for the terminal), so
    // that the results take long enough for progress to be drawn between them.
    std::string screen;
    char buf[1024];
    // Also true once the child has ended, since it would never wait to write again and the polling
    // would run into its limit. WNOWAIT leaves the child to be reaped by WaitBounded below.
    auto childWaitsOrEnded = [pid] {
        siginfo_t ended{};
        return WaitsToWrite(pid) ||
               (::waitid(P_PID, id_t(pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid != 0);
    };
    // Each round takes at most 1024 bytes and then waits until the child is blocked again or has
    // ended. What the terminal still holds after the end is read too, until read fails.
    for (;;) {
        ASSERT_TRUE(PollUntil(childWaitsOrEnded)) << "pairsift-cli hangs";
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, int(std::chrono::milliseconds(kHangLimit).count())) <= 0)
            break;
        ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0)
            break;  // EIO once the child has gone
        screen.append(buf, size_t(n));
    }
    ::close(master);
    EXPECT_EQ(WaitBounded(pid), 0);

    // Everything drawn over is started by "\r ESC [K"; between two of those
    // come whole lines, then at most one progress text.
    std::set<std::string> lines;
    const std::string wipe = "\r\x1b[K";
    size_t at = 0;
    int progressTexts = 0;
    // Cuts the screen at each wipe. When the last wipe ends the text, at equals the size and one
    // more empty piece is looked at; size + 1 then ends the loop.
    while (at <= screen.size()) {
        size_t next = screen.find(wipe, at);
        std::string piece = screen.substr(at, next == std::string::npos ? std::string::npos : next - at);
        at = next == std::string::npos ? screen.size() + 1 : next + wipe.size();
        size_t lineStart = 0;
        // The terminal turns each line feed into "\r\n", so that pair ends a whole line.
        for (size_t end; (end = piece.find("\r\n", lineStart)) != std::string::npos; lineStart = end + 2)
            lines.insert(piece.substr(lineStart, end - lineStart));
        // What follows the last line end must be a progress text. A piece of a path here means
        // that progress was drawn into the middle of a result line.
        std::string rest = piece.substr(lineStart);
        if (rest.empty())
            continue;
        ++progressTexts;
        EXPECT_TRUE(rest.rfind("Scanning: ", 0) == 0 || rest.rfind("Sort #", 0) == 0 ||
                    rest.rfind("Comparing: ", 0) == 0)
            << "a result line was broken by: " << rest;
    }
    EXPECT_GT(progressTexts, 0) << "no progress was drawn";
    for (int d = 0; d < 4; ++d)
        for (int i = 0; i < 300; ++i) {
            std::string path = tree.Path("wide/d" + std::to_string(d) + "/" + std::string(100, 'n') +
                                         std::to_string(i));
            // Each of the 1200 paths must have appeared as a complete line. The names need no
            // escaping, so they can be compared as they are.
            EXPECT_EQ(lines.count(path), 1u) << path;
        }
}

TEST(Cli, ProgressTextIsCutInTheMiddleToTheColumns)
{
    // Each of these characters takes 3 bytes, so substr(0, 3) and substr(3) below are the first
    // and the second one.
    const std::string wide = "\xE6\x97\xA5\xE6\x9C\xAC";  // two characters of two cells each
    const std::string accent = "e\xCC\x81";               // e and a combining acute: one cell
    // The three dots take 3 cells and the front gets the larger half of the rest: 8 columns leave
    // 5, so 3 in front and 2 behind. A wide character is never split: 9 columns leave 3 on each
    // side, where "ab" and one such character would need 4. With 2 columns not even the dots fit,
    // and the text is empty.
    struct Case {
        std::string text;
        int columns;
        std::string fitted;
    } cases[] = {
        {"Scanning: 12 files  /a/b", 40, "Scanning: 12 files  /a/b"},
        {"0123456789", 10, "0123456789"},
        {"0123456789", 9, "012...789"},
        {"0123456789", 8, "012...89"},
        {"0123456789", 3, "..."},
        {"0123456789", 2, ""},
        {"ab" + wide + wide + "yz", 9, "ab...yz"},
        {"ab" + wide + wide + "yz", 11, "ab" + wide.substr(0, 3) + "..." + wide.substr(3) + "yz"},
        {"ab" + wide + wide + "yz", 12, "ab" + wide + wide + "yz"},
        {accent + accent + accent + accent + "12345", 7, accent + accent + "..." + "45"},
        {"\xFF\xFE\xFD\xFC\xFB\xFA", 5,
         "\xFF..."
         "\xFA"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FitToColumns(c.text, c.columns), c.fitted) << c.text << " in " << c.columns;
}

// On a terminal of 16 columns every progress text ("Scanning: 0 files  "
// alone takes 19) must be cut to fit, so none wraps onto a new line.
TEST(Cli, ProgressLineFitsANarrowTerminal)
{
    TTestTree tree;
    // 94 cells wide with two wide characters in the middle, so a path holding it is far longer
    // than the terminal and has to be cut.
    const std::string longName = std::string(60, 'w') + "\xE6\x97\xA5\xE6\x9C\xAC" + std::string(30, 'v');
    for (int i = 0; i < 20; ++i)
        tree.File(longName + "/" + longName + std::to_string(i) + "/f", "1");
    int master = -1;
    winsize ws{};
    // The size is handed to forkpty, so the child sees the narrow terminal from its start.
    ws.ws_col = 16;
    ws.ws_row = 24;
    pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::execl(PAIRSIFT_CLI, PAIRSIFT_CLI, tree.Root().c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::string screen;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    char buf[1024];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{master, POLLIN, 0};
        // A timeout only means that nothing was drawn just now, so the loop tries again until the
        // deadline.
        if (::poll(&p, 1, 100) <= 0)
            continue;
        ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0)
            break;  // EIO once the child has gone
        screen.append(buf, size_t(n));
    }
    ::close(master);
    EXPECT_EQ(WaitBounded(pid), 0);

    // Each progress text starts after "\r ESC [K" and ends at the next one.
    const std::string wipe = "\r\x1b[K";
    int progressTexts = 0;
    for (size_t at = screen.find(wipe); at != std::string::npos;) {
        at += wipe.size();
        size_t next = screen.find(wipe, at);
        std::string text = screen.substr(at, next == std::string::npos ? std::string::npos : next - at);
        // npos, when no further wipe follows, ends the loop after this last text.
        at = next;
        // Only the first six letters are compared, since the texts are cut: of 15 cells the dots
        // take 3, and 6 of the other 12 are in front, which leaves "Scanni" of "Scanning".
        if (text.rfind("Scanni", 0) != 0 && text.rfind("Sort #", 0) != 0 && text.rfind("Compar", 0) != 0)
            continue;  // results and the summary
        ++progressTexts;
        // Fewer than 16 leaves the last column free, so the cursor does not reach the edge.
        EXPECT_LT(text.size(), 16u) << text;  // the parts kept here are all one byte a cell
        EXPECT_NE(text.find("..."), std::string::npos) << text;
        EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    }
    EXPECT_GT(progressTexts, 0) << "no progress was drawn";
}

namespace {

// Runs pairsift-cli from inside folder, whose deletion first is asked for.
TCliRun RunCliIn(const std::string& folder, const std::vector<std::string>& args, bool deleteFolderFirst = false)
{
    TTestTree io;
    TCliRun run;
    // $1 is the folder, and after shift "$@" is the command to run. exec puts the program in the
    // shell's place, so the status waited for is its own. rmdir after cd leaves the process in a
    // folder that no longer has a path; it needs the folder to be empty.
    const std::string script = deleteFolderFirst ? "cd \"$1\" && rmdir \"$1\" && shift && exec \"$@\""
                                                 : "cd \"$1\" && shift && exec \"$@\"";
    pid_t pid = SpawnCli(args, io.Path("out"), io.Path("err"), std::string(), -1,
                         {"/bin/sh", "-c", script, "sh", folder});
    run.status = WaitBounded(pid);
    run.out = ReadWholeFile(io.Path("out"));
    run.err = ReadWholeFile(io.Path("err"));
    return run;
}

}  // namespace

TEST(Cli, DeletedCurrentFolderIsReportedForRelativeFolders)
{
    TTestTree tree;
    tree.File("d/a", "1");
    tree.File("e/a", "1");
    // Each case has a relative path as a start folder or as an exclusion, and it cannot be made
    // absolute without the current folder.
    const std::vector<std::vector<std::string>> cases = {
        {"."},
        {"relative"},
        {"--exclude-folder", "relative", tree.Root()},
        {"--exclude-folder=.", tree.Root()},
    };
    for (const auto& args : cases) {
        // The script removes the folder in each run, so it is made anew for the next one.
        TCliRun r = RunCliIn(tree.Folder("gone"), args, true);
        EXPECT_EQ(r.status, 2) << args[0] << "\n" << r.err;
        EXPECT_NE(r.err.find("cannot find the current folder"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // Absolute folders need no current folder.
    TCliRun r = RunCliIn(tree.Folder("gone"), {"--exclude-folder", tree.Path("e"), tree.Root()}, true);
    // The same deleted folder does no harm when all the paths are absolute.
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST(Cli, FolderExclusionsAreExactAbsoluteAndMissingOnesWarnedAbout)
{
    // All four files are equal, so a file that is wrongly kept or left out shows in the one set.
    // The test needs a file system that tells "skip" from "Skip".
    TTestTree tree;
    tree.File("x/keep", "1");
    tree.File("skip/keep", "1");
    tree.File("Skip/keep", "1");  // another folder: paths differ by letter case
    tree.File("deep/inner/keep", "1");
    // The exclusions are relative to the current folder, and "./deep/../deep/inner/" must come
    // down to deep/inner before it can match the folder met by the walk.
    TCliRun r = RunCliIn(tree.Root(), {"--exclude-folder", "skip", "--exclude-folder", "nothere", "--exclude-folder",
                                       "./deep/../deep/inner/", "."});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ParseCliSets(r.out), (TGroups{{tree.Path("x/keep"), tree.Path("Skip/keep")}}));
    // The warning gives the absolute path, which shows where the relative name was looked for.
    EXPECT_NE(r.err.find("warning: excluded folder does not exist: " + tree.Path("nothere") + "\n"), std::string::npos)
        << r.err;
    // An excluded folder that exists must not be warned about.
    EXPECT_EQ(r.err.find("skip"), std::string::npos) << r.err;
}

TEST(Cli, StartFolderThroughALinkIsTheFolderLsShows)
{
    TTestTree tree;
    tree.File("real/a", "1");
    tree.File("real/x/b", "1");
    tree.File("beside-the-link/c", "1");
    // The link leads to real/x, so to the system "link/.." is real. Striking out "link/.." as text
    // would give the tree's root instead, and beside-the-link/c would join the set.
    ASSERT_EQ(::symlink(tree.Path("real/x").c_str(), tree.Path("link").c_str()), 0);
    TCliRun r = RunCli({"--size", tree.Path("link/..")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ParseCliSets(r.out), (TGroups{{tree.Path("real/a"), tree.Path("real/x/b")}}));
    // Relative to the current folder, the same.
    r = RunCliIn(tree.Root(), {"--size", "link/.."});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ParseCliSets(r.out), (TGroups{{tree.Path("real/a"), tree.Path("real/x/b")}}));
}

TEST(Cli, WorkFolderInsideTheSearchedTreeIsLeftOut)
{
    // TMPDIR inside the searched folder: run files are written while the walk
    // goes on, and must show neither as duplicates nor as unreadable.
    TTestTree tree;
    // Four folders each hold the names f0 to f2999, so by name and size there are 3000 sets of
    // four files. The 12000 files also keep the walk going while work files are written.
    for (int d = 0; d < 4; ++d)
        for (int i = 0; i < 3000; ++i)
            tree.File("data/d" + std::to_string(d) + "/f" + std::to_string(i), "");
    const std::string tmp = tree.Folder("data/tmp");
    TCliRun r = RunCli({"--size", "--name", tree.Path("data")}, tmp);
    ASSERT_EQ(r.status, 0) << r.err;
    // No path below the work folder may be among the results.
    EXPECT_EQ(r.out.find(tmp + "/"), std::string::npos);
    EXPECT_EQ(r.err.find("could not be read"), std::string::npos) << r.err;
    EXPECT_EQ(ParseCliSets(r.out).size(), 3000u);
    // The work folder must be gone at the end, though it lay inside the tree being searched.
    EXPECT_EQ(EntriesIn(tmp), 0);
}

TEST(Cli, SignalEndsTheProgramWhileAReadIsStuck)
{
#ifndef PAIRSIFT_STALL_FS
    GTEST_SKIP() << "built without libfuse3: no stalling file system to test with";
#else
    TTestTree tree;
    // The file system creates the marker when the read that never returns begins.
    const std::string mnt = tree.Folder("mnt"), tmp = tree.Folder("tmp"), marker = tree.Path("read-started");
    struct stat parent {};
    // The device number of the folder around the mount point: once the mount is there, mnt has
    // another one.
    ASSERT_EQ(::stat(tree.Root().c_str(), &parent), 0);
    pid_t server = ::fork();
    if (server == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execl(PAIRSIFT_STALL_FS, PAIRSIFT_STALL_FS, mnt.c_str(), marker.c_str(), (char*)nullptr);
        ::_exit(127);
    }
    ASSERT_GT(server, 0);
    // The server goes and its mount with it, however the test ends.
    struct TServerEnd {
        // Set to -1 once the server has been reaped, since its number may then belong to another
        // process and must not be signalled.
        pid_t pid;
        std::string mnt;
        // Runs on every way out of the test, skips and failed asserts included. serverEnd is
        // declared after tree and so goes first, which takes the mount away before the tree below
        // it is deleted. MNT_DETACH works even while the mount is in use.
        ~TServerEnd()
        {
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
            ::umount2(mnt.c_str(), MNT_DETACH);
        }
    } serverEnd{server, mnt};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool mounted = false;
    while (!mounted && std::chrono::steady_clock::now() < deadline) {
        struct stat st {};
        mounted = ::stat(mnt.c_str(), &st) == 0 && st.st_dev != parent.st_dev;
        // A server that has already ended could not mount. The environment is the reason then, not
        // the program, so the test is skipped.
        if (!mounted && ::waitpid(server, nullptr, WNOHANG) == server) {
            serverEnd.pid = -1;
            GTEST_SKIP() << "cannot mount a FUSE file system here (no /dev/fuse, or not allowed)";
        }
        if (!mounted)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!mounted)
        GTEST_SKIP() << "the FUSE file system was not mounted in time";

    TTestTree io;
    // The two files have the same size, so only reading them can tell whether they are equal, and
    // this leads to the read that hangs.
    pid_t pid = SpawnCli({"--contents", mnt}, io.Path("out"), io.Path("err"), tmp);
    ASSERT_GT(pid, 0);
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Also stops when the program ends without touching the file; the assert below then fails and
    // shows what it wrote to stderr.
    while (::access(marker.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < deadline &&
           ::waitpid(pid, nullptr, WNOHANG) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(::access(marker.c_str(), F_OK), 0) << "the scan never read the stalling file\n"
                                                 << ReadWholeFile(io.Path("err"));
    ::kill(pid, SIGINT);
    // Not WaitBounded: a process with a thread in a FUSE read cannot be
    // reaped before the server answers, so the server goes first.
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int status = 0;
    pid_t ended = 0;
    while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The server is only killed here and not reaped, so its number stays valid for serverEnd,
    // which signals it again and waits for it.
    if (ended != pid) {
        ::kill(server, SIGKILL);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        FAIL() << "pairsift-cli did not end after SIGINT while a read was stuck";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130) << ReadWholeFile(io.Path("err"));
    // The stuck thread must not keep the rest of the program from removing its work files.
    EXPECT_EQ(EntriesIn(tmp), 0) << "work folder left behind";
    EXPECT_NE(ReadWholeFile(io.Path("err")).find("Aborted"), std::string::npos);
#endif
}
