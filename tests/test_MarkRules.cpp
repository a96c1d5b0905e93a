#include "app/DeleteChecked.h"
#include "app/DupesGridModel.h"
#include "app/MarkRules.h"
#include "tests/ScannedRow.h"
#include "tests/TestTree.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {

// Packed dates in increasing order.
const char* const D1 = "2A4320A3";
const char* const D2 = "2A438100";
const char* const D3 = "2A43813C";
const char* const D4 = "2A4420A3";

struct TFile {
    const char* name;
    const char* folder;
    const char* date;
    int group;
};

void Fill(TDupesGridModel& grid, const std::vector<TFile>& files)
{
    grid.Clear();
    for (const TFile& f : files)
        grid.AddDuplicateRow(f.name, f.folder, "0000000000000001", f.date, f.group);
    grid.RemoveTrailingEmptyRow();
}

std::string Marks(const TDupesGridModel& grid)
{
    std::string s;
    for (int r = 1; r < grid.RowCount(); ++r)
        s += grid.IsChecked(r) ? 'X' : '_';
    return s;
}

void CheckAll(TDupesGridModel& grid) { grid.SetCheckStates(std::vector<bool>(size_t(grid.RowCount() - 1), true)); }

}  // namespace

TEST(MarkRules, EachRuleKeepsItsFileBreaksTiesByGridOrderAndSkipsProtectedFiles)
{
    TDupesGridModel grid;
    grid.SetProtectedFolders({"/keep"});
    Fill(grid, {
                   {"x", "/aa", D2, 1}, {"x", "/b", D4, 1}, {"x", "/c", D1, 1},      // shortest paths tie
                   {"y", "/d", D3, 2},  {"y", "/ee", D3, 2}, {"y", "/fff", D1, 2},  // newest tie
                   {"z", "/g", D1, 3},                                              // a group of one
                   {"w", "/keep", D4, 4}, {"w", "/h", D1, 4}, {"w", "/keep/sub", D1, 4},  // oldest tie
               });
    struct Case {
        TKeepRule rule;
        const char* marks;
        int files, groups, ties;
    } cases[] = {
        // The protected newest file of group 4 is the one kept; its protected fellow stays unchecked too.
        {TKeepRule::Newest, "X_X" "_XX" "_" "_X_", 5, 3, 1},
        {TKeepRule::Oldest, "XX_" "XX_" "_" "___", 4, 2, 1},
        {TKeepRule::ShortestPath, "X_X" "_XX" "_" "___", 4, 2, 1},
    };
    for (const Case& c : cases) {
        CheckAll(grid);  // the rule replaces every mark, the lone file's included
        const TMarkResult r = MarkAllButOne(grid, c.rule);
        EXPECT_EQ(Marks(grid), c.marks) << int(c.rule);
        EXPECT_EQ(r.Files, c.files) << int(c.rule);
        EXPECT_EQ(r.Groups, c.groups) << int(c.rule);
        EXPECT_EQ(r.Ties, c.ties) << int(c.rule);
        EXPECT_EQ(grid.CheckedCount(), c.files);
    }
    const TMarkResult cleared = ClearAllMarks(grid);
    EXPECT_EQ(Marks(grid), "__________");
    EXPECT_EQ(MarkResultText(cleared), "0 files checked in 0 groups");
}

TEST(MarkRules, AllInFolderChecksBelowItButKeepsOneFilePerGroup)
{
    TDupesGridModel grid;
    grid.SetProtectedFolders({"/pics/keep"});
    Fill(grid, {
                   {"p", "/pics/a", D1, 1}, {"p", "/pics/b", D1, 1}, {"p", "/other", D1, 1},
                   {"q", "/pics/a", D1, 2}, {"q", "/pics/c", D1, 2},      // all below: the last stays
                   {"r", "/other", D1, 3}, {"r", "/else", D1, 3},         // untouched: its mark stays
                   {"s", "/pictures", D1, 4}, {"s", "/pics", D1, 4},      // a longer name is not below
                   {"t", "/pics/keep", D1, 5}, {"t", "/pics/x", D1, 5},  // the protected file is the kept one
               });
    for (const char* folder : {"/pics", "/pics/"}) {
        grid.SetCheckStates({false, false, true, false, false, true, false, false, false, false, false});
        const TMarkResult r = MarkAllInFolder(grid, folder);
        EXPECT_EQ(Marks(grid), "XX_" "X_" "X_" "_X" "_X") << folder;
        EXPECT_EQ(r.Files, 5);
        EXPECT_EQ(r.Groups, 4);
        EXPECT_EQ(r.Ties, 0);
    }
    ClearAllMarks(grid);
    EXPECT_EQ(MarkAllInFolder(grid, "/nowhere").Groups, 0);
    EXPECT_EQ(Marks(grid), "___________");
}

