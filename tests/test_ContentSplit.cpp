// Splitting key groups by contents: which files form a set, the order and
// numbers of the sets, files that cannot be read or changed since the scan,
// names of one file, and stopping part way.
#include "engine/BucketMatcher.h"
#include "engine/ByteCompare.h"
#include "engine/ContentPipeline.h"
#include "engine/ContentSplitter.h"
#include "engine/DupesThd.h"
#include "engine/FileRecord.h"
#include "engine/FileSignature.h"
#include "engine/HeadStore.h"
#include "engine/UnreadableLog.h"
#include "engine/WorkFiles.h"
#include "platform/FileHandleBudget.h"
#include "platform/LineCompare.h"
#include "platform/LongPath.h"
#include "platform/ReadRing.h"
#include "platform/FileHandle.h"
#include "platform/TextFile.h"
#include "tests/TestTree.h"
#include "tests/WorkerHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <new>
#include <set>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string Bytes(size_t n, unsigned seed)
{
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 12345;
    for (auto& c : s) {
        x = x * 1103515245u + 12345;
        c = char(x >> 24);
    }
    return s;
}

// Changes two bytes 16 apart by the same value: the XOR fold stays the same.
std::string SameFold(std::string s, size_t at)
{
    s[at] = char(s[at] ^ 0x5A);
    s[at + 16] = char(s[at + 16] ^ 0x5A);
    return s;
}

using TGroups = std::vector<std::vector<std::string>>;  // names, in emitted order
using TBuckets = std::vector<std::vector<std::vector<size_t>>>;

// Runs body in a child process, so that limits and budgets set there stay
// there and a hang is ended by an alarm. Its exit code, or 128 + the signal.
int InChild(const std::function<int()>& body, unsigned seconds = 30)
{
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(seconds);
        int code = 99;
        try {
            code = body();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "child threw: %s\n", e.what());
        }
        std::fflush(nullptr);
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Puts the process's budget of file handles back as it was.
struct TBudgetRestore {
    int Total = FileHandleBudget::Total();
    ~TBudgetRestore() { FileHandleBudget::SetTotalForTesting(Total); }
};

// Key groups split on helper threads, in the order given.
std::vector<TBuckets> SplitOnHelpers(const std::vector<std::vector<std::string>>& groups, unsigned threads,
                                     TUnreadableLog* log = nullptr)
{
    TContentPipeline pipeline(
        true, false, [] { return false; }, threads, log);
    for (const auto& g : groups)
        pipeline.Submit(g);
    std::vector<TBuckets> out;
    TRecordList records;
    TContentSets sets;
    while (!pipeline.Empty()) {
        if (!pipeline.Take(records, sets))
            return {};
        out.push_back(sets.Buckets);
    }
    return out;
}

// What a log kept, as file name and reason.
std::set<std::pair<std::string, std::string>> Reasons(const TUnreadableLog& log)
{
    std::set<std::pair<std::string, std::string>> out;
    for (const auto& u : log.Kept())
        out.emplace(u.Path.substr(u.Path.rfind('/') + 1), u.Reason);
    return out;
}

class ContentSplit : public ::testing::Test {
protected:
    TTestTree tree;
    std::vector<std::string> records;

    // A file in folder "f" and its record, of the file's length unless told.
    void Add(const std::string& name, const std::string& data, int64_t recordedSize = -1)
    {
        tree.File("f/" + name, data);
        Record(name, recordedSize < 0 ? data.size() : uint64_t(recordedSize));
    }
    void Record(const std::string& name, uint64_t size)
    {
        records.push_back(MakeRecord(name, tree.Path("f"), size, TFileTime{}, true, false));
    }

    // Runs the grouping stage with sizes and contents compared; onFile is
    // called in the main thread with each file handed over. The stage must
    // succeed unless its result is asked for.
    TGroups Run(std::function<void(TDupesThd*, int32_t group)> onFile = {}, TWorkerResult* result = nullptr)
    {
        std::sort(records.begin(), records.end(), TLineLess());
        std::string base = tree.Path("DUPE$$$$");
        TTextWriter out;
        EXPECT_TRUE(out.Create(RunFileName(base, 0)));
        for (const auto& r : records)
            out.WriteLine(r);
        out.Close();
        TGroups groups;
        TDupesThd* worker = nullptr;
        worker = new TDupesThd(WorkParams(base, false, true, false, true), nullptr, nullptr, [&](const TFoundRow& row) {
            const int32_t group = row.Group;
            const std::string name(row.Name);
            EXPECT_EQ(row.Folder, tree.Path("f"));
            if (size_t(group) == groups.size() + 1)
                groups.emplace_back();
            EXPECT_EQ(size_t(group), groups.size()) << "group numbers run on by one";
            groups.back().push_back(name);
            if (onFile)
                onFile(worker, group);
        });
        TWorkerResult r = RunWorker(worker);
        if (result)
            *result = r;
        else
            EXPECT_EQ(r.ErrorCode, 0) << r.ErrorMessage;
        return groups;
    }
};

TEST_F(ContentSplit, IdenticalFilesFormOneSetWhateverTheirLength)
{
    // Lengths below, at and above one block, and spanning many blocks.
    for (size_t len : {size_t(1), size_t(4095), size_t(4096), size_t(4097), size_t(300000)}) {
        SCOPED_TRACE(len);
        records.clear();
        std::string data = Bytes(len, unsigned(len));
        std::string other = data;
        other[len / 2] = char(other[len / 2] + 1);
        Add("c" + std::to_string(len), data);
        Add("a" + std::to_string(len), data);
        Add("d" + std::to_string(len), other);
        Add("b" + std::to_string(len), data);
        std::string n = std::to_string(len);
        EXPECT_EQ(Run(), (TGroups{{"a" + n, "b" + n, "c" + n}}));
    }
}

TEST_F(ContentSplit, EqualFirstBlockOrEqualSignatureIsNotEnough)
{
    std::string data = Bytes(10000, 1);
    std::string tail = data;
    tail.back() = char(tail.back() ^ 1);
    Add("a", data);
    Add("b", tail);                 // equal first 4096 bytes, differs in its last byte
    Add("c", SameFold(data, 100));  // other first block, same signature
    Add("d", data);
    std::string small = Bytes(200, 2);
    Add("s1", small);
    Add("s2", SameFold(small, 3));
    ASSERT_EQ(FileSignature(tree.Path("f/a")), FileSignature(tree.Path("f/c")));
    ASSERT_EQ(FileSignature(tree.Path("f/s1")), FileSignature(tree.Path("f/s2")));
    EXPECT_EQ(Run(), (TGroups{{"a", "d"}}));
}

