/*
 * Checks the low-level helpers for descriptors, hex numbers, paths, folders, equal runs and large
 * arrays, mostly with tables of inputs and expected results or with real files in a scratch tree.
 * The test about interrupted reads and writes starts a second thread and waits until it sleeps in
 * the system call before sending a signal, so it needs no fixed pauses. The signal handler, $HOME
 * and the home override belong to the whole process, so the tests that change them also undo the
 * change.
 */
#include "platform/EqualRuns.h"
#include "platform/Exceptions.h"
#include "platform/FileHandle.h"
#include "platform/FileOps.h"
#include "platform/Hex.h"
#include "platform/LargeArray.h"
#include "platform/PathUtil.h"
#include "tests/TestTree.h"
#include "tests/WaitHelpers.h"

#include <QString>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// A handler installed without SA_RESTART, so that a signal makes a blocked
// read or write return EINTR (or a partial count) instead of resuming.
void Ignore(int) {}

// Installs the handler for its own lifetime and puts the former one back. It must outlive the
// threads that are signalled, because the default action of SIGUSR1 ends the process; the test
// therefore declares it first, so that it is destroyed last.
class TInterruptingSignal {
public:
    TInterruptingSignal()
    {
        struct sigaction sa {};
        sa.sa_handler = Ignore;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;
        sigaction(SIGUSR1, &sa, &old_);
    }
    ~TInterruptingSignal() { sigaction(SIGUSR1, &old_, nullptr); }

private:
    struct sigaction old_ {};
};

// Owns both ends, and each can be closed alone: closing Write is what lets a reader see the end of
// the data. If pipe2 fails, both handles stay empty.
struct TPipe {
    TFileHandle Read, Write;
    TPipe()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) == 0) {
            Read.Reset(fds[0]);
            Write.Reset(fds[1]);
        }
    }
};

// F_GETFD fails for a number that is not open. The kernel hands out closed numbers again, so ask
// before anything else opens a file.
bool IsOpenFd(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

}  // namespace

TEST(FileHandle, OwnsOneDescriptorThroughMovesResetAndRelease)
{
    int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    {
        // Ownership goes from a to b to c, and all three end at the closing brace. Only c still
        // holds the number, so it is closed exactly once.
        TFileHandle a(fd);
        TFileHandle b(std::move(a));
        EXPECT_FALSE(a.IsOpen());  // NOLINT(bugprone-use-after-move): what a move leaves is the point
        EXPECT_EQ(b.Get(), fd);
        TFileHandle c;
        c = std::move(b);
        EXPECT_EQ(c.Get(), fd);
        EXPECT_TRUE(IsOpenFd(fd));
    }
    EXPECT_FALSE(IsOpenFd(fd)) << "the last owner closes it";

    fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    TFileHandle kept(fd);
    EXPECT_EQ(kept.Release(), fd);
    EXPECT_FALSE(kept.IsOpen());
    EXPECT_TRUE(IsOpenFd(fd)) << "a released descriptor stays open";

    // Takes over the descriptor released above, so it has one owner again.
    TFileHandle reused(fd);
    int other = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // No system call sets this number, so a change made while the old descriptor is closed would
    // show.
    errno = 1234;
    reused.Reset(other);
    EXPECT_EQ(errno, 1234) << "closing must not disturb the caller's errno";
    EXPECT_FALSE(IsOpenFd(fd));
    EXPECT_EQ(reused.Close(), 0);
    EXPECT_FALSE(IsOpenFd(other));
    EXPECT_EQ(reused.Close(), 0) << "closing twice is harmless";
}