// However the marks were made, a protected file stays unchecked: the check
// before removal counts it as the group's kept copy, and removal never reaches it.
TEST(MarkRules, ProtectedFilesAreKeptCopiesAndAreNeverRemoved)
{
    TTestTree tree;
    TDupesGridModel grid;
    grid.SetProtectedFolders({tree.Path("orig")});
    for (const char* rel : {"orig/a", "x/a", "y/a"})
        AddScannedRow(grid, tree.File(rel, "1"), 1);
    for (const char* rel : {"orig/sub/b", "x/b"})
        AddScannedRow(grid, tree.File(rel, "2"), 2);
    grid.RemoveTrailingEmptyRow();
    CheckAll(grid);
    grid.CheckGroupExceptOne(5);
    EXPECT_EQ(Marks(grid), "_XX__");
    EXPECT_EQ(SummarizeChecked(grid).GroupsLosingAll, 0);
    std::vector<std::string> removed;
    const TDeleteResult r = DeleteCheckedFiles(grid, dmPermanent, [&removed](const std::string& path, std::string*) {
        removed.push_back(path);
        return true;
    });
    EXPECT_EQ(r.Removed, 2);
    EXPECT_EQ(removed, (std::vector<std::string>{tree.Path("y/a"), tree.Path("x/a")}));
    // What is left keeps its padlocks.
    ASSERT_EQ(grid.RowCount(), 3);
    EXPECT_TRUE(grid.IsProtected(1));
    EXPECT_EQ(grid.RowFolder(1), tree.Path("orig/sub"));
}

TEST(MarkRules, ResultTexts)
{
    TMarkResult r;
    r.Files = 5;
    r.Groups = 3;
    EXPECT_EQ(MarkResultText(r), "5 files checked in 3 groups");
    EXPECT_EQ(TieText(0), "");
    EXPECT_EQ(TieText(1), "1 group had a tie; the first file in the grid was kept");
    EXPECT_EQ(TieText(2), "2 groups had a tie; the first file in the grid was kept");
}

// Hundreds of thousands of rows take one view update and no pass per group
// over the whole grid; the limits are far above the times measured, so only
// a change in kind fails them. AddressSanitizer makes the same work about ten
// times slower.
TEST(MarkRules, ManyRowsMarkAndSortInOneUpdate)
{
#ifdef __SANITIZE_ADDRESS__
    const qint64 limitMs = 50000;
#else
    const qint64 limitMs = 5000;
#endif
    TDupesGridModel grid;
    const int rows = 670000;
    for (int i = 0; i < rows; ++i)
        grid.AddDuplicateRow("file" + std::to_string(i % 997), "/d" + std::to_string(i % 13), "0000000000001000",
                             (i % 3) ? D1 : D3, i / 2 + 1);
    grid.RemoveTrailingEmptyRow();
    int repaints = 0;
    QObject::connect(&grid, &QAbstractItemModel::dataChanged, [&] { ++repaints; });
    QElapsedTimer clock;
    clock.start();
    const TMarkResult r = MarkAllButOne(grid, TKeepRule::Newest);
    const qint64 markMs = clock.restart();
    EXPECT_EQ(r.Groups, rows / 2);
    EXPECT_EQ(repaints, 1);
    grid.SortGroups(TGroupOrder::Name);
    const qint64 sortMs = clock.elapsed();
    EXPECT_EQ(grid.CheckedCount(), rows / 2);
    EXPECT_LT(markMs, limitMs);
    EXPECT_LT(sortMs, limitMs);
    std::printf("marking %d rows: %lld ms; sorting them by name: %lld ms\n", rows, static_cast<long long>(markMs),
                static_cast<long long>(sortMs));
}
