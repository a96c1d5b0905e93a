// Runs the real pairsift-cli and checks its groups against a grouping made
// here, independently of the engine.
#include "BuildInfo.h"
#include "cli/CliOptions.h"
#include "engine/UnreadableLog.h"
#include "tests/TestTree.h"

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

struct TCliRun {
    int status = -1;
    std::string out, err;
};

// Starts pairsift-cli with its output in outPath, or in outFd when that is
// not -1; wrapper runs before it (e.g. to change the user).
pid_t Spawn(const std::vector<std::string>& args, const std::string& outPath, const std::string& errPath,
            const std::string& tmpDir, int outFd = -1, const std::vector<std::string>& wrapper = {})
{
    pid_t pid = ::fork();
    if (pid == 0) {
        int out = outFd != -1 ? outFd : ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        ::dup2(err, 2);
        if (!tmpDir.empty())
            ::setenv("TMPDIR", tmpDir.c_str(), 1);
        std::vector<std::string> all = wrapper;
        all.push_back(PAIRSIFT_CLI);
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

TCliRun RunCli(const std::vector<std::string>& args, const std::string& tmpDir = std::string())
{
    TTestTree io;
    TCliRun run;
    pid_t pid = Spawn(args, io.Path("out"), io.Path("err"), tmpDir);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = ReadWholeFile(io.Path("out"));
    run.err = ReadWholeFile(io.Path("err"));
    return run;
}

using TGroups = std::set<std::set<std::string>>;

TGroups ParseGroups(const std::string& out)
{
    TGroups groups;
    std::set<std::string> current;
    size_t at = 0;
    while (at < out.size()) {
        size_t nl = out.find('\n', at);
        std::string line = out.substr(at, nl - at);
        at = nl + 1;
        if (line.empty()) {
            groups.insert(current);
            current.clear();
        } else {
            EXPECT_TRUE(current.insert(line).second) << "listed twice in a group: " << line;
        }
    }
    EXPECT_TRUE(current.empty());
    return groups;
}

struct TFileInfo {
    std::string path, lowerName;
    off_t size;
    time_t mtime;
};
std::vector<TFileInfo>* g_files;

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
    std::vector<TFileInfo> files;
    g_files = &files;
    ::nftw(root.c_str(), Collect, 32, FTW_PHYS);
    std::map<decltype(key(files[0])), std::set<std::string>> byKey;
    for (auto& f : files)
        byKey[key(f)].insert(f.path);
    TGroups groups;
    for (auto& [k, paths] : byKey)
        if (paths.size() > 1)
            groups.insert(paths);
    return groups;
}

void MakeMixedTree(TTestTree& tree)
{
    std::mt19937 rng(42);
    const char* names[] = {"readme.txt", "README.TXT", "data.bin", "Data.bin", "notes", "a", "ab", "abc"};
    for (int i = 0; i < 400; ++i) {
        std::string rel = "d" + std::to_string(rng() % 12) + "/s" + std::to_string(rng() % 3) + "/" +
                          names[rng() % 8] + (rng() % 4 == 0 ? std::to_string(rng() % 5) : "");
        tree.File(rel, std::string(rng() % 6, 'x'));
        tree.SetTime(rel, 1600000000 + (rng() % 3) * 3600);
    }
}

// Waits at most limit for the child; kills it when it takes longer.
int WaitBounded(pid_t pid, std::chrono::seconds limit = std::chrono::seconds(20))
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << "pairsift-cli did not end in time";
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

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
    for (int d = 0; d < 4; ++d)
        for (int i = 0; i < 300; ++i)
            tree.File("wide/d" + std::to_string(d) + "/" + std::string(100, 'n') + std::to_string(i));
}

// Waits until the child has filled the pipe (bounded): its next write blocks.
void WaitForFullPipe(int readFd)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int queued = 0;
    while (std::chrono::steady_clock::now() < deadline && ::ioctl(readFd, FIONREAD, &queued) == 0 &&
           queued < 48 * 1024)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(queued, 48 * 1024) << "the output never filled the pipe";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// Groups of a -0 output: entries ended by NUL, each set by one more NUL.
TGroups ParseNullGroups(const std::string& out)
{
    TGroups groups;
    std::set<std::string> current;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\0', at);
        if (end == std::string::npos) {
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
    EXPECT_TRUE(current.empty());
    return groups;
}

}  // namespace