TEST(FileHandle, FullReadsTellTheEndFromAnError)
{
    TTestTree tree;
    std::string path = tree.Path("hundred");
    {
        TFileHandle out(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        // Each byte holds its own offset, so the first byte of a read tells where the read began.
        std::string bytes(100, '\0');
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i);
        ASSERT_TRUE(WriteFull(out.Get(), bytes.data(), bytes.size()));
    }
    TFileHandle in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(in.IsOpen());
    unsigned char buf[64];
    // Of the 100 bytes only 10 lie past offset 90. Starting at 200, beyond the end, gives 0 and
    // not an error.
    EXPECT_EQ(PreadFull(in.Get(), buf, 20, 90), 10) << "short only at the end";
    EXPECT_EQ(buf[0], 90);
    EXPECT_EQ(PreadFull(in.Get(), buf, 20, 200), 0);
    // Sequential reads take 64 bytes, then the remaining 36, then 0 for the end.
    EXPECT_EQ(ReadFull(in.Get(), buf, 64), 64) << "positioned reads leave the position at the start";
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(ReadFull(in.Get(), buf, 64), 36);
    EXPECT_EQ(ReadFull(in.Get(), buf, 64), 0);

    // A folder can be opened for reading but not read, which gives a dependable error to tell
    // apart from the 0 of an end.
    TFileHandle folder(::open(tree.Root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder.IsOpen());
    errno = 0;
    EXPECT_EQ(PreadFull(folder.Get(), buf, 1, 0), -1);
    EXPECT_EQ(errno, EISDIR);

    // Every write to this device fails with ENOSPC. The check is passed over where the device
    // cannot be opened.
    TFileHandle full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    if (full.IsOpen()) {
        errno = 0;
        EXPECT_FALSE(WriteFull(full.Get(), buf, sizeof buf));
        EXPECT_EQ(errno, ENOSPC);
    }
}

// A pipe hands data over in pieces and a signal interrupts the waiting side;
// neither may end a full read or write early.
TEST(FileHandle, FullReadAndWriteSurviveSignalsAndPieces)
{
    TInterruptingSignal handler;
    TPipe pipe;
    ASSERT_TRUE(pipe.Read.IsOpen());
    const size_t total = size_t(1) << 20;  // many times a pipe's buffer
    std::vector<unsigned char> sent(total), got(total);
    // i * 131 alone repeats every 256 bytes; the second term shifts the pattern by one every 4096.
    // Offset 0 holds 0 and offset 4096 holds 1, so a lost or repeated block shows.
    for (size_t i = 0; i < total; ++i)
        sent[i] = (unsigned char)(i * 131 + i / 4096);

    // The two atomics are read while the writer runs. wrote and writeErr are plain and may be read
    // only after the join.
    std::atomic<bool> writing{true};
    std::atomic<pid_t> writerId{0};
    bool wrote = false;
    int writeErr = 0;
    std::thread writer([&] {
        writerId = CurrentThreadId();
        wrote = WriteFull(pipe.Write.Get(), sent.data(), sent.size());
        // errno belongs to the thread, so it has to be saved here for the message in the main
        // thread.
        writeErr = errno;
        writing = false;
        // If the write fell short, closing this end lets ReadFull return a short count instead of
        // waiting for ever.
        pipe.Write.Reset();
    });
    // Interrupt the writer while the full pipe blocks it, again and again.
    ASSERT_TRUE(PollUntil([&] { return writerId.load() != 0; }));
    for (int i = 0; i < 5; ++i) {
        // A signal that arrives while the thread is not blocked would interrupt nothing, so each
        // round waits for it to sleep again.
        ASSERT_TRUE(WaitUntilThreadSleepsIn(writerId, {SYS_write, SYS_writev, SYS_pwrite64}));
        // Aimed at one thread; a signal to the process could be taken by another.
        pthread_kill(writer.native_handle(), SIGUSR1);
    }
    EXPECT_TRUE(writing.load());  // the pipe was never read: the writer cannot have finished
    ssize_t n = ReadFull(pipe.Read.Get(), got.data(), got.size());
    writer.join();
    EXPECT_TRUE(wrote) << std::strerror(writeErr);
    ASSERT_EQ(n, ssize_t(total));
    EXPECT_TRUE(got == sent);

    // A reader blocked on an empty pipe is interrupted before any data comes.
    TPipe slow;
    // Neither a count nor the -1 of an error, so a result that was never stored stands out.
    ssize_t read = -2;
    int readErr = 0;
    unsigned char buf[8] = {};
    std::atomic<pid_t> readerId{0};
    std::thread reader([&] {
        readerId = CurrentThreadId();
        read = ReadFull(slow.Read.Get(), buf, sizeof buf);
        readErr = errno;
    });
    const std::initializer_list<long> reads = {SYS_read, SYS_readv, SYS_pread64};
    ASSERT_TRUE(PollUntil([&] { return readerId.load() != 0; }));
    ASSERT_TRUE(WaitUntilThreadSleepsIn(readerId, reads));
    pthread_kill(reader.native_handle(), SIGUSR1);
    ASSERT_TRUE(WriteFull(slow.Write.Get(), "abc", 3));
    // The rest comes only once the reader has taken the first part and waits again.
    ASSERT_TRUE(PollUntil([&] {
        // Both conditions are needed. An empty pipe alone could mean the reader has not gone back
        // to waiting, and a sleeping reader alone could be one not yet woken for the 3 bytes. The
        // -1 keeps an unfilled count from passing as empty.
        int queued = -1;
        return ::ioctl(slow.Read.Get(), FIONREAD, &queued) == 0 && queued == 0 &&
               ThreadSleepsIn(::getpid(), readerId, reads);
    }));
    // These 5 bytes after the first 3 fill the buffer of 8. Sent together they could arrive in one
    // read, and the joining of pieces would go untested.
    ASSERT_TRUE(WriteFull(slow.Write.Get(), "defgh", 5));
    slow.Write.Reset();
    reader.join();
    EXPECT_EQ(read, 8) << std::strerror(readErr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 8), "abcdefgh");
}

