#include "engine/ScanStages.h"
#include "platform/Exceptions.h"
#include "platform/LineCompare.h"
#include "platform/TextFile.h"
#include "tests/TestTree.h"
#include "tests/WorkerHarness.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct TFile {
    std::string name, folder;
    uint64_t size;
    int64_t date;        // modified, in seconds
    uint64_t inode = 0;  // a file with several names: its identity is device 1 and this inode
};

struct TEmitted {
    std::string name, folder;
    uint64_t size;
    uint32_t shownDate;
    TFileTime modified;
    bool hasTime;
    int32_t group;
};

// 2001-02-03 04:04:06 UTC: a time of an even second.
constexpr int64_t kTime = 981173046;

struct TGrouping {
    bool name = true, size = true, date = false;
};

std::vector<TEmitted> Group(const std::vector<TFile>& files, TGrouping g, TWorkerResult* result = nullptr,
                            TCallLog* log = nullptr, std::function<void(TSharedThd*, int)> onEach = nullptr)
{
    TTestTree tree;
    std::string wb = tree.Path("DUPE$$$$");
    std::vector<std::string> lines;
    for (auto& f : files) {
        lines.push_back(MakeRecord(f.name, f.folder, f.size, TFileTime{f.date, 7}, g.size, g.date));
        if (f.inode)
            AppendIdentity(lines.back(), 1, f.inode);
    }
    std::sort(lines.begin(), lines.end(), TLineLess());
    TTextWriter out;
    EXPECT_TRUE(out.Create(RunFileName(wb, 0)));
    for (auto& l : lines)
        out.WriteLine(l);
    out.Close();
    std::vector<TEmitted> emitted;
    TSharedThd* worker = nullptr;
    auto dup = [&](const TFoundRow& row) {
        emitted.push_back({std::string(row.Name), std::string(row.Folder), row.Size, row.ShownDate, row.Modified,
                           row.HasTime, row.Group});
        if (onEach)
            onEach(worker, int(emitted.size()));
    };
    TCallLog localLog;
    TCallLog& useLog = log ? *log : localLog;
    worker = new TDupesThd(WorkParams(wb, g.name, g.size, g.date), useLog.ProgressEvent(), nullptr, dup);
    TWorkerResult r = RunWorker(worker);
    if (result)
        *result = r;
    return emitted;
}

std::vector<std::string> Summary(const std::vector<TEmitted>& e)
{
    std::vector<std::string> out;
    for (auto& x : e)
        out.push_back(std::to_string(x.group) + " " + x.folder + "/" + x.name);
    return out;
}

}  // namespace

TEST(DupesThd, GroupsByNameAndSizeWithoutRegardToCase)
{
    std::vector<TFile> files = {
        {"readme.txt", "/b", 10, kTime}, {"README.TXT", "/a", 10, kTime}, {"readme.txt", "/c", 11, kTime},
        {"AB", "/x", 5, kTime},          {"ABC", "/x", 5, kTime},         {"AB", "/y", 5, kTime},
        {"single", "/z", 1, kTime},
    };
    TWorkerResult r;
    auto e = Group(files, {}, &r);
    ASSERT_EQ(r.ErrorCode, 0) << r.ErrorMessage;
    // Groups in key order (size first), members by folder.
    EXPECT_EQ(Summary(e), (std::vector<std::string>{"1 /x/AB", "1 /y/AB", "2 /a/README.TXT", "2 /b/readme.txt"}));
    EXPECT_EQ(e[0].size, 5u);
    // The date as shown (local time, packed) and the time as the file system gave it.
    EXPECT_EQ(e[0].shownDate, PackDosDateTime(kTime));
    EXPECT_TRUE(e[0].hasTime);
    EXPECT_EQ(e[0].modified, (TFileTime{kTime, 7}));
}

TEST(DupesThd, SizeAloneGroupsAnyNamesInNameOrder)
{
    std::vector<TFile> files = {{"zeta", "/1", 7, kTime},
                                {"alpha", "/2", 7, kTime + 2},
                                {"Mid", "/3", 7, kTime + 4},
                                {"other", "/4", 8, kTime + 6}};
    auto e = Group(files, {false, true, false});
    EXPECT_EQ(Summary(e), (std::vector<std::string>{"1 /2/alpha", "1 /3/Mid", "1 /1/zeta"}));
    EXPECT_EQ(e[1].modified, (TFileTime{kTime + 4, 7}));
}

