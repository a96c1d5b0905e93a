/*
 * Runs checked-file removal against real files in a temporary tree and compares the disk, the
 * result and the grid afterwards. The fixture writes groups of files, adds a grid row for each,
 * and renders the grid as one string. A typical test fills the grid, checks rows by number, may
 * change files behind the grid's back, and then deletes through the grid, through a separate plan,
 * or on a worker thread with a progress dialog. The order matters: rows record the files as they
 * were at fill time, so a change meant to be noticed has to come between filling and deleting.
 */
#include "app/DeletePlanFromGrid.h"
#include "app/DeleteRun.h"
#include "app/DupesGridModel.h"
#include "removal/FileRemoval.h"
#include "engine/FileRecord.h"
#include "platform/PathUtil.h"
#include "platform/Volumes.h"
#include "tests/ScannedRow.h"
#include "tests/TestTree.h"
#include "tests/WaitHelpers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QWidget>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Asks about the name itself and does not follow links, so a symbolic link counts as present even
// when its target is gone.
bool Exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// A mount table that makes the test tree a volume of its own, so the
// Dupe$$$$ folder lands inside it.
class TTreeIsVolume {
public:
    // The second entry mounts the tree root on a device number of its own (8:2 against 8:1 for /),
    // which makes the tree root the longest matching mount point for files below it. The table is
    // itself a file in the tree, so the tree has to outlive this object.
    explicit TTreeIsVolume(TTestTree& tree)
    {
        std::string table =
            "21 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
            "22 21 8:2 / " +
            tree.Root() + " rw,relatime - ext4 /dev/sda2 rw\n";
        SetMountInfoPathForTesting(tree.File("mountinfo", table));
    }
    // The path is a process-wide setting, so it must go back to the real table or later tests
    // would look for one in a deleted tree. As a local of the test body, this object is destroyed
    // before the fixture's tree.
    ~TTreeIsVolume() { SetMountInfoPathForTesting("/proc/self/mountinfo"); }
};

// Owns a fresh tree and grid for each test. Grid row 0 is the header, so the first file is row 1,
// and rows follow the order of the names given to Fill: with two groups of two, rows 1 and 2 are
// group 1 and rows 3 and 4 are group 2.
class DeleteChecked : public ::testing::Test {
protected:
    // Each group a list of files relative to the tree; the files are created
    // with their group's content.
    void Fill(const std::vector<std::vector<std::string>>& groups)
    {
        // Starting from an empty grid lets one test fill again for each case, with row numbers
        // beginning at 1 each time.
        grid.Clear();
        for (size_t g = 0; g < groups.size(); ++g)
            for (const std::string& rel : groups[g]) {
                // A file already on disk is taken as it is, with its bytes, times and links. Only
                // missing names are written, so tests can prepare special files first, and a
                // refill restores what the last case deleted. The content is "group 1" for the
                // first group, 7 bytes, the same length for groups 1 to 9.
                std::string path = Exists(tree.Path(rel)) ? tree.Path(rel)
                                                          : tree.File(rel, "group " + std::to_string(g + 1));
                AddScannedRow(grid, path, int32_t(g + 1));
            }
        // Drops the blank row after the last file, which would otherwise show up as "(empty)" in
        // the row string and in the row counts.
        grid.RemoveTrailingEmptyRow();
    }
    // The rows as "rel:group:mark" for rows 1..
    std::string Rows() const
    {
        // Column 0 holds the mark, "X" when checked and "_" when not, so a checked file d2/a.txt
        // in group 1 reads "d2/a.txt:1X". Cutting the root length plus one also removes the slash
        // after the root.
        std::string s;
        for (int r = 1; r < grid.RowCount(); ++r) {
            if (!s.empty())
                s += " ";
            if (!grid.IsDataRow(r)) {
                s += "(empty)";
                continue;
            }
            s += grid.RowPath(r).substr(tree.Root().size() + 1) + ":" + std::to_string(grid.GroupOf(r)) +
                 grid.Cell(0, r).toStdString();
        }
        return s;
    }

    TTestTree tree;
    TDupesGridModel grid;
};

}  // namespace