TEST(Hex, ParsesEitherCaseAndRejectsWhatIsNotOneNumber)
{
    struct TCase {
        const char* Text;
        bool Ok;
        uint64_t Value;
    };
    // The limit is on the number of digits, 16, and not on the value. Signs, blanks and the 0x
    // prefix are refused too.
    const TCase cases[] = {
        {"0", true, 0},
        {"00000000000000FF", true, 255},
        {"abcDEF", true, 0xABCDEF},
        {"FFFFFFFFFFFFFFFF", true, UINT64_MAX},
        {"10000000000000000", false, 0},  // 17 digits: beyond 64 bits
        {"00000000000000001", false, 0},  // 17 digits even with leading zeros
        {"", false, 0},
        {"1G", false, 0},
        {" 1", false, 0},
        {"-1", false, 0},
        {"0x1", false, 0},
    };
    for (const TCase& c : cases) {
        // Compared only after a success, so the test does not settle what a failed parse leaves
        // here.
        uint64_t value = 12345;
        bool ok = ParseHex(c.Text, value);
        EXPECT_EQ(ok, c.Ok) << '"' << c.Text << '"';
        if (ok && c.Ok) {
            EXPECT_EQ(value, c.Value) << '"' << c.Text << '"';
        }
    }
}

TEST(Hex, AppendsFixedWidthUpperCaseThatParsesBack)
{
    std::string out = "x";
    // Three digits are padded with five zeros to the width of 8, and the x already in the string
    // is kept.
    AppendHex(out, 0xABC, 8);
    EXPECT_EQ(out, "x00000ABC");
    out.clear();
    AppendHex(out, 0x123456789ull, 8);
    // The number has nine digits, so its leading 1 is lost.
    EXPECT_EQ(out, "23456789") << "only the low digits fit the width";
    // The two ends of the range, the lowest bit and the highest bit alone. Sixteen digits hold all
    // 64 bits, so nothing is lost on the way back.
    for (uint64_t v : {uint64_t(0), uint64_t(1), uint64_t(0x8000000000000000ull), UINT64_MAX}) {
        out.clear();
        AppendHex(out, v, 16);
        uint64_t back = 0;
        ASSERT_TRUE(ParseHex(out, back));
        EXPECT_EQ(back, v);
    }
}

TEST(PathUtil, WithoutTrailingSlashKeepsTheRoot)
{
    // A path made only of slashes keeps one of them; otherwise all slashes at the end go, not just
    // the last.
    const std::pair<const char*, const char*> cases[] = {
        {"/", "/"},       {"//", "/"}, {"///", "/"}, {"/a/", "/a"}, {"/a//", "/a"},
        {"/a/b", "/a/b"}, {"a/", "a"}, {"a", "a"},   {"", ""},
    };
    for (const auto& [in, want] : cases) {
        EXPECT_EQ(WithoutTrailingSlash(std::string(in)), want) << '"' << in << '"';
        // The QString overload must agree with the std::string one on the same table.
        EXPECT_EQ(WithoutTrailingSlash(QString::fromUtf8(in)), QString::fromUtf8(want)) << '"' << in << '"';
    }
}

TEST(PathUtil, PathInAndBelowAFolder)
{
    // The two answers differ only for the folder itself, with or without a slash at the end.
    // Whatever is below is also in.
    struct TCase {
        const char* path;
        const char* folder;
        bool in;     // the folder itself or inside it
        bool below;  // inside it only
    };
    const TCase cases[] = {
        {"/a/b/c", "/a/b", true, true},  {"/a/b", "/a/b", true, false},
        {"/a/b/", "/a/b", true, false},  {"/a/b", "/a/b/", true, false},
        {"/a/b/c", "/a/b/", true, true}, {"/a/bc", "/a/b", false, false},  // a prefix of the text, not a parent
        {"/a/b", "/a/bc", false, false}, {"/a", "/a/b", false, false},
        {"/a/b/c", "/", true, true},     {"/", "/", true, false},
        {"/a", "//", true, true},        {"relative/x", "/", false, false},
        {"", "/", false, false},         {"/a", "", false, false},  // an empty folder holds nothing
        {"", "", false, false},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(PathInFolder(c.path, c.folder), c.in) << '"' << c.path << "\" in \"" << c.folder << '"';
        EXPECT_EQ(PathBelowFolder(c.path, c.folder), c.below) << '"' << c.path << "\" below \"" << c.folder << '"';
    }
}

