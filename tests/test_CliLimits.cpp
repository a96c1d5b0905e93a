// Runs the real pairsift-cli where files are easy to lose without a word: few
// file handles, paths longer than PATH_MAX, hard links, folders the user
// cannot read. Each case checks both what is found and what is said.
#include "tests/CliSets.h"
#include "tests/TestTree.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uid_t kNobody = 65534;

struct TRunLimits {
    rlim_t openFiles = 0;  // 0: as inherited
    bool asNobody = false;
};

struct TCliRun {
    int status = -1;
    std::string out, err;
};

TCliRun RunCli(const std::vector<std::string>& args, TRunLimits limits = {})
{
    TTestTree io;
    std::string outPath = io.Path("out"), errPath = io.Path("err");
    pid_t pid = ::fork();
    if (pid == 0) {
        int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::close(out);
        ::close(err);
        if (limits.asNobody && (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
                                ::setresuid(kNobody, kNobody, kNobody) != 0))
            ::_exit(126);
        if (limits.openFiles) {
            struct rlimit rl {
                limits.openFiles, limits.openFiles
            };
            if (::setrlimit(RLIMIT_NOFILE, &rl) != 0)
                ::_exit(125);
        }
        ::setenv("TMPDIR", "/tmp", 1);
        std::vector<char*> argv;
        std::string exe = PAIRSIFT_CLI;
        argv.push_back(exe.data());
        for (auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(exe.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    TCliRun run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = ReadWholeFile(outPath);
    run.err = ReadWholeFile(errPath);
    return run;
}

using TSets = TCliSets;

// Folders readable and searchable by everyone, so that an unprivileged run
// can reach the files the test made as root.
void OpenUp(const std::string& root) { ::chmod(root.c_str(), 0755); }

// Whether a process of uid 65534 is stopped by a folder's permissions here
// (it is not when the tests run as a user who cannot switch, or on a file
// system that ignores modes).
bool CanTestAsNobody(const TTestTree& tree)
{
    if (::geteuid() != 0)
        return false;
    std::string closed = tree.Path("probe-closed");
    ::mkdir(closed.c_str(), 0700);
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
            ::setresuid(kNobody, kNobody, kNobody) != 0)
            ::_exit(2);
        int fd = ::open(closed.c_str(), O_RDONLY | O_DIRECTORY);
        ::_exit(fd < 0 && errno == EACCES ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::rmdir(closed.c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Makes a chain of folders below root whose full path is longer than
// PATH_MAX, through openat so no call ever sees the whole path; returns the
// path of the deepest folder and leaves a file of these bytes in it.
std::string MakeLongPath(const std::string& root, int levels, size_t nameLength, const std::string& name,
                         const std::string& bytes)
{
    std::string path = root;
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < levels; ++i) {
        std::string part(nameLength, char('a' + i % 26));
        ::mkdirat(fd, part.c_str(), 0755);
        int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
        path += "/" + part;
    }
    int f = ::openat(fd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_EQ(::write(f, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    ::close(f);
    ::close(fd);
    return path + "/" + name;
}

TEST(CliLimits, FewFileHandlesLoseNoFile)
{
    TTestTree tree;
    std::set<std::string> copies;
    for (int i = 0; i < 150; ++i)
        copies.insert(tree.File("same/copy" + std::to_string(i) + ".bin", std::string(10000, 'q') + "end"));
    // A twin of a file 100 folders down, at the top.
    std::string deep;
    for (int i = 0; i < 100; ++i)
        deep += "d" + std::to_string(i) + "/";
    std::string bottom = tree.File(deep + "twin.txt", "deep twin");
    std::string top = tree.File("twin.txt", "deep twin");

    const std::vector<std::vector<std::string>> modes = {{"--contents"}, {"--name", "--size"}, {"--size"}};
    for (const auto& options : modes) {
        std::vector<std::string> args = options;
        args.push_back(tree.Root());
        TCliRun run = RunCli(args, TRunLimits{64, false});
        SCOPED_TRACE(options.front());
        ASSERT_EQ(run.status, 0) << run.err;
        TSets sets = ParseCliSets(run.out);
        if (options.front() != "--name") {  // the copies' names differ
            EXPECT_TRUE(sets.count(copies)) << run.out.substr(0, 2000);
        }
        EXPECT_TRUE(sets.count({bottom, top})) << run.err;
    }
}

TEST(CliLimits, PathsLongerThanPathMaxAreCompared)
{
    TTestTree tree;
    std::string bytes(9000, 'L');
    std::string first = MakeLongPath(tree.Path(""), 40, 120, "long.dat", bytes);
    std::string second = tree.File("short/long.dat", bytes);
    ASSERT_GT(first.size(), size_t(PATH_MAX));
    for (const char* mode : {"--contents", "--size"}) {
        TCliRun run = RunCli({mode, tree.Root()});
        SCOPED_TRACE(mode);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ParseCliSets(run.out), TSets({{first, second}})) << run.err;
    }
}

TEST(CliLimits, HardLinksAreOneFile)
{
    TTestTree tree;
    std::string a = tree.File("x/a.bin", "linked bytes");
    std::string b = tree.Path("y/b.bin");
    tree.Folder("y");
    ASSERT_EQ(::link(a.c_str(), b.c_str()), 0);
    std::string c2 = tree.Path("y/c.bin");
    ASSERT_EQ(::link(a.c_str(), c2.c_str()), 0);

    for (const char* mode : {"--contents", "--size"}) {
        SCOPED_TRACE(mode);
        TCliRun run = RunCli({mode, tree.Root()});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(ParseCliSets(run.out).empty()) << run.out;
    }

    // A real copy makes a set of two files: one name of the linked file and the copy.
    std::string copy = tree.File("z/copy.bin", "linked bytes");
    for (const char* mode : {"--contents", "--size"}) {
        SCOPED_TRACE(mode);
        TCliRun run = RunCli({mode, tree.Root()});
        ASSERT_EQ(run.status, 0) << run.err;
        TSets sets = ParseCliSets(run.out);
        ASSERT_EQ(sets.size(), 1u) << run.out;
        const auto& set = *sets.begin();
        EXPECT_EQ(set.size(), 2u) << run.out;
        EXPECT_TRUE(set.count(copy));
    }
}

TEST(CliLimits, UnreadableFoldersAreCountedAndNamed)
{
    TTestTree tree;
    if (!CanTestAsNobody(tree))
        GTEST_SKIP() << "needs root to run the scan as a user who cannot read a folder";
    OpenUp(tree.Root());
    std::string a = tree.File("open/a.txt", "same");
    std::string b = tree.File("open/sub/a.txt", "same");
    tree.File("closed/hidden.txt", "same");
    std::string closed = tree.Path("closed");
    ::chmod(closed.c_str(), 0700);
    for (const char* sub : {"open", "open/sub"})
        ::chmod(tree.Path(sub).c_str(), 0755);
    for (const char* f : {"open/a.txt", "open/sub/a.txt"})
        ::chmod(tree.Path(f).c_str(), 0644);

    TCliRun run = RunCli({"--contents", tree.Root()}, TRunLimits{0, true});
    ASSERT_NE(run.status, 126) << "could not switch to an unprivileged user";
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ParseCliSets(run.out), TSets({{a, b}}));
    EXPECT_NE(run.err.find("could not be read"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(closed), std::string::npos) << run.err;

    // A start folder that cannot be read at all is an error, not "0 duplicates".
    run = RunCli({closed}, TRunLimits{0, true});
    EXPECT_NE(run.status, 0) << run.err;
    EXPECT_NE(run.err.find(closed), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Found 0 duplicates"), std::string::npos) << run.err;
}

}  // namespace
