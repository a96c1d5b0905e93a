// The content cache: a second scan of unchanged files reads none of them,
// while any file that changed, or was replaced, is read again and the sets
// are always those of a scan without the cache; a cache file that is damaged
// or not private to this user is never believed.
#include "cli/CliOptions.h"
#include "cli/HeadlessScan.h"
#include "engine/ContentCache.h"
#include "engine/FileRecord.h"
#include "engine/FileSignature.h"
#include "platform/FileHandle.h"
#include "platform/PathUtil.h"
#include "tests/TestTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sched.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

using TSets = std::vector<std::vector<std::string>>;  // paths relative to the tree, in emitted order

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

// Changes two bytes 16 apart by the same value: the signature stays the same.
std::string SameFold(std::string s, size_t at)
{
    s[at] = char(s[at] ^ 0x5A);
    s[at + 16] = char(s[at + 16] ^ 0x5A);
    return s;
}

struct stat StatOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

// Waits until the file system's clock has moved past the file's change
// time, so that a change made now gives the file another change time, as
// it always does for a file the cache may keep (changed long enough ago).
void WaitForClockPast(const std::string& path)
{
    const struct stat st = StatOf(path);
    for (;;) {
        struct timespec now {};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if (now.tv_sec > st.st_ctim.tv_sec || (now.tv_sec == st.st_ctim.tv_sec && now.tv_nsec > st.st_ctim.tv_nsec))
            return;
        ::sched_yield();
    }
}