TEST(PathUtil, HomeFolderIsAnAbsoluteHomeOrTheUsersEntry)
{
    // Each TScopedEnv gives back the earlier value when it ends. The last check of the test relies
    // on it: after the inner block $HOME is this path again.
    TScopedEnv home("HOME", "/home/someone//");
    EXPECT_EQ(HomeFolder(), "/home/someone");
    {
        // A relative or empty $HOME would put the program's files below the
        // current folder; the password database answers instead.
        TScopedEnv relative("HOME", "home/someone");
        const std::string fallback = HomeFolder();
        EXPECT_FALSE(fallback.empty());
        EXPECT_EQ(fallback[0], '/');
        TScopedEnv empty("HOME", "");
        // The answer follows $HOME at each call and is not kept from the first one.
        EXPECT_EQ(HomeFolder(), fallback);
        TScopedEnv unset("HOME", nullptr);
        EXPECT_EQ(HomeFolder(), fallback);
    }
    // The override wins over $HOME and has its trailing slash removed as well. The second call
    // drops it, so later tests see $HOME again.
    SetHomeFolderForTesting("/elsewhere/");
    EXPECT_EQ(HomeFolder(), "/elsewhere");
    SetHomeFolderForTesting("");
    EXPECT_EQ(HomeFolder(), "/home/someone");
}

TEST(FileOps, MakeFoldersMakesTheMissingPartsPrivate)
{
    TTestTree tree;
    bool made = false;
    const std::string deep = tree.Path("a/b/c");
    EXPECT_EQ(MakeFolders(deep, &made), 0);
    EXPECT_TRUE(made);
    for (const char* part : {"a", "a/b", "a/b/c"}) {
        struct stat st;
        ASSERT_EQ(::stat(tree.Path(part).c_str(), &st), 0) << part;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << part;
        // Each folder made on the way gets mode 0700, not just the last one.
        EXPECT_EQ(st.st_mode & 0777, 0700u) << part;
    }
    // Already there: nothing made, no failure; a link to a folder is a folder.
    EXPECT_EQ(MakeFolders(deep, &made), 0);
    // The first call left this true, so a call that makes nothing must write false and not merely
    // leave it alone.
    EXPECT_FALSE(made);
    ASSERT_EQ(::symlink(tree.Path("a").c_str(), tree.Path("link").c_str()), 0);
    EXPECT_EQ(MakeFolders(tree.Path("link/b/new"), &made), 0);
    EXPECT_TRUE(made);
    // The folder asked for through the link appears in the link's target.
    EXPECT_EQ(::access(tree.Path("a/b/new").c_str(), F_OK), 0);
    // A file in the way is no folder.
    tree.File("file", "x");
    EXPECT_EQ(MakeFolders(tree.Path("file")), ENOTDIR);
    EXPECT_EQ(MakeFolders(tree.Path("file/below")), ENOTDIR);
    // The failed call must leave nothing behind under that name.
    EXPECT_EQ(::access(tree.Path("file/below").c_str(), F_OK), -1);
}

TEST(PathUtil, ADeletedCurrentFolderIsAnErrorNotAnEndlessRetry)
{
    TTestTree tree;
    const std::string gone = tree.Folder("gone");
    const std::string back = tree.Root();
    // The current folder belongs to the whole process. Linux lets it be removed while in use, and
    // asking for its path then fails with ENOENT.
    ASSERT_EQ(::chdir(gone.c_str()), 0);
    ASSERT_EQ(::rmdir(gone.c_str()), 0);
    std::string cwd = "unchanged";
    // Results are only collected until the process has left the deleted folder. An ASSERT that
    // failed in between would return with the process still in it.
    const int err = CurrentFolder(cwd);
    bool threw = false;
    try {
        CleanAbsolutePath("relative");
    } catch (const Exception&) {
        threw = true;
    }
    std::string resolved;
    const int resolveErr = ResolvedPath("relative", resolved);
    // "." is dropped and ".." takes away b, by text alone; neither folder has to exist.
    const std::string absolute = CleanAbsolutePath("/a/./b/../c");
    ASSERT_EQ(::chdir(back.c_str()), 0);
    EXPECT_EQ(err, ENOENT);
    EXPECT_EQ(cwd, "unchanged");
    EXPECT_TRUE(threw);
    EXPECT_NE(resolveErr, 0);
    EXPECT_EQ(absolute, "/a/c");  // an absolute path needs no current folder

    // Resolved through the file system, "link/.." is the folder above the target.
    tree.Folder("real/x");
    ASSERT_EQ(::symlink(tree.Path("real/x").c_str(), tree.Path("link").c_str()), 0);
    ASSERT_EQ(ResolvedPath(tree.Path("link/.."), resolved), 0);
    // By text the answer would be the tree's root. The link leads to real/x, whose parent is real.
    EXPECT_EQ(resolved, tree.Path("real"));
    EXPECT_EQ(ResolvedPath(tree.Path("missing"), resolved), ENOENT);
}

