#include "DupThds.h"
#include "LineCompare.h"
#include "TextFile.h"
#include "TestTree.h"
#include "WorkerHarness.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

struct TFile {
    std::string name, folder;
    uint64_t size;
    uint32_t date;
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
    for (auto& f : files)
        lines.push_back(MakeRecord(f.name, f.folder, f.size, f.date, g.size, g.date));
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
    worker = new TDupesThd(wb, useLog.ProgressEvent(), nullptr, g.name, g.size, g.date, false, dup);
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
        EXPECT_EQ(log.Progress.size(), size_t(n / 32)) << n;
        if (n >= 32) {
            EXPECT_EQ(log.Progress[0], std::make_pair(32, false));
        }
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

TEST(DupesThd, MissingMergedFileFails)
{
    TTestTree tree;
    TWorkerResult r = RunWorker(new TDupesThd(tree.Path("DUPE$$$$"), nullptr, nullptr, true, true, false, false, nullptr));
    EXPECT_EQ(r.ErrorCode, -1);
    EXPECT_EQ(r.ErrorMessage, "File not found");
}
