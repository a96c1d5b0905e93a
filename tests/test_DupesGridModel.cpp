#include "app/DupesGridModel.h"
#include "app/Pictures.h"
#include "platform/Exceptions.h"
#include "tests/FoundRows.h"

#include <QImage>
#include <QLocale>
#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

// Groups given as sizes: {3, 2} makes a group of three numbered 1 and a group of two numbered 2.
void Fill(TDupesGridModel& grid, std::vector<int> groups)
{
    grid.Clear();
    int n = 0;
    for (size_t g = 0; g < groups.size(); ++g)
        for (int i = 0; i < groups[g]; ++i, ++n)
            grid.AddDuplicateRow(
                FoundRow("f" + std::to_string(n), "/d", 0x0000000000000001, 0x2A4320A3, int32_t(g + 1)));
    grid.RemoveTrailingEmptyRow();
}

std::string Marks(const TDupesGridModel& grid)
{
    std::string s;
    for (int r = 1; r < grid.RowCount(); ++r)
        s += grid.Cell(0, r).toStdString();
    return s;
}

}  // namespace

TEST(DupesGridModel, RowsTextsAndTheEmptyRow)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    TDupesGridModel grid;
    EXPECT_EQ(grid.RowCount(), 2);  // header and one empty row
    grid.AddDuplicateRow(FoundRow("a.txt", "/", 0x00000000001E8480, 0x2A438100, 1));
    grid.AddDuplicateRow(FoundRow("a.txt", "/x", 0x000000012A05F200, 0x2A4320A3, 1));
    EXPECT_EQ(grid.RowCount(), 4);
    EXPECT_FALSE(grid.IsDataRow(3));
    EXPECT_EQ(grid.Cell(0, 1), "_");
    EXPECT_EQ(grid.Cell(1, 1), "a.txt");
    EXPECT_EQ(grid.Cell(2, 1), "/");
    EXPECT_EQ(grid.Cell(3, 1), "2,000,000");
    EXPECT_EQ(grid.Cell(3, 2), "5,000,000,000");  // the full 64-bit size, never negative
    EXPECT_EQ(grid.Cell(4, 1), "2/3/01 4:08 PM");
    EXPECT_EQ(grid.Cell(4, 2), "2/3/01 4:05 AM");
    EXPECT_EQ(grid.RowPath(1), "/a.txt");
    EXPECT_EQ(grid.RowPath(2), "/x/a.txt");
    grid.RemoveTrailingEmptyRow();
    EXPECT_EQ(grid.RowCount(), 3);
    EXPECT_EQ(grid.rowCount(), 2);
    EXPECT_EQ(TDupesGridModel::FormatSize(0), "0");
    EXPECT_EQ(TDupesGridModel::FormatSize(1000), "1,000");
    EXPECT_EQ(TDupesGridModel::FormatDosDate(0x00210000), "1/1/80 12:00 AM");
    QLocale::setDefault(QLocale::c());
}

TEST(DupesGridModel, DatesFollowTheLocalesShortDateAndTime)
{
    // 2A4320A3 is 3 February 2001 at 4:05 in the morning; 2A43813C is 16:09.
    struct Case {
        QLocale locale;
        const char* morning;
        const char* afternoon;
    } cases[] = {
        {QLocale::c(), "2/3/01 4:05 AM", "2/3/01 4:09 PM"},
        {QLocale(QLocale::English, QLocale::UnitedStates), "2/3/01 4:05 AM", "2/3/01 4:09 PM"},
        {QLocale(QLocale::German, QLocale::Germany), "03.02.01 04:05", "03.02.01 16:09"},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), "03/02/2001 04:05", "03/02/2001 16:09"},
    };
    for (const Case& c : cases) {
        QLocale::setDefault(c.locale);
        TDupesGridModel grid;
        grid.AddDuplicateRow(FoundRow("a.txt", "/", 0x0000000000000001, 0x2A4320A3, 1));
        grid.AddDuplicateRow(FoundRow("a.txt", "/x", 0x0000000000000001, 0x2A43813C, 1));
        EXPECT_EQ(grid.Cell(TDupesGridModel::colDate, 1).toStdString(), c.morning) << c.locale.name().toStdString();
        EXPECT_EQ(grid.Cell(TDupesGridModel::colDate, 2).toStdString(), c.afternoon) << c.locale.name().toStdString();
    }
    QLocale::setDefault(QLocale::c());
}