TEST(DupesThd, NameAndDateLayouts)
{
    std::vector<TFile> files = {{"a", "/1", 7, kTime}, {"A", "/2", 9, kTime + 1}, {"a", "/3", 7, kTime + 2}};
    auto e = Group(files, {true, false, true});
    EXPECT_EQ(Summary(e), (std::vector<std::string>{"1 /1/a", "1 /2/A"}));
    EXPECT_EQ(e[1].size, 9u);  // not a key here, and still the file's size
    // Nothing compared: every record shares the empty key.
    e = Group(files, {false, false, false});
    EXPECT_EQ(e.size(), 3u);
}

TEST(DupesThd, NoGroupsAndProgressEvery32Records)
{
    for (int n : {1, 31, 32, 70}) {
        std::vector<TFile> files;
        for (int i = 0; i < n; ++i)
            files.push_back({"f" + std::to_string(i), "/", uint64_t(i), kTime});
        TCallLog log;
        TWorkerResult r;
        auto e = Group(files, {}, &r, &log);
        EXPECT_TRUE(e.empty());
        EXPECT_TRUE(CountsEvery32UpTo(log.Progress, n)) << n;
    }
}

TEST(DupesThd, TerminationStopsBeforeTheNextGroupButFinishesTheOneBegun)
{
    std::vector<TFile> files;
    for (int g = 0; g < 5; ++g)
        for (int i = 0; i < 3; ++i)
            files.push_back({"g" + std::to_string(g), "/" + std::to_string(i), 1, kTime});
    TWorkerResult r;
    auto e = Group(files, {}, &r, nullptr, [](TSharedThd* w, int count) {
        if (count == 2)
            w->Terminate();  // in the middle of group 1
    });
    EXPECT_EQ(r.ErrorCode, 0);
    EXPECT_EQ(e.size(), 3u);  // group 1 is handed over whole, nothing after it
    EXPECT_EQ(e.back().group, 1);
}

TEST(DupesThd, AGroupOfMoreRowsThanABatchIsHandedOverWholeAfterTermination)
{
    // The group's rows go over in several batches; a stop seen in its first
    // batch still lets the later batches of the same group through.
    std::vector<TFile> files;
    for (int i = 0; i < 5000; ++i)
        files.push_back({"big", "/" + std::to_string(i), 1, kTime});
    for (int i = 0; i < 2; ++i)
        files.push_back({"later", "/" + std::to_string(i), 1, kTime});
    TWorkerResult r;
    auto e = Group(files, {}, &r, nullptr, [](TSharedThd* w, int count) {
        if (count == 2)
            w->Terminate();
    });
    EXPECT_EQ(r.ErrorCode, 0);
    ASSERT_EQ(e.size(), 5000u);
    EXPECT_TRUE(std::all_of(e.begin(), e.end(), [](const TEmitted& x) { return x.group == 1 && x.name == "big"; }));
}

TEST(DupesThd, ARowTheMainThreadRefusesFailsTheStage)
{
    // Rows go over without the worker waiting, so the refusal reaches the
    // stage later; it must still end as a failure with the main thread's message.
    std::vector<TFile> files;
    for (int g = 0; g < 50; ++g)
        for (int i = 0; i < 2; ++i)
            files.push_back({"g" + std::to_string(g), "/" + std::to_string(i), 1, kTime});
    for (int refuseAt : {1, 2, 100}) {
        TWorkerResult r;
        auto e = Group(files, {}, &r, nullptr, [&](TSharedThd*, int count) {
            if (count == refuseAt)
                throw Exception("grid full");
        });
        EXPECT_EQ(r.ErrorCode, -1) << refuseAt;
        EXPECT_EQ(r.ErrorMessage, "grid full") << refuseAt;
        EXPECT_GE(int(e.size()), refuseAt);
    }
}

