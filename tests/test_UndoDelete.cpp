#include "app/DeleteChecked.h"
#include "app/DeleteJournal.h"
#include "app/DupesGridModel.h"
#include "app/FileRemoval.h"
#include "app/UndoDelete.h"
#include "platform/PathUtil.h"
#include "platform/Trash.h"
#include "tests/ScannedRow.h"
#include "tests/TestTree.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool Exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The tree plays a volume of its own: Dupe$$$$ goes to its top.
class UndoDelete : public ::testing::Test {
protected:
    UndoDelete() { tree.Folder("app"); }
    std::string Dupe(const std::string& rel) const { return tree.Path("Dupe$$$$/" + rel); }
    bool MoveToDupe(const std::string& path, TDeleteJournal& journal)
    {
        return MoveToDupeFolderOn(path, tree.Root(), std::string(), nullptr, &journal);
    }

    TTestTree tree;
    std::string journalPath = tree.Path("app/pairsift.JNL");
};

}  // namespace

TEST_F(UndoDelete, JournalKeepsOddNamesExactlyAcrossANewReader)
{
    const std::string names[] = {
        "plain.txt", "two words.txt", "line\nfeed.txt", "not-utf8-\xff\xfe.bin", "per%41cent.txt", "-", "tab\tand\rcr",
    };
    std::vector<TJournalEntry> written;
    {
        TDeleteJournal journal(journalPath);
        ASSERT_TRUE(journal.BeginBatch(dmTrash));
        int n = 0;
        for (const std::string& name : names) {
            TJournalEntry e{"/data/" + name, "/Trash/files/" + name, ++n % 2 ? "/Trash/info/" + name + ".trashinfo" : "",
                            n % 3 != 0};
            ASSERT_TRUE(journal.RecordMove(e.Origin, e.Destination, e.InfoPath));
            if (e.Done)
                journal.RecordDone();
            written.push_back(e);
        }
        journal.EndBatch();
    }
    // Each entry stays on its own line whatever bytes its names hold.
    const std::string text = ReadWholeFile(journalPath);
    size_t lines = 0;
    for (char c : text)
        lines += c == '\n';
    EXPECT_EQ(lines, 2 + std::size(names) + 5) << text;  // header, batch, moves, done marks

    TDeleteJournal reader(journalPath);
    TJournalBatch batch = reader.Load();
    EXPECT_EQ(batch.State, TJournalState::Moves);
    EXPECT_EQ(batch.Mode, dmTrash);
    ASSERT_EQ(batch.Entries.size(), written.size());
    for (size_t i = 0; i < written.size(); ++i) {
        EXPECT_EQ(batch.Entries[i].Origin, written[i].Origin) << i;
        EXPECT_EQ(batch.Entries[i].Destination, written[i].Destination) << i;
        EXPECT_EQ(batch.Entries[i].InfoPath, written[i].InfoPath) << i;
        EXPECT_EQ(batch.Entries[i].Done, written[i].Done) << i;
    }
    EXPECT_EQ(reader.State(), TJournalState::Moves);
}

TEST_F(UndoDelete, JournalReadsOnlyWhatIsWholeAndOurs)
{
    const std::string header = "Pairsift delete journal 1\nbatch dupe 1\n";
    struct Case {
        const char* what;
        std::string text;
        TJournalState state;
        std::vector<std::string> destinations;
    } cases[] = {
        {"missing", "", TJournalState::Empty, {}},
        {"a torn last line", header + "move 1 /a /d/a -\nmove 2 /b /d/", TJournalState::Moves, {"/d/a"}},
        {"not a journal", "move 1 /a /d/a -\n", TJournalState::Empty, {}},
        {"a bad escape", header + "move 1 /a%G1 /d/a -\nmove 2 /b /d/b -\n", TJournalState::Moves, {"/d/b"}},
        {"a retried move", header + "move 1 /a /d/a -\nmove 2 /a /d/a.2 -\ndone 2\n", TJournalState::Moves, {"/d/a.2"}},
        {"a batch with no move", header, TJournalState::Empty, {}},
        {"a permanent delete", "Pairsift delete journal 1\nbatch permanent 1\n", TJournalState::Permanent, {}},
    };
    for (const Case& c : cases) {
        ::unlink(journalPath.c_str());
        if (!c.text.empty())
            tree.File("app/pairsift.JNL", c.text);
        TDeleteJournal journal(journalPath);
        TJournalBatch batch = journal.Load();
        EXPECT_EQ(batch.State, c.state) << c.what;
        EXPECT_EQ(journal.State(), c.state) << c.what;
        std::vector<std::string> destinations;
        for (const TJournalEntry& e : batch.Entries)
            destinations.push_back(e.Destination);
        EXPECT_EQ(destinations, c.destinations) << c.what;
    }
}