TEST(DupesGridModel, InvalidDateFailsTheRow)
{
    TDupesGridModel grid;
    try {
        grid.AddDuplicateRow(FoundRow("a", "/", 0x0000000000000001, 0x00000000, 1));  // month 0
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Invalid argument to date encode");
    }
    EXPECT_THROW(grid.AddDuplicateRow(FoundRow("a", "/", 0x0000000000000001, 0x0021F000, 1)), Exception);  // hour 30
    EXPECT_EQ(grid.RowCount(), 2);
}

TEST(DupesGridModel, ShadingFollowsGroupParity)
{
    TDupesGridModel grid;
    grid.SetGridColors(Qt::yellow, Qt::cyan);
    Fill(grid, {3, 2});
    for (int r = 1; r <= 5; ++r) {
        QColor c = grid.data(grid.index(r - 1, 1), Qt::BackgroundRole).value<QColor>();
        EXPECT_EQ(c, r <= 3 ? QColor(Qt::cyan) : QColor(Qt::yellow)) << r;
    }
}

TEST(DupesGridModel, GroupCommandsWalkTheGroup)
{
    TDupesGridModel grid;
    Fill(grid, {3, 4, 2});
    grid.CheckGroupExceptOne(2);  // middle of the first group
    EXPECT_EQ(Marks(grid),
              "X_X"
              "____"
              "__");
    grid.CheckGroupExceptOne(1);  // first row: the walk up stops at the header
    EXPECT_EQ(Marks(grid),
              "_XX"
              "____"
              "__");
    grid.CheckGroupExceptOne(7);  // last row of the second group
    EXPECT_EQ(Marks(grid),
              "_XX"
              "XXX_"
              "__");
    grid.UncheckGroup(5);
    EXPECT_EQ(Marks(grid),
              "_XX"
              "____"
              "__");
    EXPECT_EQ(grid.GroupSize(5), 4);
    EXPECT_EQ(grid.GroupSize(9), 2);
    grid.ToggleCheck(9);
    grid.ToggleCheck(9);
    grid.ToggleCheck(8);
    EXPECT_EQ(Marks(grid),
              "_XX"
              "____"
              "X_");
}

TEST(DupesGridModel, VersionColumnComesAndGoesEmpty)
{
    TDupesGridModel grid;
    Fill(grid, {2});
    EXPECT_EQ(grid.columnCount(), 6);
    grid.SetShowVersion(true);
    EXPECT_EQ(grid.columnCount(), 7);
    EXPECT_EQ(grid.headerData(6, Qt::Horizontal, Qt::DisplayRole).toString(), "Version");
    grid.SetVersion(1, "1.0.0.0");
    EXPECT_EQ(grid.Cell(6, 1), "1.0.0.0");
    grid.SetShowVersion(false);
    grid.SetShowVersion(true);
    EXPECT_EQ(grid.Cell(6, 1), "");
}

TEST(DupesGridModel, ManyRowsArriveInBatches)
{
    TDupesGridModel grid;
    int inserts = 0;
    QObject::connect(&grid, &QAbstractItemModel::rowsInserted, [&] { ++inserts; });
    for (int i = 0; i < 200000; ++i)
        grid.AddDuplicateRow(FoundRow("f", "/d" + std::to_string(i / 2), 0x0000000000000001, 0x2A4320A3, i / 2 + 1));
    EXPECT_EQ(grid.rowCount(), 1);  // the views hear of them at the next flush
    grid.FlushPendingRows();
    EXPECT_EQ(inserts, 1);
    EXPECT_EQ(grid.rowCount(), 200001);
}

namespace {

struct TFile {
    const char* name;
    const char* folder;
    uint64_t size;
    int group;
};

void FillFiles(TDupesGridModel& grid, const std::vector<TFile>& files)
{
    grid.Clear();
    for (const TFile& f : files) {
        grid.AddDuplicateRow(FoundRow(f.name, f.folder, f.size, 0x2A4320A3, f.group));
    }
    grid.RemoveTrailingEmptyRow();
}

// Each row as "name:group", in grid order.
std::string Rows(const TDupesGridModel& grid)
{
    std::string s;
    for (int r = 1; r < grid.RowCount(); ++r)
        s += (s.empty() ? "" : " ") + grid.RowName(r) + ":" + std::to_string(grid.GroupOf(r));
    return s;
}

}  // namespace