TEST(EqualRuns, VisitsEachRunOnceComparedWithItsFirstElement)
{
    using TRuns = std::vector<std::pair<size_t, size_t>>;
    // Turns the iterator pairs into index pairs, the end not included, for easy comparison. The
    // visitor returns nothing here, which counts as going on, so the walk must report that it
    // finished.
    auto runsOf = [](const std::vector<int>& v, auto equal) {
        TRuns runs;
        bool done = ForEachEqualRun(v.begin(), v.end(), equal, [&](auto first, auto last) {
            runs.emplace_back(size_t(first - v.begin()), size_t(last - v.begin()));
        });
        EXPECT_TRUE(done);
        return runs;
    };
    auto same = [](int a, int b) { return a == b; };
    // Two 1s fill indexes 0 and 1, the 2 stands alone at index 2, and the 3s fill 3 to 5.
    EXPECT_EQ(runsOf({1, 1, 2, 3, 3, 3}, same), (TRuns{{0, 2}, {2, 3}, {3, 6}}));
    EXPECT_EQ(runsOf({7}, same), (TRuns{{0, 1}}));
    EXPECT_EQ(runsOf({}, same), TRuns{});
    // Near neighbours chain 1-2-3, but 3 is not near the run's first, 1.
    auto near = [](int a, int b) { return b - a <= 1; };
    // The second run starts at index 2 with the 3, and 4 is measured from there: the difference is
    // 1, so it joins.
    EXPECT_EQ(runsOf({1, 2, 3, 4}, near), (TRuns{{0, 2}, {2, 4}}));

    std::vector<int> v{1, 1, 2, 2, 3};
    int visited = 0;
    // The run of 1s is accepted, the run of 2s answers false, and the 3 is never reached.
    EXPECT_FALSE(ForEachEqualRun(v.begin(), v.end(), same, [&](auto first, auto) {
        ++visited;
        return *first != 2;
    }));
    EXPECT_EQ(visited, 2) << "a false answer stops the walk";
}

TEST(LargeArray, LargeBlocksKeepTheirBytesThroughGrowthAndStartAsZeros)
{
    // A vector grows from heap blocks into mapped ones and back through
    // copies; every mapped block is cut to an aligned start, so a wrong cut
    // would lose bytes or give back memory still in use.
    std::vector<uint64_t, TLargeAllocator<uint64_t>> values;
    // About three million values of 8 bytes, 24 MiB in the end. The multiplier is odd, so no two
    // indexes give the same value modulo 2^64.
    for (uint64_t i = 0; i < (uint64_t(3) << 20); ++i)
        values.push_back(i * 0x9E3779B97F4A7C15ull);
    // The odd step lands on changing offsets within the memory pages.
    for (uint64_t i = 0; i < values.size(); i += 4093)
        ASSERT_EQ(values[i], i * 0x9E3779B97F4A7C15ull) << i;
    std::vector<uint64_t, TLargeAllocator<uint64_t>> copy(values.begin(), values.begin() + 1000);
    values.clear();
    // clear keeps the capacity; this asks the vector to give the block back. The copy has its own
    // memory and must not be touched by that.
    values.shrink_to_fit();
    EXPECT_EQ(copy[999], 999 * 0x9E3779B97F4A7C15ull);

    // Divided by the 4 bytes of an element, the counts lie one element below the threshold,
    // exactly on it, and at three times its size plus 28 bytes.
    for (size_t count :
         {size_t(1), size_t(1000), (kLargeMemory / 4) - 1, kLargeMemory / 4, (kLargeMemory / 4) * 3 + 7}) {
        TLargeArray<uint32_t> a(count);
        ASSERT_EQ(a.size(), count);
        EXPECT_EQ(a[0], 0u);
        EXPECT_EQ(a[count - 1], 0u);
        a[count - 1] = 7;
        // The contents move with the block, which must then be freed once although both arrays are
        // destroyed.
        TLargeArray<uint32_t> moved(std::move(a));
        EXPECT_EQ(moved[count - 1], 7u);
    }
}