TEST(Cli, GroupsMatchAnIndependentGrouping)
{
    TTestTree tree;
    MakeMixedTree(tree);
    std::string root = tree.Root();

    TCliRun r = RunCli({root});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ParseGroups(r.out),
              Reference(root, [](const TFileInfo& f) { return std::make_pair(f.lowerName, f.size); }));
    EXPECT_NE(r.err.find(" sets based on size, name.\n"), std::string::npos) << r.err;

    r = RunCli({"--size", root});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ParseGroups(r.out), Reference(root, [](const TFileInfo& f) { return f.size; }));

    r = RunCli({"--name", "--date", root});
    ASSERT_EQ(r.status, 0) << r.err;
    TGroups expected = Reference(root, [](const TFileInfo& f) {
        // The date field keeps even seconds; the tree's times are whole hours.
        return std::make_pair(f.lowerName, f.mtime);
    });
    EXPECT_EQ(ParseGroups(r.out), expected);
    EXPECT_NE(r.err.find(" sets based on name, date.\n"), std::string::npos) << r.err;
}

TEST(Cli, FoldersGivenTwiceOrNestedAreWalkedOnce)
{
    TTestTree tree;
    MakeMixedTree(tree);
    TCliRun once = RunCli({tree.Root()});
    TCliRun again = RunCli({tree.Path("d1"), tree.Root(), tree.Root() + "/", tree.Path("d1/s0")});
    ASSERT_EQ(again.status, 0);
    EXPECT_EQ(ParseGroups(again.out), ParseGroups(once.out));
}

TEST(Cli, OddNamesAreWrittenEscaped)
{
    TTestTree tree;
    tree.File("a/line\nfeed\\x", "same");
    tree.File("b/line\nfeed\\x", "same");
    tree.File("a/\xFFq?*%", "z");
    tree.File("b/\xFFq?*%", "z");
    TCliRun r = RunCli({tree.Root()});
    ASSERT_EQ(r.status, 0) << r.err;
    TGroups groups = ParseGroups(r.out);
    TGroups expected = {{tree.Path("a/line\\nfeed\\\\x"), tree.Path("b/line\\nfeed\\\\x")},
                        {tree.Path("a/\xFFq?*%"), tree.Path("b/\xFFq?*%")}};
    EXPECT_EQ(groups, expected);
    EXPECT_EQ(EscapeOutputPath("a\\b\rc\nd"), "a\\\\b\\rc\\nd");
}

TEST(Cli, UsageErrorsExitWith2)
{
    TTestTree tree;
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
        EXPECT_TRUE(r.out.empty());
    }
}

TEST(Cli, ExclusionsApply)
{
    TTestTree tree;
    tree.File("x/a.tmp", "1");
    tree.File("y/a.tmp", "1");
    tree.File("x/keep", "1");
    tree.File("y/keep", "1");
    tree.File("skip/keep", "1");
    tree.File("x/b.tar.gz", "2");
    tree.File("y/b.tar.gz", "2");
    TCliRun r = RunCli({"--exclude-ext", "tmp", "--exclude-ext", "tar.gz", "--exclude-folder", tree.Path("skip"),
                        tree.Root()});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(ParseGroups(r.out), (TGroups{{tree.Path("x/keep"), tree.Path("y/keep")}}));
}