// Writes new bytes into the file (same inode) and puts its modification time back.
void RewriteKeepingTime(const std::string& path, const std::string& data)
{
    const struct stat before = StatOf(path);
    WaitForClockPast(path);
    TFileHandle f(::open(path.c_str(), O_WRONLY | O_TRUNC));
    ASSERT_TRUE(f.IsOpen());
    ASSERT_TRUE(WriteFull(f.Get(), data.data(), data.size()));
    f.Reset();
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class ContentCache : public ::testing::Test {
public:  // the cases of a table change the tree through it
    TTestTree tree;
    std::string cache;

    void SetUp() override
    {
        // Files made by the test are seconds old; the cache keeps only files
        // that have not changed for a moment, so its clock is moved on.
        TContentCache::SetClockOffsetForTesting(3600);
        cache = tree.Path("cache/pairsift");
        tree.Folder("work");
    }
    void TearDown() override { TContentCache::SetClockOffsetForTesting(0); }

    std::string Data(const std::string& rel) const { return tree.Path("data/" + rel); }

    // A whole scan of the data folder with sizes and contents compared (and
    // dates when asked); withCache: through the cache folder. opened: the
    // files whose bytes it read.
    TSets Scan(bool withCache, uint64_t* opened = nullptr, bool sameDate = false)
    {
        TScanSettings s;
        s.StartFolders = {tree.Path("data")};
        s.Criteria.SameName = false;
        s.Criteria.SameSize = true;
        s.Criteria.SameDate = sameDate;
        s.Criteria.SameContents = true;
        s.ContentCacheFolder = withCache ? cache : std::string();
        THeadlessScan scan(tree.Path("work/DUPE$$$$"), s);
        TSets sets;
        int32_t last = 0;
        const size_t cut = tree.Path("data/").size();
        scan.OnDuplicate = [&](const TFoundRow& row) {
            if (row.Group != last)
                sets.emplace_back();
            last = row.Group;
            sets.back().push_back(JoinPath(row.Folder, row.Name).substr(cut));
        };
        std::atomic<bool> stop{false};
        const uint64_t before = ContentFilesOpened();
        EXPECT_EQ(scan.Run(stop), THeadlessScan::TOutcome::Finished);
        if (opened)
            *opened = ContentFilesOpened() - before;
        return sets;
    }

    // Files of every kind the comparison tells apart: sets of small and of
    // many-block files, files of one length that differ, files that differ
    // after an equal signature, a file with a second name, empty files, a
    // set of many copies.
    void MakeTree()
    {
        const std::string small = Bytes(700, 1), large = Bytes(300000, 2), mid = Bytes(4097, 3);
        tree.File("data/a/small1", small);
        tree.File("data/b/small2", small);
        tree.File("data/b/small3", small);
        tree.File("data/a/small-other", Bytes(700, 4));
        tree.File("data/a/large1", large);
        tree.File("data/c/large2", large);
        tree.File("data/c/large-fold", SameFold(large, 100000));
        tree.File("data/c/large-fold2", SameFold(large, 100000));
        tree.File("data/a/mid1", mid);
        tree.File("data/b/mid-fold", SameFold(mid, 4000));
        tree.File("data/a/alone", Bytes(1234, 5));
        tree.File("data/a/empty1", "");
        tree.File("data/b/empty2", "");
        tree.File("data/a/linked", Bytes(5000, 6));
        tree.File("data/b/linked-copy", Bytes(5000, 6));
        ASSERT_EQ(::link(Data("a/linked").c_str(), Data("c/linked-again").c_str()), 0);
        for (int i = 0; i < 20; ++i)
            tree.File("data/" + std::string(1, char('a' + i % 3)) + "/copy" + std::to_string(i), Bytes(900, 7));
    }
};

TEST_F(ContentCache, ASecondScanOfUnchangedFilesReadsNoneAndFindsTheSameSets)
{
    MakeTree();
    const TSets expected = Scan(false);
    ASSERT_EQ(expected.size(), 6u) << "small, large, large with one fold, empty, linked, copies; none for mid";
    ASSERT_TRUE(std::any_of(expected.begin(), expected.end(), [](const auto& set) { return set.size() == 20; }));

    uint64_t opened = 0;
    EXPECT_EQ(Scan(true, &opened), expected);
    EXPECT_GT(opened, 0u);
    EXPECT_EQ(Scan(true, &opened), expected);
    EXPECT_EQ(opened, 0u) << "files unchanged since the last scan are not read again";

    // The cache is private to its user.
    EXPECT_EQ(StatOf(cache).st_mode & 07777, 0700u);
    EXPECT_EQ(StatOf(cache + "/" + TContentCache::kFileName).st_mode & 07777, 0600u);

    // A scan that keeps dates apart still reads nothing.
    EXPECT_EQ(Scan(true, &opened, true), Scan(false, nullptr, true));
    EXPECT_EQ(opened, 0u);
}

TEST_F(ContentCache, ReadBesideTheWalkItKnowsWhatItKnowsWhenReadAtOnce)
{
    MakeTree();
    Scan(true);
    TContentCache direct(cache);
    ASSERT_TRUE(direct.Load());
    ASSERT_GT(direct.Loaded(), 0u);
    TContentCache beside(cache);
    beside.LoadInBackground();
    beside.WaitLoaded();
    EXPECT_EQ(beside.Loaded(), direct.Loaded());
    // A scan ended while the file is still being read waits for no more
    // than the piece in hand, and leaves nothing running.
    for (int k = 0; k < 20; ++k) {
        TContentCache gone(cache);
        gone.LoadInBackground();
    }
    uint64_t opened = 0;
    Scan(true, &opened);
    EXPECT_EQ(opened, 0u);
}

TEST_F(ContentCache, ChangedFilesAreReadAndTheSetsAreThoseOfAScanWithoutIt)
{
    struct TCase {
        const char* what;
        std::function<void(ContentCache&)> change;
        bool sameDateFirst;  // the first scan keeps dates apart
    };
    const std::vector<TCase> cases = {
        {"a copy rewritten with other bytes of its length, its time put back",
         [](ContentCache& t) { RewriteKeepingTime(t.Data("b/small2"), Bytes(700, 9)); }, false},
        {"a file rewritten to equal another, its time put back",
         [](ContentCache& t) { RewriteKeepingTime(t.Data("a/small-other"), Bytes(700, 1)); }, false},
        {"a copy of many blocks rewritten past its first block",
         [](ContentCache& t) { RewriteKeepingTime(t.Data("c/large2"), SameFold(Bytes(300000, 2), 200000)); }, false},
        {"a file rewritten to share a signature with a set",
         [](ContentCache& t) { RewriteKeepingTime(t.Data("a/small-other"), SameFold(Bytes(700, 1), 300)); }, false},
        {"a new copy of a set", [](ContentCache& t) { t.tree.File("data/c/large3", Bytes(300000, 2)); }, false},
        {"a new file that equals a file alone so far",
         [](ContentCache& t) { t.tree.File("data/c/mid2", Bytes(4097, 3)); }, false},
        {"one of a pair removed", [](ContentCache& t) { ::unlink(t.Data("c/large-fold2").c_str()); }, false},
        {"a second name removed, the file still there under its first",
         [](ContentCache& t) { ::unlink(t.Data("c/linked-again").c_str()); }, false},
        {"files never compared with each other, now in one key group",
         [](ContentCache& t) {
             t.tree.File("data/d/twin1", Bytes(2222, 7));
             t.tree.File("data/d/twin2", Bytes(2222, 7));
             t.tree.SetTime("data/d/twin1", 1000000000);
             t.tree.File("data/d/fold1", Bytes(3333, 7));
             t.tree.File("data/d/fold2", SameFold(Bytes(3333, 7), 1000));
             t.tree.SetTime("data/d/fold1", 1000000000);
             // Each has a key group to be looked at in, alone in its bucket.
             t.tree.File("data/d/pad1", Bytes(3333, 70));
             t.tree.File("data/d/pad2", Bytes(3333, 71));
             t.tree.SetTime("data/d/pad1", 1000000000);
         },
         true},
        {"sets of one signature found apart, now in one key group",
         [](ContentCache& t) {
             for (const char* folder : {"data/d/", "data/e/"}) {
                 t.tree.File(folder + std::string("fold1"), Bytes(3333, 7));
                 t.tree.File(folder + std::string("fold2"), SameFold(Bytes(3333, 7), 1000));
                 t.tree.SetTime(folder + std::string("fold1"), 1000000000);
             }
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RunShell("rm -rf '" + tree.Path("data") + "' '" + tree.Path("cache") + "'");
        MakeTree();
        if (c.sameDateFirst) {
            c.change(*this);
            Scan(true, nullptr, true);
        } else {
            Scan(true);
            c.change(*this);
        }
        const TSets expected = Scan(false);
        EXPECT_EQ(Scan(true), expected);
        // and once more, from what that scan learnt
        uint64_t opened = 0;
        EXPECT_EQ(Scan(true, &opened), expected);
        EXPECT_EQ(opened, 0u);
    }
}

TEST_F(ContentCache, OneFileInAHundredChangedIsAllThatIsRead)
{
    // 300 files in 100 sets of three, in a few lengths so that key groups hold many sets.
    for (unsigned k = 0; k < 100; ++k)
        for (unsigned copy = 0; copy < 3; ++copy)
            tree.File("data/f" + std::to_string(copy) + "/" + std::to_string(k), Bytes(100 + 1000 * (k % 5), k));
    Scan(true);
    const std::vector<std::string> changed = {"f0/7", "f1/42", "f2/99"};
    for (const auto& rel : changed) {
        std::string data = ReadWholeFile(Data(rel));
        data[data.size() / 2] = char(data[data.size() / 2] + 1);
        RewriteKeepingTime(Data(rel), data);
    }
    const TSets expected = Scan(false);
    ASSERT_EQ(expected.size(), 100u);
    uint64_t opened = 0;
    EXPECT_EQ(Scan(true, &opened), expected);
    // Each changed file is read for its signature; none shares it any more,
    // so its old copies, still a pair, are known without a read.
    EXPECT_GE(opened, changed.size());
    EXPECT_LE(opened, 2 * changed.size()) << "a file may be read once more if the ring turns it back";
}

TEST_F(ContentCache, AFileDeletedAndMadeAgainUnderTheSameInodeIsReadAgain)
{
    MakeTree();
    Scan(true);
    // The second copy is removed and a file of its length and time, other
    // bytes, made in its place; file systems hand the freed inode out again.
    const std::string path = Data("b/small3");
    const struct stat before = StatOf(path);
    WaitForClockPast(path);
    bool reused = false;
    for (int attempt = 0; attempt < 20 && !reused; ++attempt) {
        ASSERT_EQ(::unlink(path.c_str()), 0);
        tree.File("data/b/small3", Bytes(700, 11));
        reused = StatOf(path).st_ino == before.st_ino;
    }
    if (!reused)
        GTEST_SKIP() << "this file system gave the made file another inode";
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    const struct stat after = StatOf(path);
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

    const TSets expected = Scan(false);
    for (const auto& set : expected)
        for (const auto& p : set)
            EXPECT_NE(p, "b/small3");
    EXPECT_EQ(Scan(true), expected);
}

TEST_F(ContentCache, AScanThatLearntNothingLeavesTheFileAloneAndForgetsNoFileItMet)
{
    MakeTree();
    const TSets expected = Scan(false);
    Scan(true);
    const std::string file = cache + "/" + TContentCache::kFileName;
    const struct stat first = StatOf(file);
    uint64_t opened = 0;
    EXPECT_EQ(Scan(true, &opened), expected);
    EXPECT_EQ(opened, 0u);
    const struct stat again = StatOf(file);
    EXPECT_EQ(again.st_ino, first.st_ino) << "a scan that met only known files wrote the cache again";
    EXPECT_EQ(again.st_mtim.tv_nsec, first.st_mtim.tv_nsec);

    // Scanned every two months, files are remembered as seen each time,
    // though each entry was written only once and entries are forgotten
    // after three months.
    for (int64_t days : {60, 120, 180, 240}) {
        SCOPED_TRACE(testing::Message() << days << " days later");
        TContentCache::SetClockOffsetForTesting(days * 86400);
        const ino_t before = StatOf(file).st_ino;
        EXPECT_EQ(Scan(true, &opened), expected);
        EXPECT_EQ(opened, 0u);
        EXPECT_NE(StatOf(file).st_ino, before) << "the day they were seen is written down";
    }
}

TEST_F(ContentCache, OnlyFilesUnchangedForAMomentBeforeTheWalkBeganAreKept)
{
    // What the walk recorded stands for a look at each file during the
    // comparison; a change in the clock's tick just before that look could
    // leave the change time as it was, so such files are never kept.
    tree.File("data/f", "some bytes");
    const std::string path = Data("f");
    auto pathOf = [&path] { return std::string(path); };
    const struct stat st = StatOf(path);
    TRecordStamp seen;
    seen.Size = uint64_t(st.st_size);
    seen.Modified = FileTimeOf(st.st_mtim);
    seen.Device = uint64_t(st.st_dev);
    seen.Inode = uint64_t(st.st_ino);
    seen.HasIdentity = true;
    seen.HasChanged = true;
    const int64_t started = 2000000000;
    struct TCase {
        int64_t changedBeforeWalk;  // seconds
        uint32_t nsec;
        bool kept;
    };
    const TCase cases[] = {{3, 0, true}, {2, 0, false}, {2, 999999999, false}, {0, 0, false}, {-5, 0, false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.changedBeforeWalk << " s " << c.nsec << " ns before the walk");
        seen.Changed = TFileTime{started - c.changedBeforeWalk, c.nsec};
        TContentCache fresh(cache);
        fresh.SetWalkStarted(started);
        TFileIdentity id;
        bool trusted = true;
        ASSERT_TRUE(fresh.IdentifyAsWalked(seen, pathOf, id, trusted));
        EXPECT_EQ(trusted, c.kept);
        EXPECT_EQ(id.CtimeSec, seen.Changed.Sec);
        EXPECT_EQ(id.CtimeNsec, seen.Changed.Nsec);
        // When the walk began is not known, nothing is kept.
        TContentCache unknown(cache);
        ASSERT_TRUE(unknown.IdentifyAsWalked(seen, pathOf, id, trusted));
        EXPECT_FALSE(trusted);
    }
    // A record without the change time is not even looked up.
    seen.HasChanged = false;
    TContentCache fresh(cache);
    fresh.SetWalkStarted(started);
    TFileIdentity id;
    bool trusted = true;
    EXPECT_FALSE(fresh.IdentifyAsWalked(seen, pathOf, id, trusted));
    EXPECT_FALSE(trusted);
}

// Byte offsets in the cache file: a 48-byte header, then 96-byte entries
// whose class is at 88, then an 8-byte checksum.
constexpr size_t kHeader = 48, kEntry = 96, kClassAt = 88;

TEST_F(ContentCache, ATornOrDamagedCacheFileIsNeverBelieved)
{
    // Two files of one length and signature, compared and found different:
    // were the damage believed, one class for both would make them a set.
    const std::string data = Bytes(9000, 8);
    tree.File("data/x1", data);
    tree.File("data/x2", SameFold(data, 6000));
    Scan(true);
    const std::string file = cache + "/" + TContentCache::kFileName;
    const std::string good = ReadWholeFile(file);
    ASSERT_EQ(good.size(), kHeader + 2 * kEntry + 8);

    struct TCase {
        const char* what;
        std::function<std::string(std::string)> damage;
    };
    const std::vector<TCase> cases = {
        {"one class for both",
         [](std::string s) {
             for (size_t k = 0; k < 4; ++k)
                 s[kHeader + kEntry + kClassAt + k] = s[kHeader + kClassAt + k];
             return s;
         }},
        {"cut in the middle of an entry", [](const std::string& s) { return s.substr(0, kHeader + kEntry + 40); }},
        {"without its checksum", [](const std::string& s) { return s.substr(0, s.size() - 8); }},
        {"one byte more", [](const std::string& s) { return s + '\0'; }},
        {"only the header", [](const std::string& s) { return s.substr(0, kHeader); }},
        {"empty", [](const std::string&) { return std::string(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            TFileHandle f(::open(file.c_str(), O_WRONLY | O_TRUNC));
            ASSERT_TRUE(f.IsOpen());
            const std::string bad = c.damage(good);
            ASSERT_TRUE(WriteFull(f.Get(), bad.data(), bad.size()));
        }
        TContentCache probe(cache);
        EXPECT_FALSE(probe.Load());
        uint64_t opened = 0;
        EXPECT_EQ(Scan(true, &opened), TSets{});
        EXPECT_GE(opened, 2u) << "both files are read again";
    }
    // The scans wrote a sound file again.
    TContentCache sound(cache);
    EXPECT_TRUE(sound.Load());
    EXPECT_EQ(sound.Loaded(), 2u);
}

TEST_F(ContentCache, ACacheNotPrivateToThisUserIsNeitherReadNorWritten)
{
    tree.File("data/p1", Bytes(3000, 12));
    tree.File("data/p2", Bytes(3000, 12));
    const TSets expected = Scan(false);
    ASSERT_EQ(expected.size(), 1u);
    const std::string file = cache + "/" + TContentCache::kFileName;
    const bool root = ::geteuid() == 0;

    struct TCase {
        const char* what;
        bool needsRoot;
        std::function<void()> spoil;
        bool folderSpoilt;  // nothing may be written there either
    };
    const std::vector<TCase> cases = {
        {"a cache file of another user", true, [&] { ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0); }, false},
        {"a cache folder of another user", true, [&] { ASSERT_EQ(::chown(cache.c_str(), 65534, 65534), 0); }, true},
        {"a cache file others may write to", false, [&] { ASSERT_EQ(::chmod(file.c_str(), 0666), 0); }, false},
        {"a cache folder others may write to", false, [&] { ASSERT_EQ(::chmod(cache.c_str(), 0777), 0); }, true},
        {"a cache file that is a symbolic link", false,
         [&] {
             ASSERT_EQ(::rename(file.c_str(), (file + ".real").c_str()), 0);
             ASSERT_EQ(::symlink((file + ".real").c_str(), file.c_str()), 0);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && !root)
            continue;
        RunShell("rm -rf '" + tree.Path("cache") + "'");
        Scan(true);
        c.spoil();
        const struct stat spoilt = StatOf(file);
        TContentCache probe(cache);
        EXPECT_FALSE(probe.Load());
        uint64_t opened = 0;
        EXPECT_EQ(Scan(true, &opened), expected);
        EXPECT_GE(opened, 2u) << "every file is read";
        if (c.folderSpoilt) {
            const struct stat now = StatOf(file);
            EXPECT_EQ(now.st_ino, spoilt.st_ino) << "the cache file was replaced";
            EXPECT_EQ(now.st_ctim.tv_nsec, spoilt.st_ctim.tv_nsec);
        }
    }
}

TEST(ContentCacheFolder, ComesFromTheCacheHomeAndIsOnUnlessSwitchedOff)
{
    {
        TScopedEnv xdg("XDG_CACHE_HOME", "/somewhere/cache");
        EXPECT_EQ(TContentCache::DefaultFolder(), "/somewhere/cache/pairsift");
        TCliOptions on, off, names;
        EXPECT_EQ(ParseCliOptions({"--contents", "/"}, on), "");
        EXPECT_EQ(on.Settings.ContentCacheFolder, "/somewhere/cache/pairsift");
        EXPECT_EQ(ParseCliOptions({"--contents", "--no-cache", "/"}, off), "");
        EXPECT_EQ(off.Settings.ContentCacheFolder, "");
        EXPECT_EQ(ParseCliOptions({"--name", "/"}, names), "");
        EXPECT_EQ(names.Settings.ContentCacheFolder, "") << "only a content scan has something to keep";
    }
    {
        // A relative XDG_CACHE_HOME is not a place to write.
        TScopedEnv xdg("XDG_CACHE_HOME", "relative");
        TScopedEnv home("HOME", "/home/someone");
        EXPECT_EQ(TContentCache::DefaultFolder(), "/home/someone/.cache/pairsift");
    }
}

TEST(ContentCacheFolder, ClearRemovesTheCacheFile)
{
    TTestTree tree;
    const std::string folder = tree.Path("cache");
    TContentCache cache(folder);
    ASSERT_TRUE(cache.Save());
    ASSERT_EQ(::access((folder + "/" + TContentCache::kFileName).c_str(), F_OK), 0);
    EXPECT_TRUE(TContentCache::Clear(folder));
    EXPECT_NE(::access((folder + "/" + TContentCache::kFileName).c_str(), F_OK), 0);
    EXPECT_TRUE(TContentCache::Clear(folder)) << "nothing to clear is no failure";
    EXPECT_TRUE(TContentCache::Clear(tree.Path("never-made")));
}

#ifdef PAIRSIFT_CLI
// The command line keeps its cache under XDG_CACHE_HOME unless told not to.
TEST(ContentCacheCli, KeepsItsCacheUnlessToldNotTo)
{
    TTestTree tree;
    tree.File("data/a", "same bytes");
    tree.File("data/b", "same bytes");
    auto run = [&](const std::string& extra, const std::string& home) {
        std::string cmd = "env XDG_CACHE_HOME='" + home + "' TMPDIR='" + tree.Root() +
                          "' '" PAIRSIFT_CLI "' --contents " + extra + " '" + tree.Path("data") + "'";
        int status = -1;
        std::string out = RunShell(cmd, &status);
        EXPECT_EQ(status, 0) << out;
        return out;
    };
    const std::string withCache = run("", tree.Path("on"));
    EXPECT_EQ(withCache.rfind(tree.Path("data/a") + "\n" + tree.Path("data/b") + "\n\nFound 2 duplicates", 0), 0u)
        << withCache;
    EXPECT_EQ(StatOf(tree.Path("on/pairsift")).st_mode & 07777, 0700u);
    EXPECT_EQ(StatOf(tree.Path("on/pairsift/") + TContentCache::kFileName).st_mode & 07777, 0600u);
    EXPECT_EQ(run("", tree.Path("on")), withCache);
    EXPECT_EQ(run("--no-cache", tree.Path("off")), withCache);
    EXPECT_NE(::access(tree.Path("off").c_str(), F_OK), 0) << "--no-cache writes nothing";
}
#endif

}  // namespace