TEST_F(ContentSplit, SetsComeBucketBySignatureThenByFirstFile)
{
    // Two buckets: the lower signature's set goes first though its files sort last.
    std::string high(64, '\0'), low(64, '\0');
    high[0] = char(0xF0);
    low[0] = 0x01;
    Add("a1", high);
    Add("a2", high);
    Add("z1", low);
    Add("z2", low);
    // One bucket holding two sets: ordered by each set's first file.
    std::string p = Bytes(5000, 7), q = SameFold(p, 10);
    Add("m3", p);
    Add("m1", q);
    Add("m4", p);
    Add("m2", q);
    ASSERT_EQ(FileSignature(tree.Path("f/m3")), FileSignature(tree.Path("f/m1")));
    EXPECT_EQ(Run(), (TGroups{{"z1", "z2"}, {"a1", "a2"}, {"m1", "m2"}, {"m3", "m4"}}));
}

TEST_F(ContentSplit, EmptyFilesAreEqualAndUnreadableFilesNeverJoin)
{
    Add("e1", "");
    Add("e2", "");
    Record("e0-gone", 0);         // listed by the scan, removed since
    std::string zeros(48, '\0');  // folds to the all-zero signature
    Add("z1", zeros);
    Record("z0-gone", 48);
    Add("z2", zeros);
    Record("y-gone", 48);
    Record("y-gone2", 48);  // two unreadable files are not equal either
    EXPECT_EQ(Run(), (TGroups{{"e1", "e2"}, {"z1", "z2"}}));
}

TEST_F(ContentSplit, FilesWhoseLengthChangedSinceTheScanEqualNothing)
{
    for (size_t len : {size_t(100), size_t(9000)}) {
        SCOPED_TRACE(len);
        records.clear();
        std::string data = Bytes(len, 3), n = std::to_string(len);
        Add("a" + n, data);
        Add("b" + n, data + "more", int64_t(len));            // grew
        Add("c" + n, data.substr(0, len - 1), int64_t(len));  // shrank
        Add("d" + n, data + "more", int64_t(len));            // grew alike: still not the scanned files
        Add("e" + n, data + "more", int64_t(len));
        EXPECT_EQ(Run(), TGroups{});
        Add("f" + n, data);
        EXPECT_EQ(Run(), (TGroups{{"a" + n, "f" + n}}));
    }
}

TEST_F(ContentSplit, NamesOfOneFileAreListedOnceAndNeverASetAlone)
{
    // Short files are read whole without a look at their identity, longer
    // ones are identified when their signature is read: both must hold.
    for (size_t len : {size_t(100), size_t(20000)}) {
        SCOPED_TRACE(len);
        records.clear();
        std::string n = std::to_string(len), data = Bytes(len, 4);
        Add("a" + n, data);
        ASSERT_EQ(::link(tree.Path("f/a" + n).c_str(), tree.Path("f/b" + n).c_str()), 0);
        Record("b" + n, len);
        Add("c" + n, Bytes(len, 5));
        ASSERT_EQ(::link(tree.Path("f/c" + n).c_str(), tree.Path("f/d" + n).c_str()), 0);
        Record("d" + n, len);
        Add("e" + n, data);
        // a and b are one file with a copy in e; c and d are one file alone.
        EXPECT_EQ(Run(), (TGroups{{"a" + n, "e" + n}}));
    }
}

TEST_F(ContentSplit, AFileListedTwiceIsNotItsOwnDuplicate)
{
    Add("a", Bytes(5000, 6));
    Record("a", 5000);  // overlapping start folders
    Add("b", Bytes(100, 6));
    EXPECT_EQ(Run(), TGroups{});
}

TEST_F(ContentSplit, BucketsLargerThanTheOpenFileBoundStillSplitExactly)
{
    // 300 copies of one file and 3 of another sharing its first 4096 bytes.
    std::string p = Bytes(9000, 8), q = p;
    q[8000] = char(q[8000] ^ 1);
    TGroups expected(2);
    for (int i = 0; i < 3; ++i) {
        Add("a" + std::to_string(i), q);
        expected[0].push_back("a" + std::to_string(i));
    }
    for (int i = 100; i < 400; ++i) {
        Add("b" + std::to_string(i), p);
        expected[1].push_back("b" + std::to_string(i));
    }
    Add("c", SameFold(q, 5000));
    EXPECT_EQ(Run(), expected);
}

TEST_F(ContentSplit, ManyLongFilesSplitWhereverTheyDiffer)
{
    // Enough files of several 128 KiB stretches that each is compared
    // against the first stretch by stretch; files differ at a stretch's
    // first and last byte, inside one, at the very end, and the first file
    // itself differs from the rest.
    const size_t stretch = size_t(128) << 10, length = 3 * stretch + 1000;
    const std::string p = Bytes(length, 21);
    struct {
        const char* Name;
        size_t At;  // the byte changed, or npos for a copy
        char Flip;
    } const files[] = {
        {"a", stretch + 4321, 1},     {"b0", std::string::npos, 0}, {"b1", std::string::npos, 0},
        {"b2", std::string::npos, 0}, {"b3", std::string::npos, 0}, {"c", 4096 + 10, 1},
        {"d1", stretch + 77777, 2},   {"d2", stretch + 77777, 2},   {"d3", stretch + 77777, 4},
        {"e1", length - 1, 1},        {"e2", length - 1, 1},        {"e3", length - 1, 2},
        {"f", 2 * stretch, 1},        {"g", 3 * stretch - 1, 1},    {"h", 3 * stretch, 1},
    };
    for (const auto& f : files) {
        std::string data = p;
        if (f.At != std::string::npos)
            data[f.At] = char(data[f.At] ^ f.Flip);
        Add(f.Name, data);
    }
    EXPECT_EQ(Run(), (TGroups{{"b0", "b1", "b2", "b3"}, {"d1", "d2"}, {"e1", "e2"}}));
}

TEST_F(ContentSplit, SmallFilesReadAgainWhenTheirHeadsWereNotKept)
{
    // So many files of one length that their first bytes are not all kept
    // from the signature reads: the later ones are read again to be compared,
    // and must meet the same checks as when their bytes were kept.
    const size_t len = 4000;
    for (int i = 0; i < 600; ++i)
        Add("a" + std::to_string(1000 + i), Bytes(len, unsigned(100 + i)));
    std::string p = Bytes(len, 1), q = Bytes(len, 2);
    Add("p1", p);
    Add("p2", p);
    Add("p3", SameFold(p, 10));        // same signature, other bytes
    Add("p4", p + "x", int64_t(len));  // grew since the scan
    Add("q1", q);
    ASSERT_EQ(::link(tree.Path("f/q1").c_str(), tree.Path("f/q2").c_str()), 0);
    Record("q2", len);  // a second name of q1
    Add("q3", q);
    Add("r1", Bytes(len, 3));
    ASSERT_EQ(::link(tree.Path("f/r1").c_str(), tree.Path("f/r2").c_str()), 0);
    Record("r2", len);  // one file under two names is no set
    const TGroups expected{{"p1", "p2"}, {"q1", "q3"}};
    TGroups groups = Run();
    std::sort(groups.begin(), groups.end());
    EXPECT_EQ(groups, expected);
    // No first bytes kept at all, and all of them kept in the scratch file;
    // signatures read through the ring and by plain calls.
    for (int config = 0; config < 4; ++config) {
        const std::string scratch = config & 1 ? tree.Root() : std::string();
        const bool ring = config & 2;
        SCOPED_TRACE("scratch folder: " + scratch + (ring ? ", ring" : ", plain calls"));
        TReadRing::SetEnabledForTesting(ring);
        TContentSplitter splitter(
            true, false, [] { return false; }, nullptr, 1, scratch, 0);
        TReadRing::SetEnabledForTesting(true);
        TContentSets sets;
        ASSERT_TRUE(splitter.Split(records, sets));
        TGroups found;
        for (const auto& bucket : sets.Buckets)
            for (const auto& set : bucket) {
                found.emplace_back();
                for (size_t i : set)
                    found.back().push_back(SplitRecord(records[i], true, false).Name);
            }
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, expected);
    }
}