TEST(Cli, InterruptStopsCleanlyAndRemovesTheWorkFiles)
{
    TTestTree tree;
    for (int d = 0; d < 60; ++d)
        for (int i = 0; i < 500; ++i)
            tree.File("big/d" + std::to_string(d) + "/f" + std::to_string(i), "");
    std::string tmp = tree.Folder("tmp");
    TTestTree io;
    pid_t pid = Spawn({"--size", tree.Path("big")}, io.Path("out"), io.Path("err"), tmp);
    // Wait for its private work folder, then interrupt it while it works.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool seen = false;
    while (!seen && std::chrono::steady_clock::now() < deadline) {
        DIR* d = ::opendir(tmp.c_str());
        while (dirent* e = ::readdir(d))
            seen = seen || std::string(e->d_name).rfind("pairsift-", 0) == 0;
        ::closedir(d);
        if (!seen)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(pid, SIGINT);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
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
    TTestTree tree;
    std::mt19937 rng(5);
    for (int i = 0; i < 300; ++i) {
        // Few distinct contents of few sizes: many same-size files, some identical.
        std::string bytes(size_t(rng() % 3) * 3000, char('a' + rng() % 3));
        if (!bytes.empty() && rng() % 2)
            bytes[bytes.size() - 1] = 'z';  // differs only in its last byte
        tree.File("d" + std::to_string(i % 7) + "/f" + std::to_string(i), bytes);
    }
    TCliRun r = RunCli({"--contents", tree.Root()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ParseGroups(r.out), Reference(tree.Root(), [](const TFileInfo& f) { return ReadWholeFile(f.path); }));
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
    const TGroups kept = {{tree.Path("x/keep"), tree.Path("y/keep")}};
    const std::vector<std::string> forms[] = {
        {"--exclude-name=a.tmp", tree.Path("x"), tree.Path("y")},
        {"--exclude-name", "a.tmp", tree.Path("x"), tree.Path("y")},
        {tree.Path("x"), "--exclude-ext=tmp", tree.Path("y")},
        {"--exclude-folder=" + tree.Path("-dash"), "--exclude-ext", ".tmp", tree.Root()},
    };
    for (auto& args : forms) {
        TCliRun r = RunCli(args);
        EXPECT_EQ(r.status, 0) << args[0] << "\n" << r.err;
        EXPECT_EQ(ParseGroups(r.out), kept) << args[0];
    }
    // After "--" a name that starts with "-" is a folder.
    char* cwd = ::getcwd(nullptr, 0);
    ASSERT_EQ(::chdir(tree.Root().c_str()), 0);
    TCliRun dash = RunCli({"--size", "--", "-dash", "x"});
    EXPECT_EQ(::chdir(cwd), 0);
    std::free(cwd);
    EXPECT_EQ(dash.status, 0) << dash.err;
    EXPECT_EQ(ParseGroups(dash.out), (TGroups{{tree.Path("-dash/keep"), tree.Path("x/keep")}}));

    for (const char* help : {"--help", "-h"}) {
        TCliRun r = RunCli({help});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.rfind("usage: pairsift-cli", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("--null"), std::string::npos);
        EXPECT_EQ(r.err, "");
    }
    TCliRun v = RunCli({"--version"});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, std::string("pairsift-cli ") + PAIRSIFT_VERSION + "\n");
    EXPECT_EQ(v.err, "");
}

TEST(Cli, NamesThatAreNotUtf8ReachTheScanByteForByte)
{
    std::string everyByte;
    for (int b = 1; b < 256; ++b)
        everyByte.push_back(char(b));
    TCliOptions parsed;
    ASSERT_EQ(ParseCliOptions({everyByte, "--exclude-name=" + everyByte, "--exclude-name", everyByte}, parsed), "");
    EXPECT_EQ(parsed.Settings.StartFolders, std::vector<std::string>{everyByte});
    EXPECT_EQ(parsed.Settings.ExcludedNames, (std::vector<std::string>{everyByte, everyByte}));

    TTestTree tree;
    const std::string root = tree.Folder("r\xE9s\xFF");
    tree.File("r\xE9s\xFF/a/f", "1");
    tree.File("r\xE9s\xFF/b/f", "1");
    tree.File("r\xE9s\xFF/a/\xFEskip", "2");
    tree.File("r\xE9s\xFF/b/\xFEskip", "2");
    tree.File("r\xE9s\xFF/\x80x/f", "1");
    TCliRun r = RunCli({"--exclude-name=\xFEskip", "--exclude-folder", root + "/\x80x", root});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ParseGroups(r.out), (TGroups{{root + "/a/f", root + "/b/f"}}));
}

