// Runs the real pairsift-cli and checks its groups against a grouping made
// here, independently of the engine.
#include "CliOptions.h"
#include "TestTree.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <set>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

struct TCliRun {
    int status = -1;
    std::string out, err;
};

pid_t Spawn(const std::vector<std::string>& args, const std::string& outPath, const std::string& errPath,
            const std::string& tmpDir)
{
    pid_t pid = ::fork();
    if (pid == 0) {
        int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        ::dup2(err, 2);
        if (!tmpDir.empty())
            ::setenv("TMPDIR", tmpDir.c_str(), 1);
        std::vector<char*> argv;
        std::string exe = PAIRSIFT_CLI;
        argv.push_back(exe.data());
        for (auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(exe.c_str(), argv.data());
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
    TCliRun r = RunCli({"--exclude-ext", "tmp", "--exclude-folder", tree.Path("skip"), tree.Root()});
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