TEST(DupesThd, ASizeInTheRunFileThatIsNoNumberFailsTheStage)
{
    // Sizes cross to the front ends as numbers, read here: a damaged record
    // must fail the stage, not reach them as a size of 0.
    TTestTree tree;
    const std::string wb = tree.Path("DUPE$$$$");
    TTextWriter out;
    ASSERT_TRUE(out.Create(RunFileName(wb, 0)));
    uint64_t inode = 1;
    for (const char* folder : {"/a", "/b"}) {
        std::string record = MakeRecord("x", folder, 5, TFileTime{kTime, 7}, false, false);
        AppendIdentity(record, 1, inode++);
        const size_t size = record.rfind('*') + 1;  // the size follows the folder when it is not a key
        record.replace(size, kSizeDigits, std::string(kSizeDigits, 'Z'));
        out.WriteLine(record);
    }
    out.Close();
    int rows = 0;
    TWorkerResult r = RunWorker(
        new TDupesThd(WorkParams(wb, true, false, false), nullptr, nullptr, [&](const TFoundRow&) { ++rows; }));
    EXPECT_EQ(r.ErrorCode, -1);
    EXPECT_EQ(r.ErrorMessage, "'ZZZZZZZZZZZZZZZZ' is not a valid hexadecimal number");
    EXPECT_EQ(rows, 0);
}

TEST(DupesThd, MissingMergedFileFails)
{
    TTestTree tree;
    TWorkerResult r = RunWorker(new TDupesThd(WorkParams(tree.Path("DUPE$$$$")), nullptr, nullptr, nullptr));
    EXPECT_EQ(r.ErrorCode, -1);
    EXPECT_EQ(r.ErrorMessage, "File not found");
}

namespace {

// Walks the tree's folder "data" and groups what the walk found, as a scan
// does; folders are given relative to "data".
std::vector<std::string> GroupTree(TTestTree& tree, TGrouping g, bool contents)
{
    std::string wb = tree.Folder("w") + "/DUPE$$$$";
    std::vector<std::string> start{tree.Path("data")};
    TScanParams params = WorkParams(wb, g.name, g.size, g.date, contents);
    params.StartFolders = start;
    TWorkerResult scan = RunWorker(new TScanFilThd(params, nullptr, nullptr));
    EXPECT_EQ(scan.ErrorCode, 0) << scan.ErrorMessage;
    EXPECT_LT(scan.ProgressCount, kRunLength);  // one run: nothing to merge
    std::vector<std::string> out;
    auto dup = [&](const TFoundRow& row) {
        out.push_back(std::to_string(row.Group) + " " + std::string(row.Folder.substr(start[0].size())) + "/" +
                      std::string(row.Name));
    };
    TWorkerResult r = RunWorker(new TDupesThd(params, nullptr, nullptr, dup));
    EXPECT_EQ(r.ErrorCode, 0) << r.ErrorMessage;
    return out;
}

}  // namespace

TEST(DupesThd, NamesOfOneFileAreNoDuplicatesOfEachOther)
{
    TTestTree tree;
    // One file under one name in three folders, one under three names, and
    // one under two names with a true copy beside it.
    std::string x = tree.File("data/a/x", "11");
    std::string p = tree.File("data/p", "222");
    std::string y = tree.File("data/m/y", "4444");
    tree.File("data/o/y", "4444");
    tree.Folder("data/b");
    tree.Folder("data/c");
    tree.Folder("data/n");
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {x, "data/b/x"}, {x, "data/c/x"}, {p, "data/q"}, {p, "data/r"}, {y, "data/n/y"}})
        ASSERT_EQ(::link(from.c_str(), tree.Path(to).c_str()), 0) << to;
    for (const char* file : {"data/a/x", "data/p", "data/m/y", "data/o/y"})
        tree.SetTime(file, 1000000000);
    struct Case {
        TGrouping g;
        bool contents;
    } cases[] = {
        {{true, true, false}, false}, {{false, true, false}, false}, {{false, true, false}, true},
        {{true, true, false}, true},  {{true, false, true}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "name " << c.g.name << " size " << c.g.size << " date " << c.g.date
                                        << " contents " << c.contents);
        std::vector<std::string> groups = GroupTree(tree, c.g, c.contents);
        // The first name in line order stands for the file.
        EXPECT_EQ(groups, (std::vector<std::string>{"1 /m/y", "1 /o/y"}));
        ::unlink(tree.Path("w/DUPE$$$$.000").c_str());
    }
}