TEST_F(UndoDelete, ANewDeleteReplacesTheLastAndAPermanentOneLeavesNothingToUndo)
{
    const std::string a = tree.File("data/a.txt", "a"), b = tree.File("data/b.txt", "b");
    TDeleteJournal journal(journalPath);
    ASSERT_TRUE(journal.BeginBatch(dmDupeFolder));
    ASSERT_TRUE(MoveToDupe(a, journal));
    journal.EndBatch();
    ASSERT_TRUE(journal.BeginBatch(dmDupeFolder));
    ASSERT_TRUE(MoveToDupe(b, journal));
    journal.EndBatch();
    // Only the last batch is undone: a.txt stays in the Dupe$$$$ folder.
    TUndoResult undone = UndoLastDelete(journal);
    EXPECT_EQ(UndoResultText(undone), "1 of 1 restored");
    EXPECT_EQ(ReadWholeFile(b), "b");
    EXPECT_FALSE(Exists(a));
    EXPECT_EQ(journal.State(), TJournalState::Empty);
    EXPECT_FALSE(Exists(journalPath));

    // A permanent delete through the grid writes only its mark.
    TDupesGridModel grid;
    const std::string c1 = tree.File("data/c1.txt", "c"), c2 = tree.File("data/c2.txt", "c");
    for (const std::string& path : {c1, c2})
        AddScannedRow(grid, path, 1);
    grid.RemoveTrailingEmptyRow();
    grid.SetChecked(2, true);
    ASSERT_TRUE(journal.BeginBatch(dmDupeFolder));
    ASSERT_TRUE(MoveToDupe(b, journal));  // a move the permanent delete makes unreachable
    journal.EndBatch();
    TDeleteResult deleted = DeleteCheckedFiles(grid, dmPermanent, nullptr, &journal);
    EXPECT_EQ(deleted.Removed, 1);
    EXPECT_EQ(TDeleteJournal(journalPath).State(), TJournalState::Permanent);
    undone = UndoLastDelete(journal);
    EXPECT_EQ(UndoResultText(undone), "Files deleted permanently cannot be restored.");
    EXPECT_FALSE(Exists(b));
    EXPECT_EQ(journal.State(), TJournalState::Empty);
    EXPECT_EQ(UndoResultText(UndoLastDelete(journal)), "There is nothing to undo.");
}

TEST_F(UndoDelete, MovesComeBackAfterARestartWithTheirFoldersRemade)
{
    const std::string files[] = {tree.File("data/deep/er/one.txt", "1"), tree.File("data/two \xff.txt", "2"),
                                 tree.File("data/line\nfeed", "3")};
    {
        TDupesGridModel grid;
        for (const std::string& path : files)
            AddScannedRow(grid, path, 1);
        AddScannedRow(grid, tree.File("keep/keep.txt", "k"), 1);
        grid.RemoveTrailingEmptyRow();
        for (int row = 1; row <= 3; ++row)
            grid.SetChecked(row, true);
        TDeleteJournal journal(journalPath);
        TDeleteResult result = DeleteCheckedFiles(
            grid, dmDupeFolder, [&](const std::string& path, std::string*) { return MoveToDupe(path, journal); }, &journal);
        EXPECT_EQ(result.Removed, 3);
    }
    for (const std::string& path : files)
        EXPECT_FALSE(Exists(path));
    ASSERT_EQ(RunShell("rm -r '" + tree.Path("data/deep") + "' && echo ok"), "ok\n");

    TDeleteJournal restarted(journalPath);
    EXPECT_EQ(restarted.State(), TJournalState::Moves);
    TUndoResult result = UndoLastDelete(restarted);
    EXPECT_EQ(UndoResultText(result), "3 of 3 restored");
    EXPECT_EQ(UndoListText(result), "");
    EXPECT_EQ(ReadWholeFile(files[0]), "1");
    EXPECT_EQ(ReadWholeFile(files[1]), "2");
    EXPECT_EQ(ReadWholeFile(files[2]), "3");
    EXPECT_FALSE(Exists(Dupe("data/two \xff.txt")));
    EXPECT_EQ(restarted.State(), TJournalState::Empty);
}

TEST_F(UndoDelete, ATakenPathKeepsBothFilesUntilItIsFree)
{
    const std::string a = tree.File("data/a.txt", "old a"), b = tree.File("data/b.txt", "old b");
    TDeleteJournal journal(journalPath);
    ASSERT_TRUE(journal.BeginBatch(dmDupeFolder));
    ASSERT_TRUE(MoveToDupe(a, journal));
    ASSERT_TRUE(MoveToDupe(b, journal));
    journal.EndBatch();
    tree.File("data/a.txt", "new a");

    TUndoResult result = UndoLastDelete(journal);
    EXPECT_EQ(UndoResultText(result), "1 of 2 restored");
    EXPECT_EQ(ReadWholeFile(a), "new a");
    EXPECT_EQ(ReadWholeFile(Dupe("data/a.txt")), "old a");
    EXPECT_EQ(ReadWholeFile(b), "old b");
    EXPECT_EQ(UndoListText(result).toStdString(),
              a + "\tanother file now has its name; it stays at " + Dupe("data/a.txt") + "\n");
    // The one left is still there to undo once its path is free.
    EXPECT_EQ(TDeleteJournal(journalPath).State(), TJournalState::Moves);
    ASSERT_EQ(::unlink(a.c_str()), 0);
    result = UndoLastDelete(journal);
    EXPECT_EQ(UndoResultText(result), "1 of 1 restored");
    EXPECT_EQ(ReadWholeFile(a), "old a");
    EXPECT_EQ(journal.State(), TJournalState::Empty);
}