TEST(DupesGridModel, ProtectedRowsAreNeverCheckedAndShowALock)
{
    TDupesGridModel grid;
    grid.SetProtectedFolders({"/keep/"});
    FillFiles(grid, {{"a", "/keep", 1, 1}, {"b", "/keep/sub", 1, 1}, {"c", "/keeper", 1, 1}, {"d", "/other", 1, 1}});
    EXPECT_EQ((std::vector<bool>{grid.IsProtected(1), grid.IsProtected(2), grid.IsProtected(3), grid.IsProtected(4)}),
              (std::vector<bool>{true, true, false, false}));
    // Every way of checking passes them by.
    grid.SetChecked(1, true);
    grid.ToggleCheck(2);
    EXPECT_EQ(Marks(grid), "____");
    grid.CheckGroupExceptOne(4);
    EXPECT_EQ(Marks(grid), "__X_");
    grid.SetCheckStates({true, true, true, true});
    EXPECT_EQ(Marks(grid), "__XX");
    const QImage lock = LockPicture().toImage();
    EXPECT_EQ(grid.data(grid.index(0, 0), Qt::DecorationRole).value<QPixmap>().toImage(), lock);
    EXPECT_NE(grid.data(grid.index(2, 0), Qt::DecorationRole).value<QPixmap>().toImage(), lock);

    // A folder protected later takes the marks of its rows away; the root protects everything.
    grid.SetProtectedFolders({"/other"});
    EXPECT_EQ(Marks(grid), "__X_");
    EXPECT_FALSE(grid.IsProtected(1));
    EXPECT_EQ(grid.CheckedBytes(), 1u);
    grid.SetProtectedFolders({"/"});
    EXPECT_EQ(Marks(grid), "____");
    EXPECT_EQ(grid.CheckedCount(), 0);
}

TEST(DupesGridModel, ByteFiguresFollowChecksDeletionAndClearing)
{
    TDupesGridModel grid;
    int changes = 0, repaints = 0;
    QObject::connect(&grid, &TDupesGridModel::ChecksChanged, [&] { ++changes; });
    QObject::connect(&grid, &QAbstractItemModel::dataChanged, [&] { ++repaints; });
    // Sizes as a name-only comparison may group them: a group wastes all but its largest file.
    FillFiles(grid,
              {{"a", "/d", 100, 1}, {"a", "/e", 100, 1}, {"a", "/f", 100, 1}, {"b", "/d", 7, 2}, {"b", "/e", 9, 2}});
    EXPECT_EQ(grid.WastedBytes(), 207u);
    EXPECT_EQ(grid.CheckedBytes(), 0u);
    changes = repaints = 0;
    grid.SetCheckStates({true, false, true, true, false});
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(repaints, 1);
    EXPECT_EQ(grid.CheckedBytes(), 207u);
    EXPECT_EQ(grid.CheckedCount(), 3);
    grid.ToggleCheck(1);
    EXPECT_EQ(grid.CheckedBytes(), 107u);
    grid.SetChecked(5, true);
    EXPECT_EQ(grid.CheckedBytes(), 116u);
    // Deleting both files of group 2 and one of group 1 leaves one group of two.
    grid.ForgetFile(3);
    grid.ForgetFile(4);
    grid.ForgetFile(5);
    grid.CompactAfterDeletion();
    EXPECT_EQ(grid.WastedBytes(), 100u);
    EXPECT_EQ(grid.CheckedBytes(), 0u);
    grid.Clear();
    EXPECT_EQ(grid.WastedBytes(), 0u);
}

