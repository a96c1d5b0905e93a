#include "engine/ScanStages.h"
#include "platform/Exceptions.h"
#include "platform/LineCompare.h"
#include "platform/TextFile.h"
#include "tests/TestTree.h"
#include "tests/WorkerHarness.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

struct TFile {
    std::string name, folder;
    uint64_t size;
    uint32_t date;
    uint64_t inode = 0;  // a file with several names: its identity is device 1 and this inode
};

struct TEmitted {
    std::string name, folder, sizeHex, dateHex;
    int32_t group;
};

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
        lines.push_back(MakeRecord(f.name, f.folder, f.size, f.date, g.size, g.date));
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
    auto dup = [&](const std::string& n, const std::string& f, const std::string& s, const std::string& d,
                   int32_t grp) {
        emitted.push_back({n, f, s, d, grp});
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
        {"readme.txt", "/b", 10, 0x21}, {"README.TXT", "/a", 10, 0x21}, {"readme.txt", "/c", 11, 0x21},
        {"AB", "/x", 5, 0x21},          {"ABC", "/x", 5, 0x21},         {"AB", "/y", 5, 0x21},
        {"single", "/z", 1, 0x21},
    };
    TWorkerResult r;
    auto e = Group(files, {}, &r);
    ASSERT_EQ(r.ErrorCode, 0) << r.ErrorMessage;
    // Groups in key order (size first), members by folder.
    EXPECT_EQ(Summary(e), (std::vector<std::string>{"1 /x/AB", "1 /y/AB", "2 /a/README.TXT", "2 /b/readme.txt"}));
    EXPECT_EQ(e[0].sizeHex, "0000000000000005");
    EXPECT_EQ(e[0].dateHex, "00000021");
}

TEST(DupesThd, SizeAloneGroupsAnyNamesInNameOrder)
{
    std::vector<TFile> files = {{"zeta", "/1", 7, 1}, {"alpha", "/2", 7, 2}, {"Mid", "/3", 7, 3}, {"other", "/4", 8, 4}};
    auto e = Group(files, {false, true, false});
    EXPECT_EQ(Summary(e), (std::vector<std::string>{"1 /2/alpha", "1 /3/Mid", "1 /1/zeta"}));
    EXPECT_EQ(e[1].dateHex, "00000003");
}

TEST(DupesThd, NameAndDateLayouts)
{
    std::vector<TFile> files = {{"a", "/1", 7, 0x100}, {"A", "/2", 9, 0x100}, {"a", "/3", 7, 0x200}};
    auto e = Group(files, {true, false, true});
    EXPECT_EQ(Summary(e), (std::vector<std::string>{"1 /1/a", "1 /2/A"}));
    EXPECT_EQ(e[1].sizeHex, "0000000000000009");
    // Nothing compared: every record shares the empty key.
    e = Group(files, {false, false, false});
    EXPECT_EQ(e.size(), 3u);
}

TEST(DupesThd, NoGroupsAndProgressEvery32Records)
{
    for (int n : {1, 31, 32, 70}) {
        std::vector<TFile> files;
        for (int i = 0; i < n; ++i)
            files.push_back({"f" + std::to_string(i), "/", uint64_t(i), 0x21});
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
            files.push_back({"g" + std::to_string(g), "/" + std::to_string(i), 1, 0x21});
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
        files.push_back({"big", "/" + std::to_string(i), 1, 0x21});
    for (int i = 0; i < 2; ++i)
        files.push_back({"later", "/" + std::to_string(i), 1, 0x21});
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
            files.push_back({"g" + std::to_string(g), "/" + std::to_string(i), 1, 0x21});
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
    auto dup = [&](const std::string& n, const std::string& f, const std::string&, const std::string&, int32_t grp) {
        out.push_back(std::to_string(grp) + " " + f.substr(start[0].size()) + "/" + n);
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
        {{true, true, false}, false},
        {{false, true, false}, false},
        {{false, true, false}, true},
        {{true, true, false}, true},
        {{true, false, true}, false},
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

TEST(DupesThd, OnlyTheFirstNameOfAFileStaysInItsGroup)
{
    // Names of two files interleaved in line order, and a file with one name.
    std::vector<TFile> files = {{"a", "/1", 7, 1, 10}, {"a", "/2", 7, 1, 20}, {"a", "/3", 7, 1, 10},
                                {"a", "/4", 7, 1},     {"a", "/5", 7, 1, 20}, {"b", "/1", 7, 1, 30},
                                {"b", "/2", 7, 1, 30}};
    EXPECT_EQ(Summary(Group(files, {})), (std::vector<std::string>{"1 /1/a", "1 /2/a", "1 /4/a"}));
    // Size alone: every name shares the key, the second names still go.
    EXPECT_EQ(Summary(Group(files, {false, true, false})),
              (std::vector<std::string>{"1 /1/a", "1 /2/a", "1 /4/a", "1 /1/b"}));
}