// A crash may fall anywhere between an entry, its move and its done mark;
// where the file is then tells what happened.
TEST_F(UndoDelete, ACrashAnywhereInADeleteIsReplayedHonestly)
{
    const std::string never = tree.File("data/never.txt", "n");      // entry written, never moved
    const std::string unmarked = tree.File("data/moved.txt", "m");   // moved, done mark lost
    const std::string emptied = tree.File("data/emptied.txt", "e");  // moved, then deleted from there
    {
        TDeleteJournal journal(journalPath);
        ASSERT_TRUE(journal.BeginBatch(dmDupeFolder));
        ASSERT_TRUE(journal.RecordMove(never, Dupe("data/never.txt"), ""));
        ASSERT_TRUE(journal.RecordMove(unmarked, Dupe("data/moved.txt"), ""));
        tree.Folder("Dupe$$$$/data");
        ASSERT_EQ(::rename(unmarked.c_str(), Dupe("data/moved.txt").c_str()), 0);
        ASSERT_TRUE(MoveToDupe(emptied, journal));
        ASSERT_EQ(::unlink(Dupe("data/emptied.txt").c_str()), 0);
    }
    TDeleteJournal restarted(journalPath);
    TUndoResult result = UndoLastDelete(restarted);
    EXPECT_EQ(result.Moved, 2);
    EXPECT_EQ(result.Restored, 1);
    EXPECT_EQ(UndoResultText(result), "1 of 2 restored");
    EXPECT_EQ(ReadWholeFile(never), "n");
    EXPECT_EQ(ReadWholeFile(unmarked), "m");
    EXPECT_FALSE(Exists(emptied));
    EXPECT_EQ(UndoListText(result).toStdString(), emptied + "\tno longer at " + Dupe("data/emptied.txt") + "\n" +
                                                      never + "\tnever moved; it is still at its path\n");
    // Nothing is left that an undo could still do.
    EXPECT_EQ(restarted.State(), TJournalState::Empty);
}

TEST_F(UndoDelete, NoMoveIsMadeWithoutItsEntry)
{
    const std::string a = tree.File("data/a.txt", "a");
    TDeleteJournal broken(tree.Path("no such folder/pairsift.JNL"));
    EXPECT_FALSE(broken.BeginBatch(dmDupeFolder));
    EXPECT_FALSE(MoveToDupe(a, broken));
    TScopedEnv data("XDG_DATA_HOME", tree.Folder("xdg"));
    EXPECT_FALSE(MoveToTrash(a, nullptr, &broken));
    EXPECT_EQ(ReadWholeFile(a), "a");
    EXPECT_FALSE(Exists(Dupe("data/a.txt")));
    EXPECT_EQ(RunShell("ls -A '" + tree.Path("xdg/Trash/info") + "'"), "");
}

TEST_F(UndoDelete, TrashRestoreTakesTheItemOutOfTheTrash)
{
    TScopedEnv home("HOME", tree.Folder("home"));
    TScopedEnv data("XDG_DATA_HOME", tree.Path("home/.local/share"));
    const std::string file = tree.File("docs/a b.txt", "a");
    TDeleteJournal journal(journalPath);
    ASSERT_TRUE(journal.BeginBatch(dmTrash));
    ASSERT_TRUE(MoveToTrash(file, nullptr, &journal));
    journal.EndBatch();
    const std::string info = tree.Path("home/.local/share/Trash/info/a b.txt.trashinfo");
    ASSERT_TRUE(Exists(info));
    const bool haveTrashCli = RunShell("sh -c 'command -v trash-list'").find("trash-list") != std::string::npos;
    if (haveTrashCli) {
        EXPECT_NE(RunShell("trash-list").find(" " + file + "\n"), std::string::npos);
    }

    TUndoResult result = UndoLastDelete(journal);
    EXPECT_EQ(UndoResultText(result), "1 of 1 restored");
    EXPECT_EQ(ReadWholeFile(file), "a");
    EXPECT_FALSE(Exists(info));
    EXPECT_FALSE(Exists(tree.Path("home/.local/share/Trash/files/a b.txt")));
    if (haveTrashCli) {
        EXPECT_EQ(RunShell("trash-list").find(file), std::string::npos);
    }
}