TEST_F(DeleteChecked, EachModeTakesTheFileToItsPlace)
{
    // Home and data folder both point into the tree, so the trash is created there and not in the
    // home of whoever runs the tests.
    TScopedEnv home("HOME", tree.Folder("home"));
    TScopedEnv data("XDG_DATA_HOME", tree.Folder("home/.local/share"));
    TTreeIsVolume volume(tree);
    const struct {
        TDeleteMode Mode;
        const char* Text;
        const char* Place;  // where the file is afterwards, "" when gone
    } cases[] = {
        {dmPermanent, "1 of 1 deleted", ""},
        {dmTrash, "1 of 1 moved to Trash", "home/.local/share/Trash/files/a.txt"},
        {dmDupeFolder, "1 of 1 moved to /Dupe$$$$", "Dupe$$$$/d2/a.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        // Row 2 is d2/a.txt. Once it goes, d1/a.txt is alone and its row leaves too, so the second
        // group moves up and becomes group 1. The next case finds d1/a.txt still on disk and gets
        // a new d2/a.txt.
        Fill({{"d1/a.txt", "d2/a.txt"}, {"e1/b.txt", "e2/b.txt"}});
        grid.SetChecked(2, true);
        TDeleteResult result = DeleteCheckedFiles(grid, c.Mode);
        EXPECT_EQ(DeleteResultText(result, c.Mode).toStdString(), c.Text);
        EXPECT_FALSE(Exists(tree.Path("d2/a.txt")));
        EXPECT_TRUE(Exists(tree.Path("d1/a.txt")));
        if (*c.Place) {
            EXPECT_EQ(ReadWholeFile(tree.Path(c.Place)), "group 1");
        }
        // The survivor of the group is no longer a duplicate.
        EXPECT_EQ(Rows(), "e1/b.txt:1_ e2/b.txt:1_");
        ::unlink(tree.Path("d2/a.txt").c_str());
    }
    EXPECT_TRUE(Exists(tree.Path("home/.local/share/Trash/info/a.txt.trashinfo")));
    // Folders made for the move are the user's alone.
    struct stat st;
    ASSERT_EQ(::stat(tree.Path("Dupe$$$$/d2").c_str(), &st), 0);
    // The mask keeps the set-id and sticky bits in the comparison as well, so the mode has to be
    // exactly 0700.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(DeleteChecked, GroupsLeftWithOneFileGoAndTheRestAreRenumbered)
{
    grid.SetGridColors(Qt::yellow, Qt::cyan);
    // Rows are a1 and a2 at 1 and 2, b1 to b3 at 3 to 5, c1 to c3 at 6 to 8, d1 and d2 at 9 and
    // 10. Checking 2, 5, 7 and 8 removes a2, b3, c2 and c3, which leaves a1 and c1 alone. Their
    // rows go although their files stay, and groups 2 and 4 become 1 and 2.
    Fill({{"a1", "a2"}, {"b1", "b2", "b3"}, {"c1", "c2", "c3"}, {"d1", "d2"}});
    for (int row : {2, 5, 7, 8})
        grid.SetChecked(row, true);
    TDeleteResult result = DeleteCheckedFiles(grid, dmPermanent);
    EXPECT_EQ(result.Checked, 4);
    EXPECT_EQ(result.Removed, 4);
    EXPECT_EQ(Rows(), "b1:1_ b2:1_ d1:2_ d2:2_");
    // The Qt row count leaves out the header that RowCount includes, and the model indexes below
    // start at 0 for the first file.
    EXPECT_EQ(grid.rowCount(), 4);
    // Colours follow the new group numbers. The old numbers 2 and 4 are both even and would give
    // the two remaining groups the same colour.
    const QColor expected[] = {Qt::cyan, Qt::cyan, Qt::yellow, Qt::yellow};
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(grid.data(grid.index(r, 1), Qt::BackgroundRole).value<QColor>(), expected[r]) << r;
    for (const char* gone : {"a2", "b3", "c2", "c3"})
        EXPECT_FALSE(Exists(tree.Path(gone))) << gone;
    for (const char* kept : {"a1", "b1", "b2", "c1", "d1", "d2"})
        EXPECT_TRUE(Exists(tree.Path(kept))) << kept;

    // Every group gone: the header and one empty row.
    grid.SetChecked(1, true);
    // Rows 1 and 4 are now b1 and d2, one from each remaining group, so both groups drop to a
    // single file.
    grid.SetChecked(4, true);
    EXPECT_EQ(DeleteResultText(DeleteCheckedFiles(grid, dmPermanent), dmPermanent), "2 of 2 deleted");
    EXPECT_EQ(grid.RowCount(), 2);
    EXPECT_EQ(Rows(), "(empty)");
}

TEST_F(DeleteChecked, FilesThatCannotBeRemovedKeepTheirRowsAndMarks)
{
    // Rows 1, 2 and 5 are a1, a2 and b2. With a1 and b2 unlinked behind the grid's back, only a2
    // can be deleted. A checked file that is already missing counts as a failure, not as a
    // deletion, and its row still counts towards its group, so both groups stay.
    Fill({{"a1", "a2", "a3"}, {"b1", "b2"}});
    grid.SetChecked(1, true);
    grid.SetChecked(2, true);
    grid.SetChecked(5, true);
    ::unlink(tree.Path("a1").c_str());  // already gone
    ::unlink(tree.Path("b2").c_str());
    TDeleteResult result = DeleteCheckedFiles(grid, dmPermanent);
    EXPECT_EQ(DeleteResultText(result, dmPermanent), "1 of 3 deleted");
    EXPECT_EQ(Rows(), "a1:1X a3:1_ b1:2_ b2:2X");

    // Every checked file failing moves no row.
    int resets = 0;
    QObject::connect(&grid, &QAbstractItemModel::modelReset, [&] { ++resets; });
    // The remover passed in stands in for the trash and refuses each file, so the outcome does not
    // depend on a real trash folder.
    result = DeleteCheckedFiles(grid, dmTrash, [](const std::string&, std::string*) { return false; });
    EXPECT_EQ(DeleteResultText(result, dmTrash), "0 of 2 moved to Trash");
    EXPECT_EQ(Rows(), "a1:1X a3:1_ b1:2_ b2:2X");

    // No row checked: nothing is tried and the grid is not touched.
    grid.SetChecked(1, false);
    grid.SetChecked(4, false);
    // The counter starts again here, so only resets caused by the next delete are counted.
    resets = 0;
    int calls = 0;
    // The comma expression counts the call and reports success, so a call made by mistake would
    // show in the counter.
    result = DeleteCheckedFiles(grid, dmPermanent, [&](const std::string&, std::string*) { return ++calls, true; });
    EXPECT_EQ(result.Checked, 0);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(Rows(), "a1:1_ a3:1_ b1:2_ b2:2_");
}

// Two names of one inode are a single copy of the data. Deleting one while only the other stays
// unchecked would leave no independent copy, so it is refused, unless the user checked the whole
// group.
TEST_F(DeleteChecked, AFileIsKeptWhenNoOtherCopyStaysUnchecked)
{
    const struct {
        const char* Name;
        std::vector<const char*> Links;  // second names of the first file
        std::vector<const char*> Copies;
        std::vector<int> Checked;
        const char* Text;
        const char* Rows;
    } cases[] = {
        {"the unchecked file is a hard link of it", {"link"}, {}, {1}, "0 of 1 deleted", "a:1X link:1_"},
        {"another copy stays", {"link"}, {"copy"}, {1}, "1 of 1 deleted", "link:1_ copy:1_"},
        {"the whole group checked", {"link"}, {}, {1, 2}, "2 of 2 deleted", "(empty)"},
        {"the unchecked copy is gone", {}, {"copy"}, {1}, "0 of 1 deleted", "a:1X copy:1_"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TTestTree other;
        tree.File("a", "data");
        std::vector<std::string> group{"a"};
        for (const char* link : c.Links) {
            // The link is made before the fill, which then finds the name on disk and leaves it as
            // a second name of the first file.
            ASSERT_EQ(::link(tree.Path("a").c_str(), tree.Path(link).c_str()), 0);
            group.push_back(link);
        }
        for (const char* copy : c.Copies)
            group.push_back(tree.File(copy, "data").substr(tree.Root().size() + 1));
        Fill({group});
        for (int row : c.Checked)
            grid.SetChecked(row, true);
        // The copy has to disappear after the fill, which would write a missing file again. The
        // step is chosen by the case's name, so the two strings must stay the same.
        if (std::string(c.Name) == "the unchecked copy is gone")
            ::unlink(tree.Path("copy").c_str());
        EXPECT_EQ(DeleteResultText(DeleteCheckedFiles(grid, dmPermanent), dmPermanent).toStdString(), c.Text);
        EXPECT_EQ(Rows(), c.Rows);
        // Cleared between cases because a leftover "link" would make the next link call fail with
        // EEXIST. Names a case did not use just make unlink fail, which is ignored.
        for (const char* f : {"a", "link", "copy"})
            ::unlink(tree.Path(f).c_str());
    }
}

TEST_F(DeleteChecked, AFileTheTrashRefusesKeepsItsRowAndMark)
{
    // The trash cannot be made under a plain file.
    TScopedEnv data("XDG_DATA_HOME", tree.File("blocked", ""));
    Fill({{"d1/a.txt", "d2/a.txt"}});
    grid.SetChecked(2, true);
    TDeleteResult result = DeleteCheckedFiles(grid, dmTrash);
    EXPECT_EQ(result.Checked, 1);
    EXPECT_EQ(result.Removed, 0);
    EXPECT_EQ(ReadWholeFile(tree.Path("d2/a.txt")), "group 1");
    EXPECT_EQ(Rows(), "d1/a.txt:1_ d2/a.txt:1X");
}

TEST_F(DeleteChecked, AMoveNeverReplacesAFile)
{
    TTreeIsVolume volume(tree);
    Fill({{"d1/a.txt", "d2/a.txt"}});
    // Occupies the exact name the move would use, with different bytes, so both an overwrite and a
    // lost source would be visible afterwards.
    tree.File("Dupe$$$$/d2/a.txt", "earlier");
    grid.SetChecked(2, true);
    EXPECT_EQ(DeleteResultText(DeleteCheckedFiles(grid, dmDupeFolder), dmDupeFolder), "0 of 1 moved to /Dupe$$$$");
    EXPECT_EQ(ReadWholeFile(tree.Path("d2/a.txt")), "group 1");
    EXPECT_EQ(ReadWholeFile(tree.Path("Dupe$$$$/d2/a.txt")), "earlier");
    EXPECT_EQ(Rows(), "d1/a.txt:1_ d2/a.txt:1X");
}

// Only the question text is built here and nothing is deleted, so the same four files serve each
// case. Permanent deletes and hard links ask whenever a file is checked. The trash asks only when
// a group would lose its last copy, and extent sharing only when a group has no copy to link to.
TEST_F(DeleteChecked, QuestionsAskedBeforeADeleteThatCannotBeUndoneOrKeepsNoCopy)
{
    // Two groups of two files of 7 bytes each; the marks are given per row.
    const struct {
        std::vector<int> Checked;  // rows 1..4
        TDeleteMode Mode;
        const char* Question;  // "" when none is asked
    } cases[] = {
        {{}, dmPermanent, ""},
        {{2}, dmPermanent, "Delete 1 checked file (7 bytes) permanently? They cannot be restored."},
        {{2, 4}, dmPermanent, "Delete 2 checked files (14 bytes) permanently? They cannot be restored."},
        {{2, 4}, dmTrash, ""},
        {{2, 4}, dmDupeFolder, ""},
        {{1, 2}, dmTrash, "Remove 2 checked files (14 bytes)?\n1 group has every file checked and would keep no copy."},
        {{1, 2, 3, 4},
         dmPermanent,
         "Delete 4 checked files (28 bytes) permanently? They cannot be restored.\n"
         "2 groups have every file checked and would keep no copy."},
        // A hard link changes the names' attributes: always asked.
        {{2},
         dmHardLink,
         "Replace 1 checked file (7 bytes) with hard links to a kept copy of their group? The replaced names take "
         "the kept copy's owner, mode and times; Undo gives them back their own."},
        {{2, 4}, dmReflink, ""},
        {{1, 2},
         dmReflink,
         "Let 2 checked files (14 bytes) share the extents of a kept copy of their group?\n"
         "1 group has every file checked and no copy to link to; their files stay."},
    };
    for (const auto& c : cases) {
        Fill({{"a/x", "b/x"}, {"a/y", "b/y"}});
        for (int row : c.Checked)
            grid.SetChecked(row, true);
        EXPECT_EQ(DeleteQuestion(SummarizeChecked(grid), c.Mode).toStdString(), c.Question) << Rows();
    }
}

TEST_F(DeleteChecked, HardLinksReplaceCheckedFilesWhoseGroupKeepsACopy)
{
    // Group 1 keeps a/x; group 2 has every file checked: nothing to link to.
    Fill({{"a/x", "b/x"}, {"a/y", "b/y"}});
    grid.SetChecked(2, true);
    grid.SetChecked(3, true);
    grid.SetChecked(4, true);
    // The plan is taken from the grid and then run without it, so the grid is not updated here.
    // What happened is told by row number in the result.
    const TDeletePlan plan = PlanDelete(grid, false);
    const TDeleteResult result = ExecutePlannedDelete(plan, dmHardLink);
    EXPECT_EQ(result.Replaced, 1);
    // A replaced name still exists, so it counts as replaced and not as removed. Row 2 is b/x, and
    // its 7 bytes are freed because it now shares the inode of a/x.
    EXPECT_EQ(result.Removed, 0);
    EXPECT_EQ(result.ReplacedRows, std::vector<int>{2});
    EXPECT_EQ(result.BytesFreed, 7u);
    ASSERT_EQ(result.NotRemoved.size(), 2u);
    for (const TNotRemoved& n : result.NotRemoved)
        EXPECT_EQ(n.Reason, kNothingToLinkTo) << n.Path;
    struct stat kept {
    }, replaced{};
    ASSERT_EQ(::stat(tree.Path("a/x").c_str(), &kept), 0);
    ASSERT_EQ(::stat(tree.Path("b/x").c_str(), &replaced), 0);
    EXPECT_EQ(kept.st_ino, replaced.st_ino);
    EXPECT_EQ(DeleteResultText(result, dmHardLink), "1 of 3 replaced with hard links");
    // Once one file, a second run has nothing to do for it. The rows are
    // scanned again: b/x now has a/x's times, which an old row would call a
    // change whenever the two were written in different clock ticks.
    Fill({{"a/x", "b/x"}, {"a/y", "b/y"}});
    grid.SetChecked(2, true);
    grid.SetChecked(3, true);
    grid.SetChecked(4, true);
    // The refill keeps the link made by the first run, since b/x still exists. Both names now have
    // one inode, so b/x is listed as already one file, while group 2 still has nothing to link to.
    const TDeleteResult again = ExecutePlannedDelete(PlanDelete(grid, false), dmHardLink);
    EXPECT_EQ(again.Replaced, 0);
    for (const TNotRemoved& n : again.NotRemoved)
        EXPECT_EQ(n.Reason, n.Path == tree.Path("b/x") ? kAlreadyOneFile : kNothingToLinkTo) << n.Path;
}

// Covers the checks made between the scan and the removal. The file itself must be unchanged, and
// a separate copy must still be there, unless the whole group is checked. The copy's bytes are
// compared only when the scan compared contents.
TEST_F(DeleteChecked, EachFileIsCheckedAgainJustBeforeItGoes)
{
    // Group 1 is a, b, c with the same bytes; a (row 1) is checked unless a
    // case says otherwise. Change is what happens between the scan and the delete.
    auto write = [this](const char* rel, const char* text) {
        std::string path = tree.Path(rel);
        // Truncates and rewrites the same inode, so the file keeps its identity and hard links
        // while its bytes and modification time change.
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(text, f);
        std::fclose(f);
    };
    auto gone = [this](const char* rel) { ::unlink(tree.Path(rel).c_str()); };
    // Both times are read before the write and put back after it. At equal length, size and
    // modification time then match the scan again.
    auto rewriteKeepingTime = [&](const char* rel, const char* text) {
        struct stat st;
        ASSERT_EQ(::stat(tree.Path(rel).c_str(), &st), 0);
        write(rel, text);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, tree.Path(rel).c_str(), times, 0), 0);
    };
    // The target name is removed first because link does not replace an existing name.
    auto link = [this](const char* from, const char* to) {
        ::unlink(tree.Path(to).c_str());
        ASSERT_EQ(::link(tree.Path(from).c_str(), tree.Path(to).c_str()), 0);
    };
    const struct {
        const char* Name;
        std::function<void()> Change;
        bool Contents;  // the scan compared contents
        std::vector<int> Checked;
        int Removed;
        const char* Reason;  // of a, "" when a is removed
    } cases[] = {
        {"nothing changed", [] {}, false, {1}, 1, ""},
        {"a grew", [&] { write("a", "group 1 and more"); }, false, {1}, 0, "changed since the scan"},
        {"a was touched",
         [&] { tree.SetTime("a", std::time(nullptr) - 86400); },
         false,
         {1},
         0,
         "changed since the scan"},
        {"a is now a link",
         [&] {
             // Reading through the link still gives the bytes of b, so the name itself has to be
             // examined to notice that a is no longer a regular file.
             gone("a");
             ASSERT_EQ(::symlink(tree.Path("b").c_str(), tree.Path("a").c_str()), 0);
         },
         false,
         {1},
         0,
         "changed since the scan"},
        {"a is gone", [&] { gone("a"); }, false, {1}, 0, "No such file or directory"},
        {"both copies gone",
         [&] {
             gone("b");
             gone("c");
         },
         false,
         {1},
         0,
         "last copy missing"},
        {"one copy gone, the other there", [&] { gone("b"); }, false, {1}, 1, ""},
        {"the copies are now hard links of a",
         [&] {
             // All three names now share one inode. The two unchecked rows still find a file, yet
             // neither is a copy apart from a.
             link("a", "b");
             link("a", "c");
         },
         false,
         {1},
         0,
         "last copy missing"},
        {"the only copy grew",
         [&] {
             gone("c");
             write("b", "group 1 and more");
         },
         false,
         {1},
         0,
         "kept copy changed: b"},
        {"the only copy's bytes changed, names and sizes compared",
         [&] {
             gone("c");
             // "GROUP 1" has the same 7 bytes in length. Without a content comparison a copy of
             // the right size is enough, even though its modification time is newer than the scan;
             // the next case compares contents and refuses.
             write("b", "GROUP 1");
         },
         false,
         {1},
         1,
         ""},
        {"the only copy's bytes changed, contents compared",
         [&] {
             gone("c");
             write("b", "GROUP 1");
         },
         true,
         {1},
         0,
         "kept copy changed: b"},
        // Written in place with its time put back: only its bytes tell.
        {"a's own bytes changed, contents compared",
         [&] { rewriteKeepingTime("a", "GROUP 1"); },
         true,
         {1},
         0,
         "changed since the scan: its bytes differ from b"},
        {"one copy changed, the other identical", [&] { write("b", "GROUP 1"); }, true, {1}, 1, ""},
        {"the whole group checked, its copies gone",
         [&] {
             // With all three rows checked no copy is demanded. The missing b and c fail as
             // already gone, while a is still removed, hence 1 removed of 3 checked.
             gone("b");
             gone("c");
         },
         false,
         {1, 2, 3},
         1,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Leftovers from the last case would be reused by the fill with their changed bytes, so
        // the three names are cleared and written anew as "group 1".
        for (const char* f : {"a", "b", "c"})
            gone(f);
        Fill({{"a", "b", "c"}, {"x", "y"}});
        for (int row : c.Checked)
            grid.SetChecked(row, true);
        c.Change();
        // Taken after the change, since several cases delete the copies themselves. The comparison
        // at the end then shows only what the delete did.
        bool copyThere[2] = {Exists(tree.Path("b")), Exists(tree.Path("c"))};
        TDeleteResult result = DeleteCheckedFiles(grid, dmPermanent, nullptr, nullptr, c.Contents);
        EXPECT_EQ(result.Removed, c.Removed);
        EXPECT_EQ(result.Checked, int(c.Checked.size()));
        if (*c.Reason) {
            ASSERT_FALSE(result.NotRemoved.empty());
            EXPECT_EQ(result.NotRemoved.back().Path, tree.Path("a"));  // bottom row first
            // A file named in the reason is named by its path.
            std::string reason = c.Reason;
            // The table cannot hold the tree's path, so a trailing " b" is expanded here: "kept
            // copy changed: b" loses its last letter and gains the full path of b.
            for (const char* name : {"b"})
                if (reason.size() > 2 && reason.compare(reason.size() - 2, 2, std::string(" ") + name) == 0)
                    reason = reason.substr(0, reason.size() - 1) + tree.Path(name);
            EXPECT_EQ(result.NotRemoved.back().Reason, reason);
            EXPECT_EQ(Rows().substr(0, 5), "a:1X ");  // left alone, still checked
            // In the one case where a was already gone there is no file to find, so its reason is
            // accepted instead.
            EXPECT_TRUE(Exists(tree.Path("a")) || std::string(c.Reason) == "No such file or directory");
        } else {
            EXPECT_FALSE(Exists(tree.Path("a")));
            EXPECT_EQ(Rows().find("a:"), std::string::npos);
        }
        // Unchecked copies are never touched.
        if (c.Checked.size() == 1) {
            EXPECT_EQ(Exists(tree.Path("b")), copyThere[0]);
            EXPECT_EQ(Exists(tree.Path("c")), copyThere[1]);
        }
    }
}

TEST_F(DeleteChecked, AChangeWithinTheSameTwoSecondsIsSeen)
{
    // a's time is set before the scan, in the middle of a 2-second step, and
    // moved by each case within that step after it (a rewrite at the same
    // length shows only there).
    const struct timespec scanned = {1000000000, 500000000};
    // 1000000000 is even, so a 2-second step runs from it up to 1000000002. The scanned time lies
    // at 0.5 seconds into that step and the latest case at 1.5, so a comparison rounded to such
    // steps would miss all three changes.
    const struct {
        const char* Name;
        struct timespec Then;
        int Removed;
    } cases[] = {
        {"unchanged", scanned, 1},
        {"a second later", {1000000001, 500000000}, 0},
        {"a nanosecond later", {1000000000, 500000001}, 0},
        {"a nanosecond earlier", {1000000000, 499999999}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string a = tree.File("a", "group 1");
        tree.File("b", "group 1");
        const struct timespec before[2] = {scanned, scanned}, after[2] = {c.Then, c.Then};
        // The time has to be set before the fill, which records it in the row. The second call,
        // after the fill, makes the change that the delete should see.
        ASSERT_EQ(::utimensat(AT_FDCWD, a.c_str(), before, 0), 0);
        struct stat st {};
        ASSERT_EQ(::stat(a.c_str(), &st), 0);
        // Without nanoseconds on disk, the one-nanosecond cases would look unchanged and fail for
        // a reason outside the code under test.
        if (st.st_mtim.tv_nsec != scanned.tv_nsec)
            GTEST_SKIP() << "the file system here keeps no nanoseconds";
        Fill({{"a", "b"}});
        grid.SetChecked(1, true);
        ASSERT_EQ(::utimensat(AT_FDCWD, a.c_str(), after, 0), 0);
        TDeleteResult result = DeleteCheckedFiles(grid, dmPermanent);
        EXPECT_EQ(result.Removed, c.Removed);
        EXPECT_EQ(Exists(a), c.Removed == 0);
        EXPECT_EQ(result.NotRemoved.size(), size_t(1 - c.Removed));
        if (c.Removed == 0 && !result.NotRemoved.empty()) {
            EXPECT_EQ(result.NotRemoved[0].Reason, "changed since the scan");
        }
    }
}

TEST_F(DeleteChecked, EveryFileLeftInPlaceIsListedWithItsReason)
{
    TTreeIsVolume volume(tree);
    // The Dupe$$$$ folder already holds a file of the name; the trash
    // cannot be made under a plain file.
    Fill({{"d1/a.txt", "d2/a.txt"}, {"e1/b\xFF.txt", "e2/b\xFF.txt"}});
    tree.File("Dupe$$$$/d2/a.txt", "earlier");
    // Row 4, whose name holds the byte FF, moves without trouble although it is not valid UTF-8.
    // Only d2/a.txt meets an existing name, so the list has one entry.
    grid.SetChecked(2, true);
    grid.SetChecked(4, true);
    TDeleteResult result = DeleteCheckedFiles(grid, dmDupeFolder);
    ASSERT_EQ(result.NotRemoved.size(), 1u);
    EXPECT_EQ(result.NotRemoved[0].Reason, "name exists in the target");

    TScopedEnv data("XDG_DATA_HOME", tree.File("blocked", ""));
    Fill({{"t1/a.txt", "t2/a.txt"}});
    grid.SetChecked(2, true);
    result = DeleteCheckedFiles(grid, dmTrash);
    ASSERT_EQ(result.NotRemoved.size(), 1u);
    // Only the start of the reason is compared, because the rest is the cause of the failure and
    // may differ between systems.
    EXPECT_EQ(result.NotRemoved[0].Reason.rfind("cannot make the home trash folder: ", 0), 0u)
        << result.NotRemoved[0].Reason;

    // What another remover says is passed on; silence gets a reason too.
    const struct {
        const char* Says;
        const char* Listed;
    } said[] = {{"Permission denied", "Permission denied"}, {"", "could not be removed"}};
    for (const auto& s : said) {
        Fill({{"d1/a.txt", "d2/a.txt"}, {"e1/b\xFF.txt", "e2/b\xFF.txt"}});
        grid.SetChecked(2, true);
        grid.SetChecked(4, true);
        // Sets the reason and refuses. An empty reason must still produce a line with text in it,
        // so the user is not shown a bare path.
        result = DeleteCheckedFiles(grid, dmPermanent, [&](const std::string&, std::string* whyNot) {
            *whyNot = s.Says;
            return false;
        });
        EXPECT_EQ(DeleteResultText(result, dmPermanent), "0 of 2 deleted");
        // Bottom row first; a name that is not UTF-8 is shown as the file dialogs show it.
        EXPECT_EQ(NotRemovedText(result.NotRemoved).toStdString(),
                  QFile::decodeName(QByteArray::fromStdString(tree.Path("e2/b\xFF.txt"))).toStdString() + "\t" +
                      s.Listed + "\n" + tree.Path("d2/a.txt") + "\t" + s.Listed + "\n");
    }
}

// Works with a real worker thread. The test and the fifth removal wait for each other, so Cancel
// arrives at a known point: the fifth file is finished and the sixth is never started.
TEST_F(DeleteChecked, CancelStopsBetweenTwoFilesAndTheGridTakesWhatWasDone)
{
    std::vector<std::vector<std::string>> groups;
    for (int g = 0; g < 20; ++g)
        groups.push_back({"k/" + std::to_string(g), "d/" + std::to_string(g)});
    Fill(groups);
    // Each group has its k file on the odd row and its d file on the even one, so the even rows
    // check d/0 to d/19 at rows 2 to 40.
    for (int row = 2; row < grid.RowCount(); row += 2)
        grid.SetChecked(row, true);

    // The fifth removal waits until the user has pressed Cancel.
    std::mutex mutex;
    // One condition variable serves both directions: the worker announces its fifth call, and the
    // test announces that Cancel was pressed. Both the count and the flag are guarded by the
    // mutex.
    std::condition_variable changed;
    int calls = 0;
    bool cancelled = false;
    TRemoveFileFn remove = [&](const std::string& path, std::string* whyNot) {
        std::unique_lock<std::mutex> lock(mutex);
        if (++calls == 5) {
            // The wait releases the mutex, which lets the test thread read the count and set the
            // flag. The time limit keeps a failed test from hanging the worker.
            changed.notify_all();
            changed.wait_for(lock, kHangLimit, [&] { return cancelled; });
        }
        return DeletePermanently(path, whyNot);
    };
    QWidget window;
    TDeleteRun run(grid, &window);
    // With no grace time, Start returns while the worker is still busy and the dialog is already
    // up, which the next checks need.
    run.SetGraceMilliseconds(0);
    std::vector<TDeleteResult> done;
    ASSERT_TRUE(run.Start(remove, false, [&](const TDeleteResult& r) { done.push_back(r); }));
    EXPECT_TRUE(run.Running());
    ASSERT_NE(run.ProgressDialog(), nullptr);
    EXPECT_TRUE(run.ProgressDialog()->isVisible());
    EXPECT_EQ(Rows().substr(0, 9), "k/0:1_ d/");  // no row moves while the worker runs
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The count is tested as a condition, so it does not matter if the worker reached its
        // fifth call before this wait began.
        ASSERT_TRUE(changed.wait_for(lock, kHangLimit, [&] { return calls >= 5; }));
    }
    QPushButton* cancel = run.ProgressDialog()->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), "Cancel");
    // The click comes before the flag is set. If the worker were released first, it could begin a
    // sixth file before the cancel was known.
    cancel->click();
    {
        std::lock_guard<std::mutex> lock(mutex);
        cancelled = true;
        changed.notify_all();
    }
    QElapsedTimer waited;
    waited.start();
    // The end of the run is delivered through this thread's event loop, so events have to be
    // processed until the callback has fired or the limit has passed.
    while (done.empty() && waited.elapsed() < std::chrono::milliseconds(kHangLimit).count())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_FALSE(run.Running());
    EXPECT_EQ(run.ProgressDialog(), nullptr);
    EXPECT_EQ(calls, 5);
    EXPECT_TRUE(done[0].Cancelled);
    EXPECT_TRUE(done[0].NotRemoved.empty());  // files never tried are not listed
    EXPECT_EQ(DeleteResultText(done[0], dmPermanent), "5 of 20 deleted");
    // The bottom five groups lost their checked file and left the grid; the
    // rest keep their rows and marks.
    EXPECT_EQ(grid.RowCount() - 1, 30);
    for (int row = 2; row < grid.RowCount(); row += 2)
        EXPECT_TRUE(grid.IsChecked(row)) << row;
    for (int g = 0; g < 20; ++g)
        EXPECT_EQ(Exists(tree.Path("d/" + std::to_string(g))), g < 15) << g;
}

// Keeps the default grace time, within which a single small delete finishes. The callback has then
// already run and the dialog is gone when Start returns, so no event loop is needed.
TEST_F(DeleteChecked, AShortDeleteEndsBeforeStartReturnsAndAnEmptyOneNeverStarts)
{
    Fill({{"a1", "a2"}});
    QWidget window;
    TDeleteRun run(grid, &window);
    int doneCalls = 0;
    auto done = [&](const TDeleteResult&) { ++doneCalls; };
    auto remove = [](const std::string& path, std::string* whyNot) { return DeletePermanently(path, whyNot); };
    // A false return means no run began, and the callback is not called. The same object can be
    // started again once something is checked.
    EXPECT_FALSE(run.Start(remove, false, done));  // nothing checked
    EXPECT_EQ(doneCalls, 0);
    grid.SetChecked(2, true);
    EXPECT_TRUE(run.Start(remove, false, done));
    EXPECT_FALSE(run.Running());
    EXPECT_EQ(run.ProgressDialog(), nullptr);
    EXPECT_EQ(doneCalls, 1);
    EXPECT_EQ(Rows(), "(empty)");
}