TEST(Cli, NullSeparatedOutputReadsBackExactly)
{
    TTestTree tree;
    const std::string odd[] = {"line\nfeed", "back\\slash", "tab\there", "esc\x1b[2J", "cr\r", "plain"};
    TGroups expected;
    for (size_t i = 0; i < std::size(odd); ++i) {
        std::string bytes(i + 1, 'q');  // one set per name
        expected.insert({tree.File("a/" + odd[i], bytes), tree.File("b/" + odd[i], bytes)});
    }
    TCliRun r = RunCli({"-0", tree.Root()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ParseNullGroups(r.out), expected);
    EXPECT_EQ(r.out.substr(r.out.size() - 2), std::string("\0\0", 2));
    EXPECT_EQ(r.out, RunCli({"--null", tree.Root()}).out);
}

TEST(Cli, ControlCharactersAreWrittenAsHex)
{
    struct Case {
        const char* raw;
        const char* escaped;
    } cases[] = {
        {"a\tb", "a\\x09b"},        {"\x1b[31mred", "\\x1b[31mred"}, {"del\x7f", "del\\x7f"},
        {"\x01\x1f", "\\x01\\x1f"}, {"a\\x09", "a\\\\x09"},         {"l\nf\rc", "l\\nf\\rc"},
        {"\xC3\xA9\xFF ok", "\xC3\xA9\xFF ok"},
        // C1 controls: a lone byte, or U+0080..U+009F in UTF-8; other
        // UTF-8 whose bytes lie in 0x80..0x9F stays as it is.
        {"\x9b" "31m", "\\x9b31m"},        {"a\x80\x9f", "a\\x80\\x9f"},     {"\xC2\x9B" "2J", "\\xc2\\x9b2J"},
        {"\xC2\x80", "\\xc2\\x80"},       {"\xC2\xA0", "\xC2\xA0"},         {"\xE2\x82\xAC", "\xE2\x82\xAC"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"}, {"\xE0\x82\x9B", "\xE0\\x82\\x9b"}, {"end\xC2", "end\xC2"},
    };
    for (auto& c : cases)
        EXPECT_EQ(EscapeOutputPath(c.raw), c.escaped) << c.raw;

    TTestTree tree;
    tree.File("a/x\x1b]0;title\x07", "same");
    tree.File("b/x\x1b]0;title\x07", "same");
    tree.File("a/y\x9b" "2J", "other");
    tree.File("b/y\x9b" "2J", "other");
    TCliRun r = RunCli({tree.Root()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ParseGroups(r.out),
              (TGroups{{tree.Path("a/x\\x1b]0;title\\x07"), tree.Path("b/x\\x1b]0;title\\x07")},
                       {tree.Path("a/y\\x9b2J"), tree.Path("b/y\\x9b2J")}}));
}

TEST(Cli, SignalsEndABlockedRunWithTheirOwnStatus)
{
    TTestTree tree;
    MakeWideTree(tree);
    struct Case {
        int sig, status;
    } cases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
    for (auto& c : cases) {
        std::string tmp = tree.Folder("tmp" + std::to_string(c.sig));
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        TTestTree io;
        // Nobody reads the pipe: once it is full the results cannot be written.
        pid_t pid = Spawn({"--size", tree.Path("wide")}, "", io.Path("err"), tmp, fds[1]);
        ::close(fds[1]);
        WaitForFullPipe(fds[0]);
        ::kill(pid, c.sig);
        EXPECT_EQ(WaitBounded(pid), c.status) << strsignal(c.sig);
        ::close(fds[0]);
        std::string err = ReadWholeFile(io.Path("err"));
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
    pid_t pid = Spawn({"--size", tree.Path("wide")}, "", io.Path("err"), tmp, fds[1]);
    ::close(fds[1]);
    WaitForFullPipe(fds[0]);
    char head[100];
    ASSERT_GT(::read(fds[0], head, sizeof head), 0);
    ::close(fds[0]);  // like "| head"
    EXPECT_EQ(WaitBounded(pid), 141);
    EXPECT_EQ(ReadWholeFile(io.Path("err")), "");
    EXPECT_EQ(EntriesIn(tmp), 0) << "work folder left behind";
}

TEST(Cli, WorkFolderFallsBackToTmpWhenTmpdirIsNoUsableFolder)
{
    TTestTree tree;
    const std::string file = tree.File("plain-file");
    const std::string folder = tree.Folder("usable");
    struct Case {
        const char* tmpdir;
        std::string expected;
    } cases[] = {
        {nullptr, "/tmp"}, {"", "/tmp"}, {"/nonexistent/pairsift", "/tmp"}, {file.c_str(), "/tmp"},
        {folder.c_str(), folder},
    };
    for (auto& c : cases)
        EXPECT_EQ(WorkFolderParent(c.tmpdir), c.expected) << (c.tmpdir ? c.tmpdir : "(unset)");

    tree.File("d/a", "1");
    tree.File("e/a", "1");
    for (const std::string& tmpdir : {std::string("/nonexistent/pairsift"), file}) {
        TCliRun r = RunCli({tree.Path("d"), tree.Path("e")}, tmpdir);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ParseGroups(r.out), (TGroups{{tree.Path("d/a"), tree.Path("e/a")}}));
    }
}

TEST(Cli, UnreadableWarningCountsAndNamesTheFirstPaths)
{
    TUnreadableLog none;
    EXPECT_EQ(UnreadableWarning(none), "");

    TUnreadableLog few;
    few.Add("/t/locked", "Permission denied", true);
    few.Add("/t/esc\x1b", "Permission denied", true);
    few.Add("/t/gone", "changed since the scan", false);
    EXPECT_EQ(UnreadableWarning(few), "pairsift-cli: warning: 2 folders and 1 file could not be read:\n"
                                      "  /t/locked: Permission denied\n"
                                      "  /t/esc\\x1b: Permission denied\n"
                                      "  /t/gone: changed since the scan\n");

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
        EXPECT_EQ(lines, 1 + listed + (c.tail ? 1 : 0)) << text;
        if (c.tail) {
            EXPECT_EQ(text.substr(text.size() - std::strlen(c.tail)), c.tail);
        }
    }
}

// Needs the walk to record the folders it cannot list.
TEST(Cli, UnreadableFolderIsNamedInAWarning)
{
    if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs root and setpriv to run as another user";
    TTestTree tree;
    tree.File("open/a", "1");
    tree.File("open/b/a", "1");
    tree.File("locked/a", "1");
    for (const char* rel : {"", "/open", "/open/b"})
        ::chmod((tree.Root() + rel).c_str(), 0755);
    ::chmod(tree.Path("locked").c_str(), 0);
    TTestTree io;
    ::chmod(io.Root().c_str(), 0777);
    pid_t pid = Spawn({tree.Root()}, io.Path("out"), io.Path("err"), "/tmp", -1,
                      {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    int status = WaitBounded(pid);
    std::string err = ReadWholeFile(io.Path("err"));
    if (status == 126 || status == 127)
        GTEST_SKIP() << "cannot run pairsift-cli as user 65534: " << err;
    EXPECT_EQ(status, 0) << err;
    EXPECT_EQ(ParseGroups(ReadWholeFile(io.Path("out"))), (TGroups{{tree.Path("open/a"), tree.Path("open/b/a")}}));
    EXPECT_NE(err.find("pairsift-cli: warning: 1 folder could not be read:\n  " + tree.Path("locked")),
              std::string::npos)
        << err;
}

TEST(Cli, ResultLinesStayWholeBesideProgressOnOneTerminal)
{
    TTestTree tree;
    MakeWideTree(tree);
    int master = -1;
    pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::execl(PAIRSIFT_CLI, PAIRSIFT_CLI, "--size", tree.Path("wide").c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Read slowly, so that the results take long enough for progress to be
    // drawn between them.
    std::string screen;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    char buf[1024];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0)
            break;  // EIO once the child has gone
        screen.append(buf, size_t(n));
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    ::close(master);
    EXPECT_EQ(WaitBounded(pid), 0);

    // Everything drawn over is started by "\r ESC [K"; between two of those
    // come whole lines, then at most one progress text.
    std::set<std::string> lines;
    const std::string wipe = "\r\x1b[K";
    size_t at = 0;
    int progressTexts = 0;
    while (at <= screen.size()) {
        size_t next = screen.find(wipe, at);
        std::string piece = screen.substr(at, next == std::string::npos ? std::string::npos : next - at);
        at = next == std::string::npos ? screen.size() + 1 : next + wipe.size();
        size_t lineStart = 0;
        for (size_t end; (end = piece.find("\r\n", lineStart)) != std::string::npos; lineStart = end + 2)
            lines.insert(piece.substr(lineStart, end - lineStart));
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
            std::string path = tree.Path("wide/d" + std::to_string(d) + "/" + std::string(100, 'n') + std::to_string(i));
            EXPECT_EQ(lines.count(path), 1u) << path;
        }
}

namespace {

// Runs pairsift-cli from inside folder, whose deletion first is asked for.
TCliRun RunCliIn(const std::string& folder, const std::vector<std::string>& args, bool deleteFolderFirst = false)
{
    TTestTree io;
    TCliRun run;
    const std::string script = deleteFolderFirst ? "cd \"$1\" && rmdir \"$1\" && shift && exec \"$@\""
                                                 : "cd \"$1\" && shift && exec \"$@\"";
    pid_t pid = Spawn(args, io.Path("out"), io.Path("err"), std::string(), -1, {"/bin/sh", "-c", script, "sh", folder});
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
    const std::vector<std::vector<std::string>> cases = {
        {"."},
        {"relative"},
        {"--exclude-folder", "relative", tree.Root()},
        {"--exclude-folder=.", tree.Root()},
    };
    for (const auto& args : cases) {
        TCliRun r = RunCliIn(tree.Folder("gone"), args, true);
        EXPECT_EQ(r.status, 2) << args[0] << "\n" << r.err;
        EXPECT_NE(r.err.find("cannot find the current folder"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // Absolute folders need no current folder.
    TCliRun r = RunCliIn(tree.Folder("gone"), {"--exclude-folder", tree.Path("e"), tree.Root()}, true);
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST(Cli, FolderExclusionsAreExactAbsoluteAndMissingOnesWarnedAbout)
{
    TTestTree tree;
    tree.File("x/keep", "1");
    tree.File("skip/keep", "1");
    tree.File("Skip/keep", "1");  // another folder: paths differ by letter case
    tree.File("deep/inner/keep", "1");
    TCliRun r = RunCliIn(tree.Root(), {"--exclude-folder", "skip", "--exclude-folder", "nothere", "--exclude-folder",
                                       "./deep/../deep/inner/", "."});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ParseGroups(r.out), (TGroups{{tree.Path("x/keep"), tree.Path("Skip/keep")}}));
    EXPECT_NE(r.err.find("warning: excluded folder does not exist: " + tree.Path("nothere") + "\n"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("skip"), std::string::npos) << r.err;
}

TEST(Cli, StartFolderThroughALinkIsTheFolderLsShows)
{
    TTestTree tree;
    tree.File("real/a", "1");
    tree.File("real/x/b", "1");
    tree.File("beside-the-link/c", "1");
    ASSERT_EQ(::symlink(tree.Path("real/x").c_str(), tree.Path("link").c_str()), 0);
    TCliRun r = RunCli({"--size", tree.Path("link/..")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ParseGroups(r.out), (TGroups{{tree.Path("real/a"), tree.Path("real/x/b")}}));
    // Relative to the current folder, the same.
    r = RunCliIn(tree.Root(), {"--size", "link/.."});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ParseGroups(r.out), (TGroups{{tree.Path("real/a"), tree.Path("real/x/b")}}));
}

TEST(Cli, WorkFolderInsideTheSearchedTreeIsLeftOut)
{
    // TMPDIR inside the searched folder: run files are written while the walk
    // goes on, and must show neither as duplicates nor as unreadable.
    TTestTree tree;
    for (int d = 0; d < 4; ++d)
        for (int i = 0; i < 3000; ++i)
            tree.File("data/d" + std::to_string(d) + "/f" + std::to_string(i), "");
    const std::string tmp = tree.Folder("data/tmp");
    TCliRun r = RunCli({"--size", "--name", tree.Path("data")}, tmp);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find(tmp + "/"), std::string::npos);
    EXPECT_EQ(r.err.find("could not be read"), std::string::npos) << r.err;
    EXPECT_EQ(ParseGroups(r.out).size(), 3000u);
    EXPECT_EQ(EntriesIn(tmp), 0);
}

TEST(Cli, SignalEndsTheProgramWhileAReadIsStuck)
{
#ifndef PAIRSIFT_STALL_FS
    GTEST_SKIP() << "built without libfuse3: no stalling file system to test with";
#else
    TTestTree tree;
    const std::string mnt = tree.Folder("mnt"), tmp = tree.Folder("tmp"), marker = tree.Path("read-started");
    struct stat parent {};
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
        pid_t pid;
        std::string mnt;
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
    pid_t pid = Spawn({"--contents", mnt}, io.Path("out"), io.Path("err"), tmp);
    ASSERT_GT(pid, 0);
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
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
    if (ended != pid) {
        ::kill(server, SIGKILL);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        FAIL() << "pairsift-cli did not end after SIGINT while a read was stuck";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130) << ReadWholeFile(io.Path("err"));
    EXPECT_EQ(EntriesIn(tmp), 0) << "work folder left behind";
    EXPECT_NE(ReadWholeFile(io.Path("err")).find("Aborted"), std::string::npos);
#endif
}