TEST_F(ContentSplit, AHugeKeyGroupSplitByTwoThreadsFindsTheSameSets)
{
    // Enough files of one length for the group to be read and compared in
    // two halves: sets whose files fall in either half, or in both, and
    // files of a second name, all as one thread finds them.
    const int n = 9000;
    TGroups expected;
    std::map<int, size_t> setOf;
    for (int i = 0; i < n; ++i) {
        std::string name = "n" + std::to_string(100000 + i);
        // Files i and n - 1 - i are copies for i < 1500; i and i + 1 for even i in [3000, 6000).
        int key = i < 1500 ? i : i >= n - 1500 ? n - 1 - i : i >= 3000 && i < 6000 ? i & ~1 : 100000 + i;
        Add(name, "content " + std::to_string(1000000 + key));
        if (key < 100000) {
            auto found = setOf.find(key);
            if (found == setOf.end()) {
                setOf[key] = expected.size();
                expected.push_back({name});
            } else {
                expected[found->second].push_back(name);
            }
        }
    }
    ASSERT_EQ(::link(tree.Path("f/n100001").c_str(), tree.Path("f/n2").c_str()), 0);
    Record("n2", 15);  // a later second name of a file in a set is left out
    TGroups groups = Run();
    std::sort(groups.begin(), groups.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(groups, expected);
}

TEST(FolderHandles, AnswerAsTheWholePathDoesAndStayWithinTheBudget)
{
    TBudgetRestore restore;
    TTestTree tree;
    tree.File("f/file", "data");
    tree.File("f/sub/inner", "x");
    ASSERT_EQ(::symlink("file", tree.Path("f/link").c_str()), 0);
    const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    const std::string paths[] = {"f/file", "f/link", "f/missing", "none/file", "f/file/x", "f/sub", "f/sub/inner"};
    for (int total : {1000, 40, 3}) {
        FileHandleBudget::SetTotalForTesting(total);
        TFolderHandles folders;
        for (const auto& rel : paths) {
            SCOPED_TRACE(rel + " with " + std::to_string(total) + " handles");
            std::string path = tree.Path(rel);
            int a = folders.Open(path, flags, true), errA = errno;
            int b = OpenLongPath(path, flags), errB = errno;
            EXPECT_EQ(a >= 0, b >= 0);
            if (a < 0 && b < 0) {
                EXPECT_EQ(errA, errB);
            }
            struct stat sa {
            }, sb{};
            if (a >= 0 && b >= 0) {
                ASSERT_EQ(::fstat(a, &sa), 0);
                ASSERT_EQ(::fstat(b, &sb), 0);
                EXPECT_EQ(sa.st_ino, sb.st_ino);
            }
            if (a >= 0)
                ::close(a);
            if (b >= 0)
                ::close(b);
            int ra = folders.Stat(path, &sa, true), errSa = errno;
            int rb = StatLongPath(path, &sb), errSb = errno;
            ASSERT_EQ(ra, rb);
            EXPECT_EQ(ra == 0 ? sa.st_ino : ino_t(errSa), rb == 0 ? sb.st_ino : ino_t(errSb));
        }
        // Many folders: at most a quarter of the budget is held, and all of
        // it is given back.
        for (int i = 0; i < 20; ++i) {
            tree.File("g" + std::to_string(i) + "/x", "y");
            int fd = folders.Open(tree.Path("g" + std::to_string(i) + "/x"), flags, true);
            EXPECT_GE(fd, 0);
            ::close(fd);
        }
        EXPECT_LE(folders.Held(), size_t(total / 4));
        if (total == 1000) {
            EXPECT_GE(folders.Held(), 20u);
        }
        EXPECT_FALSE(FileHandleBudget::TryAcquire(total - int(folders.Held()) + 1));
        folders.Clear();
        EXPECT_EQ(folders.Held(), 0u);
        ASSERT_TRUE(FileHandleBudget::TryAcquire(total));
        FileHandleBudget::Release(total);
    }
}

TEST(FolderHandles, FoldersDeeperThanPathMaxAnswerAsTheirWholePaths)
{
    // Fifty folders of 120 characters one below the other, a file and a
    // link in each, and a folder put where the link of level 30 pointed.
    TBudgetRestore restore;
    TTestTree tree;
    const std::string name(120, 'e');
    std::vector<std::string> levels{tree.Root()};
    std::vector<int> fds{::open(tree.Root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(::mkdirat(fds.back(), name.c_str(), 0755), 0);
        fds.push_back(::openat(fds.back(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_GE(fds.back(), 0);
        levels.push_back(levels.back() + "/" + name);
        int fd = ::openat(fds.back(), "file", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, &i, 1), 1);
        ::close(fd);
        ASSERT_EQ(::symlinkat("file", fds.back(), "link"), 0);
    }
    ASSERT_EQ(::mkdirat(fds[30], "sub", 0755), 0);
    for (int fd : fds)
        ::close(fd);
    ASSERT_GT(levels.back().size(), size_t(PATH_MAX));
    // Down the chain, as a key group's files come, up it, and skipping levels.
    std::vector<std::string> paths;
    for (size_t i = 1; i < levels.size(); ++i)
        paths.push_back(levels[i] + "/file");
    for (int i = int(levels.size()) - 1; i >= 1; i -= 3)
        paths.push_back(levels[size_t(i)] + "/link");
    for (size_t i = 1; i < levels.size(); i += 7)
        paths.push_back(levels[i] + "/file");
    paths.push_back(levels[30] + "/sub/none");
    paths.push_back(levels[30] + "/sub");
    paths.push_back(levels[49] + "/missing/file");
    const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    for (int total : {1000, 40}) {
        FileHandleBudget::SetTotalForTesting(total);
        TFolderHandles folders;
        for (const auto& path : paths) {
            SCOPED_TRACE(path.substr(path.size() > 60 ? path.size() - 60 : 0) + " at depth " +
                         std::to_string(path.size() / 121) + " with " + std::to_string(total) + " handles");
            int a = folders.Open(path, flags), errA = errno;
            int b = OpenLongPath(path, flags), errB = errno;
            ASSERT_EQ(a >= 0, b >= 0);
            struct stat sa {
            }, sb{};
            if (a >= 0) {
                ASSERT_EQ(::fstat(a, &sa), 0);
                ASSERT_EQ(::fstat(b, &sb), 0);
                EXPECT_EQ(sa.st_ino, sb.st_ino);
                ::close(a);
                ::close(b);
            } else {
                EXPECT_EQ(errA, errB);
            }
            int ra = folders.Stat(path, &sa), errSa = errno;
            int rb = StatLongPath(path, &sb), errSb = errno;
            ASSERT_EQ(ra, rb);
            EXPECT_EQ(ra == 0 ? sa.st_ino : ino_t(errSa), rb == 0 ? sb.st_ino : ino_t(errSb));
        }
        // Folders too deep for one call are held unasked, within the budget.
        EXPECT_GT(folders.Held(), 0u);
        EXPECT_LE(folders.Held(), size_t(total / 4));
        folders.Clear();
        ASSERT_TRUE(FileHandleBudget::TryAcquire(total));
        FileHandleBudget::Release(total);
    }
}

TEST_F(ContentSplit, StoppingEndsTheKeyGroupAndKeepsWhatWasEmitted)
{
    // Two buckets in one key group, and a second key group.
    std::string low(64, '\0'), high(64, '\0');
    low[0] = 1;
    high[0] = 2;
    Add("a", high);
    Add("b", high);
    Add("c", low);
    Add("d", low);
    Add("x", Bytes(100, 9));
    Add("y", Bytes(100, 9));
    // Stopped while the first set is handed over: the set is handed over
    // whole; nothing after it comes.
    EXPECT_EQ(Run([](TDupesThd* w, int32_t) { w->Terminate(); }), (TGroups{{"c", "d"}}));
    EXPECT_EQ(Run([](TDupesThd* w, int32_t g) {
                  if (g == 2)
                      w->Terminate();
              }),
              (TGroups{{"c", "d"}, {"a", "b"}}));
}

TEST(ContentSplitter, StopPolledBeforeSignaturesAndComparisons)
{
    TTestTree tree;
    std::vector<std::string> records;
    std::string data = Bytes(600000, 10);
    for (const char* name : {"a", "b", "c"}) {
        tree.File(name, data);
        records.push_back(MakeRecord(name, tree.Root(), data.size(), TFileTime{}, true, false));
    }
    std::sort(records.begin(), records.end(), TLineLess());
    TContentSets sets;
    // Stop seen at the k-th poll: the first three come before the signatures,
    // later ones during the comparison of the bucket.
    for (int k : {1, 2, 3, 4, 5}) {
        int polls = 0;
        TContentSplitter splitter(true, false, [&] { return ++polls >= k; });
        EXPECT_FALSE(splitter.Split(records, sets)) << k;
        EXPECT_EQ(polls, k);
    }
    TContentSplitter splitter(true, false, [] { return false; });
    ASSERT_TRUE(splitter.Split(records, sets));
    EXPECT_EQ(sets.Buckets, (std::vector<std::vector<std::vector<size_t>>>{{{0, 1, 2}}}));
}

TEST(ContentSplitter, AStopIsHeededAtTheVeryPollWhereverItComes)
{
    // Enough long files that they are compared stretch by stretch: a stop
    // seen at any poll, before the signatures or within a stretch, ends the
    // split there, with no further poll.
    TTestTree tree;
    std::vector<std::string> records;
    const std::string data = Bytes(5 * (size_t(128) << 10) + 77, 12);
    for (int i = 0; i < 24; ++i) {
        const std::string name = "f" + std::to_string(100 + i);
        tree.File(name, data);
        records.push_back(MakeRecord(name, tree.Root(), data.size(), TFileTime{}, true, false));
    }
    std::sort(records.begin(), records.end(), TLineLess());
    TContentSets sets;
    int all = 0;
    {
        TContentSplitter splitter(true, false, [&] { return ++all < 0; });
        ASSERT_TRUE(splitter.Split(records, sets));
        ASSERT_EQ(sets.Buckets.size(), 1u);
        EXPECT_EQ(sets.Buckets[0].size(), 1u);
        EXPECT_EQ(sets.Buckets[0][0].size(), records.size());
    }
    for (int k = 1; k <= all; k += std::max(1, all / 23)) {
        int polls = 0;
        TContentSplitter splitter(true, false, [&] { return ++polls >= k; });
        EXPECT_FALSE(splitter.Split(records, sets)) << k;
        EXPECT_EQ(polls, k);
    }
}

TEST(FileSignature, FoldsTheFirstBlockOntoSixteenBytes)
{
    TTestTree tree;
    std::string data;
    for (int i = 0; i < 32; ++i)
        data.push_back(char(i));
    EXPECT_EQ(FileSignature(tree.File("a", data)), "10101010101010101010101010101010");
    std::string longer(5000, '\0');
    longer[4095] = char(0xAB);  // last byte of the block: index 15
    longer[4096] = char(0xCD);  // beyond the block: not folded
    EXPECT_EQ(FileSignature(tree.File("b", longer)), std::string(30, '0') + "AB");
    EXPECT_EQ(FileSignature(tree.File("c", "")), std::string(32, '0'));
    EXPECT_EQ(FileSignature(tree.Path("missing")), std::string(32, '0'));
}

TEST(FilesEqual, ComparesEveryByteAndTheLength)
{
    TTestTree tree;
    std::string data = Bytes(70000, 11), other = data;
    other[69999] = char(other[69999] ^ 1);
    std::string a = tree.File("a", data), b = tree.File("b", data), c = tree.File("c", other);
    std::string d = tree.File("d", data + "x"), e = tree.File("e", ""), f = tree.File("f", "");
    EXPECT_TRUE(FilesEqual(a, b));
    EXPECT_FALSE(FilesEqual(a, c));
    EXPECT_FALSE(FilesEqual(a, d));
    EXPECT_FALSE(FilesEqual(d, a));
    EXPECT_TRUE(FilesEqual(e, f));
    EXPECT_FALSE(FilesEqual(a, tree.Path("missing")));
    EXPECT_FALSE(FilesEqual(tree.Path("missing"), tree.Path("missing")));
    EXPECT_TRUE(FilesEqual(a, a));
}

// Records of files in one folder, in sorted order.
std::vector<std::string> SortedRecords(const std::string& folder,
                                       const std::vector<std::pair<std::string, uint64_t>>& files)
{
    std::vector<std::string> records;
    for (const auto& f : files)
        records.push_back(MakeRecord(f.first, folder, f.second, TFileTime{}, true, false));
    std::sort(records.begin(), records.end(), TLineLess());
    return records;
}

TEST(ContentSplitHandles, ALowLimitOfOpenFilesLosesNoFile)
{
    // 150 copies under a limit of 64 open files: the set is found whole,
    // however few handles each of the helpers may hold.
    TTestTree tree;
    std::string data = Bytes(10000, 21);
    std::vector<std::pair<std::string, uint64_t>> files;
    for (int i = 0; i < 150; ++i) {
        files.emplace_back("c" + std::to_string(1000 + i), data.size());
        tree.File("f/" + files.back().first, data);
    }
    auto records = SortedRecords(tree.Path("f"), files);
    int code = InChild([&] {
        struct rlimit rl {
            64, 64
        };
        if (::setrlimit(RLIMIT_NOFILE, &rl) != 0)
            return 2;
        FileHandleBudget::Init();
        TUnreadableLog log;
        auto result = SplitOnHelpers({records}, 2, &log);
        if (result.size() != 1 || result[0].size() != 1 || result[0][0].size() != 1) {
            std::fprintf(stderr, "not one set\n");
            return 1;
        }
        std::fprintf(stderr, "set of %zu files, %lld unreadable\n", result[0][0][0].size(),
                     static_cast<long long>(log.Count()));
        return result[0][0][0].size() == 150 && log.Count() == 0 ? 0 : 1;
    });
    EXPECT_EQ(code, 0);
}

TEST(ContentSplitHandles, HelpersSharingAFewHandlesFindTheRightSets)
{
    // Key groups of five copies, three copies of a file with the same first
    // block, and one more of that kind, split by four helpers. With two or
    // three handles in all, they must take turns without waiting for each
    // other for ever (the alarm ends the child if they do).
    TTestTree tree;
    std::vector<std::vector<std::string>> groups;
    TBuckets expected;
    for (int g = 0; g < 8; ++g) {
        size_t len = 9000 + size_t(g);
        std::string p = Bytes(len, unsigned(g)), q = p, r = p;
        q[len - 1] = char(q[len - 1] ^ 1);
        r[6000] = char(r[6000] ^ 1);
        std::vector<std::pair<std::string, uint64_t>> files;
        std::string folder = "g" + std::to_string(g);
        for (int i = 0; i < 5; ++i) {
            files.emplace_back("p" + std::to_string(i), len);
            tree.File(folder + "/" + files.back().first, p);
        }
        for (int i = 0; i < 3; ++i) {
            files.emplace_back("q" + std::to_string(i), len);
            tree.File(folder + "/" + files.back().first, q);
        }
        files.emplace_back("r", len);
        tree.File(folder + "/r", r);
        groups.push_back(SortedRecords(tree.Path(folder), files));
    }
    // Sorted, the five p come first, then the three q: one bucket, two sets.
    expected = {{{0, 1, 2, 3, 4}, {5, 6, 7}}};
    for (int total : {2, 3}) {
        SCOPED_TRACE(total);
        int code = InChild([&] {
            FileHandleBudget::SetTotalForTesting(total);
            auto result = SplitOnHelpers(groups, 4);
            if (result.size() != groups.size())
                return 1;
            for (const auto& buckets : result)
                if (buckets != expected)
                    return 1;
            return 0;
        });
        EXPECT_EQ(code, 0);
    }
}

TEST_F(ContentSplit, NoHandlesToBeHadEndTheStageWithAnError)
{
    // One handle in all cannot compare two files: the stage fails with a
    // message, it does not pass the files off as unreadable or different.
    TBudgetRestore restore;
    Add("a", Bytes(9000, 22));
    Add("b", Bytes(9000, 22));
    FileHandleBudget::SetTotalForTesting(1);
    TWorkerResult result;
    EXPECT_EQ(Run({}, &result), TGroups{});
    EXPECT_EQ(result.ErrorCode, -1);
    EXPECT_EQ(result.ErrorMessage, "Too many open files");
}

TEST(ContentSplitter, FindsFilesDeeperThanPathMax)
{
    // Forty folders of 120 characters, made one below the other.
    TTestTree tree;
    std::string folder = tree.Root(), name(120, 'd');
    std::vector<int> fds{::open(tree.Root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(::mkdirat(fds.back(), name.c_str(), 0755), 0);
        fds.push_back(::openat(fds.back(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_GE(fds.back(), 0);
        folder += "/" + name;
    }
    ASSERT_GT(folder.size(), size_t(PATH_MAX));
    std::vector<std::string> names;
    auto put = [&](const std::string& file, const std::string& data) {
        int fd = ::openat(fds.back(), file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, data.data(), data.size()), ssize_t(data.size()));
        ::close(fd);
        names.push_back(file);
    };
    std::string big = Bytes(9000, 23), small = Bytes(100, 23), other = big;
    other[8000] = char(other[8000] ^ 1);
    put("a", big);
    put("b", big);
    put("c", other);
    put("s", small);
    put("t", small);
    for (size_t len : {big.size(), small.size()}) {
        SCOPED_TRACE(len);
        auto records = SortedRecords(
            folder, len == big.size()
                        ? std::vector<std::pair<std::string, uint64_t>>{{"a", len}, {"b", len}, {"c", len}}
                        : std::vector<std::pair<std::string, uint64_t>>{{"s", len}, {"t", len}});
        TUnreadableLog log;
        TContentSplitter splitter(
            true, false, [] { return false; }, &log);
        TContentSets sets;
        ASSERT_TRUE(splitter.Split(records, sets));
        EXPECT_EQ(sets.Buckets, (TBuckets{{{0, 1}}}));
        EXPECT_EQ(log.Count(), 0);
    }
    // nftw cannot go this deep: the tree is taken down from the bottom.
    for (const auto& file : names)
        ::unlinkat(fds.back(), file.c_str(), 0);
    for (size_t i = fds.size() - 1; i > 0; --i) {
        ::close(fds[i]);
        ::unlinkat(fds[i - 1], name.c_str(), AT_REMOVEDIR);
    }
    ::close(fds[0]);
}

TEST(ContentSplitter, CountsTheFilesItCannotReadWithTheirReason)
{
    TTestTree tree;
    std::vector<std::pair<std::string, uint64_t>> files;
    auto add = [&](const std::string& name, const std::string& data, size_t recorded) {
        if (!data.empty())
            tree.File("f/" + name, data);
        files.emplace_back(name, recorded);
    };
    for (size_t len : {size_t(100), size_t(9000)}) {
        std::string n = std::to_string(len), data = Bytes(len, 24), other = data;
        other[len - 1] = char(other[len - 1] ^ 1);
        add("a" + n, data, len);
        add("b" + n, data, len);
        add("c" + n, data, len);
        add("differs" + n, other, len);  // left out, but read well
        add("gone" + n, "", len);
        add("grown" + n, data + "more", len);
    }
    // b9000 shrinks after its signature was read, while the bucket is compared.
    auto records = SortedRecords(tree.Path("f"), files);
    int polls = 0;
    TUnreadableLog log;
    TContentSplitter splitter(
        true, false,
        [&] {
            if (++polls == int(records.size()) + 1)
                ::truncate(tree.Path("f/b9000").c_str(), 8999);
            return false;
        },
        &log);
    TContentSets sets;
    ASSERT_TRUE(splitter.Split(records, sets));
    std::set<std::vector<std::string>> found;
    for (const auto& bucket : sets.Buckets)
        for (const auto& set : bucket) {
            std::vector<std::string> names;
            for (size_t i : set)
                names.push_back(SplitRecord(records[i], true, false).Name);
            found.insert(names);
        }
    EXPECT_EQ(found, (std::set<std::vector<std::string>>{{"a100", "b100", "c100"}, {"a9000", "c9000"}}));
    const std::string changed = "changed since the scan", missing = std::strerror(ENOENT);
    EXPECT_EQ(Reasons(log), (std::set<std::pair<std::string, std::string>>{{"gone100", missing},
                                                                           {"gone9000", missing},
                                                                           {"grown100", changed},
                                                                           {"grown9000", changed},
                                                                           {"b9000", changed}}));
    EXPECT_EQ(log.Count(), 5);
    EXPECT_EQ(log.FolderCount(), 0);

    // A file its reader may not open, read by a user other than root.
    std::string data = Bytes(9000, 25);
    tree.File("p/a", data);
    tree.File("p/b", data);
    tree.File("p/locked", data);
    ASSERT_EQ(::chmod(tree.Root().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(tree.Path("p/locked").c_str(), 0), 0);
    auto locked = SortedRecords(tree.Path("p"), {{"a", 9000}, {"b", 9000}, {"locked", 9000}});
    int code = InChild([&] {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            return 2;
        TUnreadableLog denied;
        TContentSplitter reader(
            true, false, [] { return false; }, &denied);
        TContentSets out;
        if (!reader.Split(locked, out) || out.Buckets != TBuckets{{{0, 1}}})
            return 1;
        return Reasons(denied) == std::set<std::pair<std::string, std::string>>{{"locked", std::strerror(EACCES)}} ? 0
                                                                                                                   : 1;
    });
    EXPECT_EQ(code, 0);
}

TEST(ContentSplitter, AFileRewrittenInPlaceWhileComparedJoinsNoSet)
{
    // a and b differ only late in the file; a is rewritten in place, at its
    // length, so that it differs from b in its first bytes and no longer
    // where it did. Read partly before and partly after the rewrite, a
    // would look like b. c is a true copy of b.
    const size_t size = 4096 + 3 * (size_t(128) << 10);
    const std::string b = Bytes(size, 30);
    std::string before = b, after = b;
    before[size - 10] = char(before[size - 10] ^ 1);  // in the last block compared
    after[1] = char(after[1] ^ 1);                    // in the first block, read with the signature
    const struct {
        const char* what;
        int rewriteAtRead;  // the polls after a read of a's, counted from its signature read
    } cases[] = {
        {"between its signature read and the rest", 1},
        {"between two blocks of the rest", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TTestTree tree;
        std::string a = tree.File("f/a", before);
        tree.File("f/b", b);
        tree.File("f/c", b);
        // An old time, so the rewrite moves it however coarse the clock.
        tree.SetTime("f/a", 1000000000);
        auto records = SortedRecords(tree.Path("f"), {{"a", size}, {"b", size}, {"c", size}});
        // The reads of a are seen as they happen; the stop poll that follows
        // one is where the rewrite goes.
        TFileHandle watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        ASSERT_TRUE(watch.IsOpen());
        ASSERT_GE(::inotify_add_watch(watch.Get(), a.c_str(), IN_ACCESS), 0);
        int readsSeen = 0;
        bool rewritten = false;
        TUnreadableLog log;
        TContentSplitter splitter(
            true, false,
            [&] {
                alignas(struct inotify_event) char events[4096];
                if (!rewritten && ::read(watch.Get(), events, sizeof events) > 0 && ++readsSeen == c.rewriteAtRead) {
                    TFileHandle out(::open(a.c_str(), O_WRONLY | O_CLOEXEC));
                    rewritten = out.IsOpen() && ::pwrite(out.Get(), after.data(), size, 0) == ssize_t(size);
                }
                return false;
            },
            &log);
        TContentSets sets;
        ASSERT_TRUE(splitter.Split(records, sets));
        ASSERT_TRUE(rewritten);
        ASSERT_EQ(ReadWholeFile(a), after);
        EXPECT_EQ(sets.Buckets, (TBuckets{{{1, 2}}}));
        EXPECT_EQ(Reasons(log), (std::set<std::pair<std::string, std::string>>{{"a", "changed since the scan"}}));
    }
}

TEST(ContentSplitter, AFileThatReadsShorterThanItsSizeSaysSo)
{
    // The kernel's attribute files claim a page and hold a few bytes.
    std::vector<std::string> records;
    for (const char* name : {"fscaps", "kexec_loaded", "profiling", "rcu_expedited"}) {
        std::string path = std::string("/sys/kernel/") + name;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || st.st_size != 4096 || ReadWholeFile(path).size() >= 4096)
            continue;
        records.push_back(MakeRecord(name, "/sys/kernel", 4096, FileTimeOf(st.st_mtim), true, false));
    }
    if (records.size() < 2)
        GTEST_SKIP() << "no two files of /sys/kernel claim more than they hold here";
    std::sort(records.begin(), records.end(), TLineLess());
    TUnreadableLog log;
    TContentSplitter splitter(
        true, false, [] { return false; }, &log);
    TContentSets sets;
    ASSERT_TRUE(splitter.Split(records, sets));
    EXPECT_TRUE(sets.Buckets.empty());
    ASSERT_EQ(log.Count(), int64_t(records.size()));
    for (const auto& u : log.Kept())
        EXPECT_EQ(u.Reason, "shorter than its size") << u.Path;
}

TEST(ContentPipeline, AFailureOnAHelperIsThrownWhereItsKeyGroupIsTaken)
{
    TTestTree tree;
    std::string data = Bytes(9000, 26);
    tree.File("a", data);
    tree.File("b", data);
    auto records = SortedRecords(tree.Root(), {{"a", 9000}, {"b", 9000}});
    std::atomic<int> polls{0};
    {
        // Fails while the bucket is compared, after the look before the key
        // group is begun and the signatures.
        TContentPipeline pipeline(
            true, false,
            [&]() -> bool {
                if (++polls > 3)
                    throw std::bad_alloc();
                return false;
            },
            2);
        pipeline.Submit(records);
        pipeline.Submit(records);
        TRecordList taken;
        TContentSets sets;
        EXPECT_THROW(pipeline.Take(taken, sets), std::bad_alloc);
        EXPECT_THROW(pipeline.Take(taken, sets), std::bad_alloc);
        EXPECT_TRUE(pipeline.Empty());
    }
    EXPECT_GT(polls.load(), 3);
}

// Bytes this thread has read so far, by any read call.
uint64_t ThreadBytesRead()
{
    std::ifstream io("/proc/thread-self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return 0;
}

// Bytes every thread of this process has read so far, by any read call.
uint64_t ProcessBytesRead()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return 0;
}

TEST(ContentSplitter, StopIsSeenWithinFilesReadWhole)
{
    // More files of one first block than are held open at once, each read to
    // its end on its own: first to hash it, then against the first file. A
    // stop that comes in the middle of a file ends the reading within a block
    // or two. The files are sparse, so their reads are cheap.
    TTestTree tree;
    constexpr uint64_t kSize = uint64_t(4) << 20;
    std::string head = Bytes(4096, 27);
    std::vector<std::pair<std::string, uint64_t>> files;
    for (int i = 0; i < 300; ++i) {
        files.emplace_back("s" + std::to_string(1000 + i), kSize);
        ASSERT_EQ(::truncate(tree.File(files.back().first, head).c_str(), off_t(kSize)), 0);
    }
    auto records = SortedRecords(tree.Root(), files);
    // Stopped half way through the first file hashed, and half way through
    // the first pair compared.
    for (uint64_t at : {uint64_t(300) * 4096 + kSize / 2, uint64_t(300) * kSize + kSize / 2}) {
        SCOPED_TRACE(at);
        uint64_t start = ThreadBytesRead();
        size_t polls = 0;
        TContentSplitter splitter(true, false, [&] {
            if (++polls <= records.size())
                return false;  // the signatures
            return ThreadBytesRead() - start >= at;
        });
        TContentSets sets;
        EXPECT_FALSE(splitter.Split(records, sets));
        // Read past the moment the stop was asked for (a file read whole
        // would go on for another 2 MiB).
        uint64_t read = ThreadBytesRead() - start;
        ASSERT_GE(read, at);
        EXPECT_LT(read - at, uint64_t(1) << 20);
    }
}

TEST(ContentSplitter, AStopWhileAHugeKeyGroupIsComparedEndsBothHalvesAtOnce)
{
    // A key group large enough to be compared by two threads, each half of
    // it: pairs of sparse files that differ only in their first block, so
    // every pair is read to its end, and either half alone would go on for
    // seconds. A stop asked for while both compare ends both within moments.
    TTestTree tree;
    constexpr int kPairs = 4100;
    constexpr uint64_t kSize = uint64_t(4) << 20;
    std::vector<std::pair<std::string, uint64_t>> files;
    for (int i = 0; i < kPairs; ++i) {
        std::string head = Bytes(4096, 1000 + unsigned(i));
        for (const char* copy : {"a", "b"}) {
            files.emplace_back(copy + std::to_string(10000 + i), kSize);
            ASSERT_EQ(::truncate(tree.File(files.back().first, head).c_str(), off_t(kSize)), 0);
        }
    }
    auto records = SortedRecords(tree.Root(), files);
    std::atomic<size_t> polls{0};
    std::atomic<bool> asked{false};
    std::atomic<uint64_t> readWhenAsked{0};
    TContentSplitter splitter(true, false, [&] {
        // Past the signatures (one poll a file), well into the comparisons.
        if (++polls < records.size() + 2000)
            return false;
        if (!asked.exchange(true))
            readWhenAsked = ProcessBytesRead();
        return true;
    });
    TContentSets sets;
    EXPECT_FALSE(splitter.Split(records, sets));
    ASSERT_TRUE(asked.load());
    // Either half going on alone would read gigabytes; each stops within a
    // block or two of its current pair.
    const uint64_t readAfter = ProcessBytesRead() - readWhenAsked.load();
    EXPECT_LT(readAfter, uint64_t(32) << 20);
}

TEST(ContentSplitter, FilesReadWholeForTheirSignatureAreNotOpenedAgain)
{
    // The files vanish once every signature is read: only bytes kept from
    // that read, in memory or in the scratch file, can still show the sets.
    struct TCase {
        bool scratch;
        size_t memory;
        bool found;
    } cases[] = {
        {false, TContentSplitter::kHeadsInMemory, true}, {true, 0, true}, {true, 3000, true}, {false, 0, false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "scratch " << c.scratch << ", memory " << c.memory);
        TTestTree tree;
        std::vector<std::pair<std::string, uint64_t>> files;
        for (int i = 0; i < 40; ++i) {
            size_t len = i < 20 ? 1000 : 4096;
            tree.File("f/" + std::to_string(100 + i), Bytes(len, unsigned(i % 10)));
            files.emplace_back(std::to_string(100 + i), len);
        }
        auto records = SortedRecords(tree.Path("f"), files);
        size_t polls = 0;
        TUnreadableLog log;
        TContentSplitter splitter(
            true, false,
            [&] {
                if (++polls == records.size() + 1)
                    RunShell("rm -rf '" + tree.Path("f") + "'");
                return false;
            },
            &log, 1, c.scratch ? tree.Root() : std::string(), c.memory);
        TContentSets sets;
        ASSERT_TRUE(splitter.Split(records, sets));
        size_t inSets = 0;
        for (const auto& bucket : sets.Buckets)
            for (const auto& set : bucket)
                inSets += set.size();
        EXPECT_EQ(inSets, c.found ? 40u : 0u);
        EXPECT_EQ(log.Count(), c.found ? 0 : 40);
    }
}

TEST(ContentSplitter, NamesOfOneSmallFileCountOnceByTheIdentityTheWalkRecorded)
{
    // a and b are one file, c a copy of it; d, in a folder read last, is
    // alone. With the walk's identity in the records the second name is
    // known without looking again, even when the files are gone before the
    // sets are made; without it the names are looked at after the comparison.
    // Plain reads, in the order of the folders, so that the folder of a, b
    // and c can be removed once they are read.
    TReadRing::SetEnabledForTesting(false);
    struct TRingBack {
        ~TRingBack() { TReadRing::SetEnabledForTesting(true); }
    } ringBack;
    struct TCase {
        bool identity;
        bool removeAfterReading;
    } cases[] = {{true, false}, {true, true}, {false, false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "identity " << c.identity << ", removed " << c.removeAfterReading);
        TTestTree tree;
        const std::string data = Bytes(300, 21);
        tree.File("f/a", data);
        ASSERT_EQ(::link(tree.Path("f/a").c_str(), tree.Path("f/b").c_str()), 0);
        tree.File("f/c", data);
        tree.File("g/d", Bytes(300, 22));
        std::vector<std::string> records;
        for (const char* path : {"f/a", "f/b", "f/c", "g/d"}) {
            const std::string folder = tree.Path(std::string(path, 1));
            std::string record = MakeRecord(path + 2, folder, data.size(), TFileTime{}, true, false);
            struct stat st {};
            ASSERT_EQ(::stat(tree.Path(path).c_str(), &st), 0);
            if (c.identity)
                AppendIdentity(record, uint64_t(st.st_dev), uint64_t(st.st_ino));
            records.push_back(record);
        }
        std::sort(records.begin(), records.end(), TLineLess());
        size_t polls = 0;
        TUnreadableLog log;
        TContentSplitter splitter(
            true, false,
            [&] {
                // Polled before each file is read: the fourth is d.
                if (++polls == 4 && c.removeAfterReading)
                    RunShell("rm -rf '" + tree.Path("f") + "'");
                return false;
            },
            &log);
        TContentSets sets;
        ASSERT_TRUE(splitter.Split(records, sets));
        std::vector<std::string> names;
        for (const auto& bucket : sets.Buckets)
            for (const auto& set : bucket)
                for (size_t i : set)
                    names.push_back(SplitRecord(records[i], true, false).Name);
        EXPECT_EQ(names, (std::vector<std::string>{"a", "c"}));
        EXPECT_EQ(log.Count(), 0);
        EXPECT_EQ(::access(tree.Path("f").c_str(), F_OK) != 0, c.removeAfterReading);
    }
}

TEST(HeadStore, GivesBackWhatItKeptWhereverItLies)
{
    // Heads in memory, in the write buffer and written out, and what cannot
    // be kept: spilling not allowed, or no scratch folder.
    TTestTree tree;
    THeadStore store(tree.Root(), 10000);
    THeadStore noFolder(std::string(), 10000);
    std::vector<std::pair<uint64_t, std::string>> kept;
    for (unsigned i = 0; i < 400; ++i) {
        std::string data = Bytes(i < 10 ? 1000 : 1 + i * 37 % 4096, i);
        auto p = reinterpret_cast<const unsigned char*>(data.data());
        uint64_t at = store.Keep(p, data.size(), true);
        ASSERT_NE(at, THeadStore::kNone);
        kept.emplace_back(at, data);
        uint64_t none = noFolder.Keep(p, data.size(), true);
        EXPECT_EQ(none == THeadStore::kNone, i >= 10) << i;  // memory full after ten
        if (i >= 10) {
            EXPECT_EQ(store.Keep(p, data.size(), false), THeadStore::kNone);
        }
    }
    EXPECT_GT(store.Spilled(), uint64_t(256) << 10);  // some written, some still buffered
    std::string back;
    for (const auto& k : kept) {
        back.assign(k.second.size(), '\0');
        ASSERT_TRUE(store.Fetch(k.first, back.size(), reinterpret_cast<unsigned char*>(back.data())));
        ASSERT_EQ(back, k.second);
    }
    store.Clear();
    EXPECT_EQ(store.Spilled(), 0u);
    uint64_t at = store.Keep(reinterpret_cast<const unsigned char*>("abc"), 3, true);
    ASSERT_NE(store.InMemory(at), nullptr);
    EXPECT_EQ(std::memcmp(store.InMemory(at), "abc", 3), 0);
}

TEST(HeadStore, AFailedWriteLosesOnlyTheHeadsNotWritten)
{
    // The scratch file may not grow past 300 KiB, as on a full disk: heads
    // written before still come back, later ones are not kept, and nothing
    // that came back differs from what was kept.
    TTestTree tree;
    EXPECT_EQ(InChild([&] {
                  ::signal(SIGXFSZ, SIG_IGN);
                  rlimit limit{300 << 10, 300 << 10};
                  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                      return 2;
                  THeadStore store(tree.Root(), 0);
                  std::vector<std::pair<uint64_t, std::string>> kept;
                  int refused = 0;
                  for (unsigned i = 0; i < 300; ++i) {
                      std::string data = Bytes(4000, i);
                      uint64_t at = store.Keep(reinterpret_cast<const unsigned char*>(data.data()), data.size(), true);
                      if (at == THeadStore::kNone)
                          ++refused;
                      else
                          kept.emplace_back(at, data);
                  }
                  int back = 0;
                  for (const auto& k : kept) {
                      std::string got(k.second.size(), '\0');
                      if (store.Fetch(k.first, got.size(), reinterpret_cast<unsigned char*>(got.data()))) {
                          if (got != k.second)
                              return 3;
                          ++back;
                      }
                  }
                  // The first 256 KiB block was written; the second failed, and
                  // nothing was kept after it.
                  return back >= 60 && back < 75 && refused >= 150 ? 0 : 4;
              }),
              0);
}

TEST(ReadRing, ProbesAFileAsItsOwnCallsDo)
{
    // Every way a small file can differ from what the scan saw, read through
    // the ring (relative to its folder and by its whole path) and by the
    // plain calls: the same verdict, reason and signature.
    TReadRing ring(4);
    if (!ring.Ready())
        GTEST_SKIP() << "no io_uring with direct opens here";
    TTestTree tree;
    const std::string data = Bytes(3000, 31);
    tree.File("f/same", data);
    tree.File("f/shorter", data.substr(0, 2000));
    tree.File("f/longer", data + "x");
    tree.File("f/full", Bytes(4096, 32));
    ASSERT_EQ(::symlink(tree.Path("f/same").c_str(), tree.Path("f/link").c_str()), 0);
    ASSERT_EQ(::mkdir(tree.Path("f/folder").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo(tree.Path("f/fifo").c_str(), 0644), 0);
    const std::vector<std::pair<std::string, uint64_t>> cases = {{"same", 3000},   {"shorter", 3000}, {"longer", 3000},
                                                                 {"full", 4096},   {"missing", 3000}, {"link", 3000},
                                                                 {"folder", 3000}, {"fifo", 3000}};
    TFileHandle folder(::open(tree.Path("f").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder.IsOpen());
    for (bool relative : {true, false}) {
        std::vector<std::string> paths;
        std::vector<TRingRead> reads(cases.size());
        std::vector<std::vector<unsigned char>> buffers(cases.size(), std::vector<unsigned char>(kProbeBuffer));
        for (size_t k = 0; k < cases.size(); ++k)
            paths.push_back(relative ? cases[k].first : tree.Path("f/" + cases[k].first));
        for (size_t k = 0; k < cases.size(); ++k) {
            reads[k].Dir = relative ? folder.Get() : AT_FDCWD;
            reads[k].Name = paths[k].c_str();
            reads[k].Into = buffers[k].data();
            reads[k].Ask = uint32_t(cases[k].second + 1);
        }
        ring.Run(reads.data(), reads.size());
        for (size_t k = 0; k < cases.size(); ++k) {
            SCOPED_TRACE(cases[k].first + (relative ? " relative" : " whole path"));
            unsigned char head[kProbeBuffer];
            TFileProbe plain = ProbeFile(tree.Path("f/" + cases[k].first), cases[k].second, head);
            TFileProbe viaRing;
            if (!TakeRingProbe(reads[k], cases[k].second, viaRing))
                viaRing = ProbeFile(tree.Path("f/" + cases[k].first), cases[k].second, buffers[k].data());
            EXPECT_EQ(viaRing.Readable, plain.Readable);
            EXPECT_EQ(viaRing.Error, plain.Error);
            EXPECT_EQ(SignatureText(viaRing.Signature), SignatureText(plain.Signature));
            if (plain.Readable) {
                EXPECT_EQ(std::memcmp(buffers[k].data(), head, size_t(cases[k].second)), 0);
            }
        }
        TFileProbe same;
        EXPECT_TRUE(TakeRingProbe(reads[0], 3000, same)) << "a plain file is settled by the ring itself";
    }
}

}  // namespace