TEST(DupesGridModel, SortingMovesWholeGroupsAndRenumbersThem)
{
    TDupesGridModel grid;
    const std::vector<TFile> files = {
        {"beta", "/z", 10, 1},  {"beta", "/y", 10, 1},                          // wastes 10
        {"Alpha", "/m", 4, 2},  {"Alpha", "/n", 4, 2},  {"Alpha", "/o", 4, 2},  // wastes 8
        {"gamma", "/a", 50, 3}, {"gamma", "/b", 50, 3},                         // wastes 50
        {"delta", "/m", 10, 4}, {"delta", "/k", 10, 4},                         // ties with beta
    };
    struct Case {
        TGroupOrder order;
        const char* rows;
    } cases[] = {
        {TGroupOrder::WastedSpace, "gamma:1 gamma:1 beta:2 beta:2 delta:3 delta:3 Alpha:4 Alpha:4 Alpha:4"},
        {TGroupOrder::Size, "gamma:1 gamma:1 beta:2 beta:2 delta:3 delta:3 Alpha:4 Alpha:4 Alpha:4"},
        {TGroupOrder::Name, "Alpha:1 Alpha:1 Alpha:1 beta:2 beta:2 delta:3 delta:3 gamma:4 gamma:4"},
        // Alpha and delta both start in /m: they stay in found order.
        {TGroupOrder::Folder, "gamma:1 gamma:1 Alpha:2 Alpha:2 Alpha:2 delta:3 delta:3 beta:4 beta:4"},
        {TGroupOrder::Found, "beta:1 beta:1 Alpha:2 Alpha:2 Alpha:2 gamma:3 gamma:3 delta:4 delta:4"},
    };
    FillFiles(grid, files);
    grid.SetChecked(2, true);  // beta in /y
    for (const Case& c : cases) {
        grid.SortGroups(c.order);
        EXPECT_EQ(Rows(grid), c.rows) << int(c.order);
        EXPECT_EQ(grid.GroupOrder(), c.order);
        // Members keep their order and their marks; the shading alternates group by group.
        for (int r = 1; r < grid.RowCount(); ++r) {
            EXPECT_EQ(grid.IsChecked(r), grid.RowFolder(r) == "/y");
            EXPECT_EQ(grid.data(grid.index(r - 1, 1), Qt::BackgroundRole).value<QColor>(),
                      grid.GroupOf(r) % 2 == 1 ? QColor(Qt::cyan) : QColor(Qt::yellow));
        }
        EXPECT_EQ(grid.CheckedCount(), 1);
    }
    // A scan afterwards starts in found order.
    grid.SortGroups(TGroupOrder::Name);
    FillFiles(grid, files);
    EXPECT_EQ(grid.GroupOrder(), TGroupOrder::Found);
}

TEST(DupesGridModel, LineFeedsInNamesShowAsEscapes)
{
    TDupesGridModel grid;
    grid.AddDuplicateRow(FoundRow("two\nlines", "/a\nb", 0x0000000000000001, 0x2A4320A3, 1));
    EXPECT_EQ(grid.data(grid.index(0, TDupesGridModel::colName), Qt::DisplayRole).toString(), "two\\nlines");
    EXPECT_EQ(grid.data(grid.index(0, TDupesGridModel::colFolder), Qt::DisplayRole).toString(), "/a\\nb");
    EXPECT_EQ(grid.RowPath(1), "/a\nb/two\nlines");  // the file itself keeps its name
}

// Names share large blocks of memory and folders are shared between rows, so
// every row must still give back exactly its own bytes: empty names, names
// longer than a block, names that cross from one block to the next, and
// folders seen again after others, also after the grid was emptied.
TEST(DupesGridModel, RowsKeepTheirOwnNamesAndFoldersInTheSharedStore)
{
    TDupesGridModel grid;
    const std::string huge(size_t(300) * 1024, 'h');
    const std::string mid(size_t(200) * 1024, 'm');
    struct TCase {
        std::string Name, Folder;
    };
    std::vector<TCase> cases = {{"", "/e"},        {huge, "/a"},        {"x", "/"},    {mid, "/a"},
                                {mid + "2", "/b"}, {"n\xff\x01", "/a"}, {"tail", "/b"}};
    for (int i = 0; i < 40000; ++i)  // enough small names to fill several blocks
        cases.push_back({"f" + std::to_string(i), "/d" + std::to_string(i % 7)});
    for (int round = 0; round < 2; ++round) {
        grid.Clear();
        for (const TCase& c : cases)
            grid.AddDuplicateRow(FoundRow(c.Name, c.Folder, 0x1, 0x2A4320A3, 1));
        grid.RemoveTrailingEmptyRow();
        ASSERT_EQ(grid.RowCount(), int(cases.size()) + 1);
        for (size_t i = 0; i < cases.size(); ++i) {
            const int row = int(i) + 1;
            ASSERT_EQ(grid.RowName(row), cases[i].Name) << "row " << row;
            ASSERT_EQ(grid.RowFolder(row), cases[i].Folder) << "row " << row;
        }
        EXPECT_EQ(grid.RowPath(3), "/x");
        EXPECT_EQ(grid.RowPath(6), "/a/n\xff\x01");
    }
}