TEST(DupesThd, AFileBindMountedOntoAnotherNameIsNoDuplicateOfItself)
{
    TTestTree tree;
    std::string bound = tree.File("data/a/x", "bound");
    std::string mountPoint = tree.File("data/b/x", "other");  // hidden while the mount is there
    tree.File("data/c/x", "bound");                           // a true copy
    for (const char* file : {"data/a/x", "data/c/x"})
        tree.SetTime(file, 1000000000);
    if (::mount(bound.c_str(), mountPoint.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "cannot bind mount a file here: " << std::strerror(errno);
    struct TUnmount {
        std::string Path;
        ~TUnmount() { ::umount2(Path.c_str(), MNT_DETACH); }
    } unmount{mountPoint};
    // The file has one link, yet two names.
    struct stat st {};
    ASSERT_EQ(::stat(mountPoint.c_str(), &st), 0);
    ASSERT_EQ(st.st_nlink, 1u);
    struct Case {
        TGrouping g;
        bool contents;
    } cases[] = {
        {{true, true, false}, false}, {{false, true, false}, false}, {{true, false, true}, false},
        {{false, true, true}, false}, {{true, true, true}, false},   {{false, true, false}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "name " << c.g.name << " size " << c.g.size << " date " << c.g.date
                                        << " contents " << c.contents);
        EXPECT_EQ(GroupTree(tree, c.g, c.contents), (std::vector<std::string>{"1 /a/x", "1 /c/x"}));
        ::unlink(tree.Path("w/DUPE$$$$.000").c_str());
    }
}

TEST(DupesThd, TheDateCriterionTellsApartTimesTwoSecondsApartInAnyYear)
{
    // Pairs of files of one name and size, in folders p<i> and q<i>, with
    // the times of a case; their group shows whether the date criterion
    // called the times the same date.
    const struct {
        const char* what;
        struct timespec p, q;
        bool same;
    } cases[] = {
        {"1970-01-01 and 1975", {0, 0}, {157766400, 0}, false},
        {"1970-01-01 and a second later", {0, 0}, {1, 0}, true},
        {"1970-01-01 and two seconds later", {0, 0}, {2, 0}, false},
        {"1979 and 1960", {300000000, 0}, {-315619200, 0}, false},
        {"2108 and 2200", {4354819200, 0}, {7258118400, 0}, false},
        {"nanoseconds apart in one step", {1000000000, 1}, {1000000001, 999999999}, true},
        {"the repeated hour of New York's autumn", {1699162200, 0}, {1699165800, 0}, false},
    };
    TTestTree tree;
    std::vector<std::string> expected;
    int group = 0;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        std::string p = tree.File("data/p" + std::to_string(i) + "/f" + std::to_string(i), "x");
        std::string q = tree.File("data/q" + std::to_string(i) + "/f" + std::to_string(i), "x");
        struct timespec tp[2] = {cases[i].p, cases[i].p}, tq[2] = {cases[i].q, cases[i].q};
        ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), tp, 0), 0) << std::strerror(errno);
        ASSERT_EQ(::utimensat(AT_FDCWD, q.c_str(), tq, 0), 0) << std::strerror(errno);
        // A file system clamps times it cannot hold.
        struct stat sp {
        }, sq{};
        ASSERT_EQ(::stat(p.c_str(), &sp), 0);
        ASSERT_EQ(::stat(q.c_str(), &sq), 0);
        if (sp.st_mtim.tv_sec != cases[i].p.tv_sec || sq.st_mtim.tv_sec != cases[i].q.tv_sec)
            GTEST_SKIP() << "the file system here cannot hold the times of " << cases[i].what;
        if (cases[i].same) {
            ++group;
            for (const char* side : {"p", "q"})
                expected.push_back(std::to_string(group) + " /" + side + std::to_string(i) + "/f" + std::to_string(i));
        }
    }
    setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
    tzset();
    std::vector<std::string> found = GroupTree(tree, {true, true, true}, false);
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(found, expected);
}

TEST(DupesThd, OnlyTheFirstNameOfAFileStaysInItsGroup)
{
    // Names of two files interleaved in line order, and a file with one name.
    std::vector<TFile> files = {{"a", "/1", 7, 1, 10}, {"a", "/2", 7, 1, 20}, {"a", "/3", 7, 1, 10}, {"a", "/4", 7, 1},
                                {"a", "/5", 7, 1, 20}, {"b", "/1", 7, 1, 30}, {"b", "/2", 7, 1, 30}};
    EXPECT_EQ(Summary(Group(files, {})), (std::vector<std::string>{"1 /1/a", "1 /2/a", "1 /4/a"}));
    // Size alone: every name shares the key, the second names still go.
    EXPECT_EQ(Summary(Group(files, {false, true, false})),
              (std::vector<std::string>{"1 /1/a", "1 /2/a", "1 /4/a", "1 /1/b"}));
}
