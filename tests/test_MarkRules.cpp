#include "app/DeletePlanFromGrid.h"
#include "app/DupesGridModel.h"
#include "app/MarkRules.h"
#include "app/Pictures.h"
#include "engine/ScanRun.h"
#include "tests/ScannedRow.h"
#include "tests/TestTree.h"
#include "tests/FoundRows.h"

#include <QCollator>
#include <QCoreApplication>
#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Packed dates in increasing order.
constexpr uint32_t D1 = 0x2A4320A3;
constexpr uint32_t D2 = 0x2A438100;
constexpr uint32_t D3 = 0x2A43813C;
constexpr uint32_t D4 = 0x2A4420A3;

struct TFile {
    const char* name;
    const char* folder;
    uint32_t date;
    int group;
};

void Fill(TDupesGridModel& grid, const std::vector<TFile>& files)
{
    grid.Clear();
    for (const TFile& f : files)
        grid.AddDuplicateRow(FoundRow(f.name, f.folder, 1, f.date, f.group));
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
                   {"x", "/aa", D2, 1},
                   {"x", "/b", D4, 1},
                   {"x", "/c", D1, 1},  // shortest paths tie
                   {"y", "/d", D3, 2},
                   {"y", "/ee", D3, 2},
                   {"y", "/fff", D1, 2},  // newest tie
                   {"z", "/g", D1, 3},    // a group of one
                   {"w", "/keep", D4, 4},
                   {"w", "/h", D1, 4},
                   {"w", "/keep/sub", D1, 4},  // oldest tie
               });
    struct Case {
        TKeepRule rule;
        const char* marks;
        int files, groups, ties;
    } cases[] = {
        // The protected newest file of group 4 is the one kept; its protected fellow stays unchecked too.
        {TKeepRule::Newest,
         "X_X"
         "_XX"
         "_"
         "_X_",
         5, 3, 1},
        {TKeepRule::Oldest,
         "XX_"
         "XX_"
         "_"
         "___",
         4, 2, 1},
        {TKeepRule::ShortestPath,
         "X_X"
         "_XX"
         "_"
         "___",
         4, 2, 1},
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
                   {"p", "/pics/a", D1, 1},
                   {"p", "/pics/b", D1, 1},
                   {"p", "/other", D1, 1},
                   {"q", "/pics/a", D1, 2},
                   {"q", "/pics/c", D1, 2},  // all below: the last stays
                   {"r", "/other", D1, 3},
                   {"r", "/else", D1, 3},  // untouched: its mark stays
                   {"s", "/pictures", D1, 4},
                   {"s", "/pics", D1, 4},  // a longer name is not below
                   {"t", "/pics/keep", D1, 5},
                   {"t", "/pics/x", D1, 5},  // the protected file is the kept one
               });
    for (const char* folder : {"/pics", "/pics/"}) {
        grid.SetCheckStates({false, false, true, false, false, true, false, false, false, false, false});
        const TMarkResult r = MarkAllInFolder(grid, folder);
        EXPECT_EQ(Marks(grid),
                  "XX_"
                  "X_"
                  "X_"
                  "_X"
                  "_X")
            << folder;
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

// Feeds a real scan's rows to the grid, as the window does.
struct TGridFiller : IScanListener {
    TDupesGridModel& Grid;
    bool Ended = false;
    explicit TGridFiller(TDupesGridModel& grid) : Grid(grid) {}
    void OnStageStarted(TScanStage, const TScanFigures&) override {}
    void OnProgress(TScanStage, int32_t, bool) override {}
    void OnStatus(TScanStage, const std::string&) override {}
    void OnRowFound(const TFoundRow& row) override { Grid.AddDuplicateRow(row); }
    void OnEnded(TScanOutcome, const std::string&, const std::string&, const TUnreadableLog&) override { Ended = true; }
};

void ScanInto(TDupesGridModel& grid, TTestTree& tree, const std::vector<std::string>& startFolders)
{
    grid.Clear();
    TScanParams params;
    params.WorkBase = tree.Folder("work") + "/DUPE$$$$";
    params.StartFolders = startFolders;
    TGridFiller filler(grid);
    TScanRun run(params, filler);
    run.Start();
    while (!filler.Ended)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    TThread::WaitForNoLiveThreads();
    grid.RemoveTrailingEmptyRow();
}

// "~/Photos" is a link to "/data/Photos"; the folder picked is the link, the
// scan walks the real folder. Its files are what the protection is for.
TEST(MarkRules, AFolderProtectedThroughALinkProtectsTheFilesTheScanFindsInItsTarget)
{
    TTestTree tree;
    tree.File("data/Photos/a.jpg", "first");
    tree.File("data/Photos/2020/b.jpg", "second");
    tree.File("copies/a.jpg", "first");
    tree.File("copies/b.jpg", "second");
    tree.Folder("home");
    ASSERT_EQ(::symlink(tree.Path("data/Photos").c_str(), tree.Path("home/Photos").c_str()), 0);

    TDupesGridModel grid;
    grid.SetProtectedFolders({tree.Path("home/Photos")});
    ScanInto(grid, tree, {tree.Path("data"), tree.Path("copies")});
    ASSERT_EQ(grid.RowCount(), 5);
    std::vector<int> underTarget;
    for (int row = 1; row < grid.RowCount(); ++row) {
        const bool inTarget = grid.RowFolder(row).rfind(tree.Path("data/Photos"), 0) == 0;
        EXPECT_EQ(grid.IsProtected(row), inTarget) << grid.RowPath(row);
        if (inTarget)
            underTarget.push_back(row);
    }
    ASSERT_EQ(underTarget.size(), 2u);
    // The padlock is what the grid shows in the check column.
    const QImage lock = LockPicture().toImage();
    for (int row = 1; row < grid.RowCount(); ++row)
        EXPECT_EQ(
            grid.data(grid.index(row - 1, TDupesGridModel::colCheck), Qt::DecorationRole).value<QPixmap>().toImage() ==
                lock,
            grid.IsProtected(row))
            << grid.RowPath(row);

    // Whatever rule runs, the files in the link's target stay unchecked.
    for (TKeepRule rule : {TKeepRule::Newest, TKeepRule::Oldest, TKeepRule::ShortestPath}) {
        MarkAllButOne(grid, rule);
        for (int row : underTarget)
            EXPECT_FALSE(grid.IsChecked(row)) << int(rule) << " " << grid.RowPath(row);
    }
    for (const std::string& folder : {tree.Path("data"), tree.Path("home/Photos"), tree.Root()}) {
        MarkAllInFolder(grid, folder);
        for (int row : underTarget)
            EXPECT_FALSE(grid.IsChecked(row)) << folder << " " << grid.RowPath(row);
    }
    CheckAll(grid);
    for (int row : underTarget) {
        grid.SetChecked(row, true);
        EXPECT_FALSE(grid.IsChecked(row));
    }

    // A delete never removes them, even from a plan that lists them: the
    // check before removal looks at the folders again.
    TDeletePlan plan = PlanDelete(grid, false);
    for (const TDeleteItem& item : plan.Items)
        EXPECT_EQ(item.Path.rfind(tree.Path("data/Photos"), 0), std::string::npos) << item.Path;
    for (int row : underTarget)
        plan.Items.push_back({row, grid.RowPath(row), grid.RowSize(row), grid.RowDate(row), 0, false, {}});
    plan.Groups.resize(std::max<size_t>(plan.Groups.size(), 1));
    std::vector<std::string> removed;
    const TDeleteResult r = ExecuteDelete(plan, [&removed](const std::string& path, std::string*) {
        removed.push_back(path);
        return true;
    });
    for (const std::string& path : removed)
        EXPECT_EQ(path.rfind(tree.Path("data/Photos"), 0), std::string::npos) << path;
    int refused = 0;
    for (const TNotRemoved& n : r.NotRemoved)
        refused += n.Reason == kInProtectedFolder;
    EXPECT_EQ(refused, 2);
    EXPECT_EQ(ReadWholeFile(tree.Path("data/Photos/a.jpg")), "first");
    EXPECT_EQ(ReadWholeFile(tree.Path("data/Photos/2020/b.jpg")), "second");
}

// The check before removal judges each file by the folders it really lies in,
// whichever way its path or the protected folder's text is spelled.
TEST(MarkRules, RemovalRefusesEveryPathIntoAProtectedFolder)
{
    TTestTree tree;
    tree.File("x/y/keep/f", "1");
    tree.File("x/other/f", "1");
    tree.Folder("a");
    tree.Folder("home");
    ASSERT_EQ(::symlink(tree.Path("x/y").c_str(), tree.Path("a/b").c_str()), 0);             // a/b -> x/y
    ASSERT_EQ(::symlink(tree.Path("x/y/keep").c_str(), tree.Path("home/keep").c_str()), 0);  // home/keep -> x/y/keep
    ASSERT_EQ(::symlink("../x/y/keep", tree.Path("home/rel").c_str()), 0);                   // relative link
    const struct {
        std::string protectedFolder;
        std::string file;
        bool refused;
    } cases[] = {
        {tree.Path("x/y/keep"), tree.Path("a/b/keep/f"), true},   // file named through a link above it
        {tree.Path("x"), tree.Path("a/b/keep/f"), true},          // the link's target lies in the protected folder
        {tree.Path("home/keep"), tree.Path("x/y/keep/f"), true},  // protected through a link
        {tree.Path("home/rel/"), tree.Path("x/y/keep/f"), true},  // a relative link, a trailing "/"
        {tree.Path("a/b"), tree.Path("x/y/keep/f"), true},        // protected through a link, file deeper
        {tree.Path("a"), tree.Path("x/y/keep/f"), false},         // only the link lies in "a"
        {tree.Path("home"), tree.Path("x/y/keep/f"), false},     {tree.Path("x/y/keep"), tree.Path("x/other/f"), false},
        {tree.Path("x/y/ke"), tree.Path("x/y/keep/f"), false},  // "/ke" does not hold "/keep"
        {tree.Path("gone"), tree.Path("x/other/f"), false},     // a folder that is not there
    };
    for (const auto& c : cases) {
        TDeletePlan plan;
        plan.Protected = {c.protectedFolder};
        struct stat st;
        ASSERT_EQ(::stat(c.file.c_str(), &st), 0) << c.file;
        plan.Items.push_back({1, c.file, uint64_t(st.st_size), PackDosDateTime(st.st_mtime), 0, false, {}});
        plan.Groups.resize(1);
        bool called = false;
        const TDeleteResult r = ExecuteDelete(plan, [&called](const std::string&, std::string*) {
            called = true;
            return true;
        });
        EXPECT_EQ(called, !c.refused) << c.protectedFolder << " / " << c.file;
        EXPECT_EQ(r.NotRemoved.size() == 1 && r.NotRemoved[0].Reason == kInProtectedFolder, c.refused)
            << c.protectedFolder << " / " << c.file;

        // The grid judges a row's folder the same way.
        TDupesGridModel grid;
        grid.SetProtectedFolders({c.protectedFolder});
        AddScannedRow(grid, c.file, 1);
        EXPECT_EQ(grid.IsProtected(1), c.refused) << c.protectedFolder << " / " << c.file;
    }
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

// Hundreds of thousands of rows take one view update, and sorting keeps
// every group whole with its marks. How long it takes is measured in bench/.
TEST(MarkRules, ManyRowsMarkAndSortInOneUpdate)
{
    TDupesGridModel grid;
    const int rows = 670000;
    for (int i = 0; i < rows; ++i)
        grid.AddDuplicateRow(FoundRow("file" + std::to_string(i % 997), "/d" + std::to_string(i % 13), 0x1000,
                                      (i % 3) ? D1 : D3, i / 2 + 1));
    grid.RemoveTrailingEmptyRow();
    int repaints = 0, checkSignals = 0;
    QObject::connect(&grid, &QAbstractItemModel::dataChanged, [&] { ++repaints; });
    QObject::connect(&grid, &TDupesGridModel::ChecksChanged, [&] { ++checkSignals; });
    const TMarkResult r = MarkAllButOne(grid, TKeepRule::Newest);
    EXPECT_EQ(r.Groups, rows / 2);
    EXPECT_EQ(r.Files, rows / 2);
    EXPECT_EQ(repaints, 1);
    EXPECT_EQ(checkSignals, 1);
    grid.SortGroups(TGroupOrder::Name);
    EXPECT_EQ(grid.CheckedCount(), rows / 2);
    // Each group is still its two rows, one of them checked, in the order of
    // their first names.
    const std::vector<TDupesGridModel::TGroupSpan> groups = grid.Groups();
    ASSERT_EQ(groups.size(), size_t(rows / 2));
    QCollator collator;  // as the grid orders names: any case, numbers by value
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    QString previous;
    for (const auto& g : groups) {
        ASSERT_EQ(g.Last - g.First, 1);
        ASSERT_EQ(grid.IsChecked(g.First) + grid.IsChecked(g.Last), 1);
        const QString name = QString::fromStdString(grid.RowName(g.First));
        ASSERT_LE(collator.compare(previous, name), 0) << previous.toStdString() << " " << name.toStdString();
        previous = name;
    }
}