// Version texts are kept apart from the rows, so they must follow their rows
// when groups are sorted and when deleted files are compacted away, and an
// empty grid must not hand an old version to a new row.
TEST(DupesGridModel, VersionsFollowTheirRowsThroughSortingAndDeletion)
{
    TDupesGridModel grid;
    grid.SetShowVersion(true);
    grid.AddDuplicateRow(FoundRow("b1", "/d", 0x1, 0x2A4320A3, 1));
    grid.AddDuplicateRow(FoundRow("b2", "/d", 0x1, 0x2A4320A3, 1));
    grid.AddDuplicateRow(FoundRow("a1", "/d", 0x1, 0x2A4320A3, 2));
    grid.AddDuplicateRow(FoundRow("a2", "/d", 0x1, 0x2A4320A3, 2));
    grid.AddDuplicateRow(FoundRow("a3", "/d", 0x1, 0x2A4320A3, 2));
    grid.RemoveTrailingEmptyRow();
    auto versionOf = [&grid](const std::string& name) {
        for (int r = 1; r < grid.RowCount(); ++r)
            if (grid.IsDataRow(r) && grid.RowName(r) == name)
                return grid.Cell(TDupesGridModel::colVersion, r).toStdString();
        return std::string("(gone)");
    };
    for (int r = 1; r < grid.RowCount(); ++r)
        grid.SetVersion(r, QStringLiteral("v") + QString::fromStdString(grid.RowName(r)));
    grid.SetVersion(2, QString());  // b2 loses its version

    grid.SortGroups(TGroupOrder::Name);
    EXPECT_EQ(grid.RowName(1), "a1");
    for (const char* name : {"a1", "a2", "a3", "b1"})
        EXPECT_EQ(versionOf(name), std::string("v") + name);
    EXPECT_EQ(versionOf("b2"), "");

    grid.ForgetFile(2);  // a2
    grid.ForgetFile(4);  // b1: its group keeps one file and goes
    grid.CompactAfterDeletion();
    ASSERT_EQ(grid.RowCount(), 3);
    EXPECT_EQ(versionOf("a1"), "va1");
    EXPECT_EQ(versionOf("a3"), "va3");

    grid.Clear();
    grid.AddDuplicateRow(FoundRow("c", "/d", 0x1, 0x2A4320A3, 1));
    EXPECT_EQ(grid.RowVersion(1), QString());
}

// A group's figures stand on its first row only, and follow the group as its
// rows arrive in batches during a scan and as a delete takes some away.
TEST(DupesGridModel, GroupFiguresStandOnTheFirstRowAndFollowTheGroup)
{
    TDupesGridModel grid;
    const int g = TDupesGridModel::colGroup;
    auto figures = [](int number, int files, qint64 wasted) {
        return QStringLiteral("%1: %2 files, %3 wasted")
            .arg(number)
            .arg(files)
            .arg(QLocale().formattedDataSize(wasted));
    };
    std::vector<int> told;  // model rows whose group cell was said to change
    QObject::connect(&grid, &QAbstractItemModel::dataChanged, [&](const QModelIndex& from, const QModelIndex& to) {
        for (int row = from.row(); row <= to.row(); ++row)
            if (from.column() <= g && g <= to.column())
                told.push_back(row);
    });
    grid.AddDuplicateRow(FoundRow("a", "/x", 0x0000000000000100, 0x2A4320A3, 1));
    grid.AddDuplicateRow(FoundRow("a", "/y", 0x0000000000000100, 0x2A4320A3, 1));
    grid.FlushPendingRows();
    EXPECT_EQ(grid.Cell(g, 1), figures(1, 2, 256));
    EXPECT_EQ(grid.Cell(g, 2), "");
    // The group grows in the next batch: its first row is repainted.
    told.clear();
    grid.AddDuplicateRow(FoundRow("a", "/z", 0x0000000000000100, 0x2A4320A3, 1));
    grid.AddDuplicateRow(FoundRow("b", "/x", 0x0000000000000001, 0x2A4320A3, 2));
    grid.AddDuplicateRow(FoundRow("b", "/y", 0x0000000000000001, 0x2A4320A3, 2));
    grid.FlushPendingRows();
    EXPECT_NE(std::find(told.begin(), told.end(), 0), told.end());
    EXPECT_EQ(grid.Cell(g, 1), figures(1, 3, 512));
    EXPECT_EQ(grid.Cell(g, 4), figures(2, 2, 1));
    grid.RemoveTrailingEmptyRow();
    EXPECT_EQ(grid.data(grid.index(0, g), Qt::DisplayRole).toString(), figures(1, 3, 512));
    // A delete of the first row hands the figures to the next one.
    grid.ForgetFile(1);
    grid.CompactAfterDeletion();
    EXPECT_EQ(grid.Cell(g, 1), figures(1, 2, 256));
    EXPECT_EQ(grid.Cell(g, 3), figures(2, 2, 1));
}
