/*
 * Follows deletes from the journal that records them to the undo that reads it back. BeginBatch
 * opens a batch and takes hold of the journal, a move is recorded before the file is renamed and
 * marked done afterwards, and EndBatch lets go; UndoLastDelete then works from the entries and
 * from what it finds on disk. The tests share one journal path inside a temporary tree, and a
 * second TDeleteJournal on it plays a restarted program or another window. Several journals are
 * written by hand to reproduce crashes, the first format and foreign contents.
 */
#include "engine/FileRecord.h"
#include "removal/DeleteChecked.h"
#include "removal/DeleteJournal.h"
#include "removal/FileRemoval.h"
#include "removal/UndoDelete.h"
#include "platform/PathUtil.h"
#include "platform/Trash.h"
#include "platform/Volumes.h"
#include "tests/TestTree.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <utility>
#include <vector>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool Exists(const std::string& path)
{
    // lstat sees a link itself, so a dangling one also counts as existing.
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// A delete of the checked files of one group, the others kept, as the scan
// would have listed them all.
TDeletePlan PlanOf(const std::vector<std::string>& checked, const std::vector<std::string>& kept)
{
    // Sizes and times are read from disk here, so the files must exist when the plan is built and
    // stay unchanged until it is carried out.
    TDeletePlan plan;
    plan.Groups.emplace_back();
    for (const std::string& path : kept) {
        struct stat st;
        EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
        plan.Groups[0].Kept.push_back({path, uint64_t(st.st_size)});
    }
    for (const std::string& path : checked) {
        struct stat st;
        EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
        TDeleteItem item;
        item.Path = path;
        item.Size = uint64_t(st.st_size);
        // A checked file carries its modification time as well as its size, the kept ones just
        // their size.
        item.ModifiedKnown = true;
        item.Modified = FileTimeOf(st.st_mtim);
        plan.Items.push_back(item);
    }
    return plan;
}

// A mount table in which the tree is a volume of its own.
class TScopedMountTable {
public:
    explicit TScopedMountTable(TTestTree& tree)
    {
        // The columns are mount number, parent, device, root within the device and mount point.
        // Mount 22 hangs below mount 21 and has a device of its own, 8:2, so paths inside the tree
        // belong to another volume than the rest of the system.
        SetMountInfoPathForTesting(tree.File("mountinfo",
                                             "21 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                             "22 21 8:2 / " +
                                                 tree.Root() + " rw - ext4 /dev/sda2 rw\n"));
    }
    // The path of the table is a setting of the whole process; later tests need the kernel's table
    // back.
    ~TScopedMountTable() { SetMountInfoPathForTesting("/proc/self/mountinfo"); }
};

// The tree plays a volume of its own: Dupe$$$$ goes to its top.
class UndoDelete : public ::testing::Test {
protected:
    // The journal file is created in app, and a journal whose folder is missing cannot begin a
    // batch.
    UndoDelete() { tree.Folder("app"); }
    // Where a file at rel below the tree lands when it is moved: the Dupe$$$$ folder repeats its
    // path from the top of the volume.
    std::string Dupe(const std::string& rel) const { return tree.Path("Dupe$$$$/" + rel); }
    bool MoveToDupe(const std::string& path, TDeleteJournal& journal)
    {
        // The volume is passed in as the tree's root, because the tree is normally an ordinary
        // folder on a larger volume, whose top the tests must not touch.
        return MoveToDupeFolderOn(path, tree.Root(), std::string(), nullptr, &journal);
    }

    TTestTree tree;
    // Built from tree, so it has to stay declared after it; members are initialized in the order
    // of their declaration.
    std::string journalPath = tree.Path("app/pairsift.JNL");
};

}  // namespace

TEST_F(UndoDelete, JournalKeepsOddNamesExactlyAcrossANewReader)
{
    // These names collide with the format itself: a space separates fields, a line feed ends an
    // entry, a percent sign starts an escape and a lone "-" marks an absent .trashinfo. If
    // "per%41cent.txt" were written unescaped, it would come back as "perAcent.txt".
    const std::string names[] = {
        "plain.txt", "two words.txt", "line\nfeed.txt", "not-utf8-\xff\xfe.bin", "per%41cent.txt", "-", "tab\tand\rcr",
    };
    std::vector<TJournalEntry> written;
    {
        TDeleteJournal journal(journalPath);
        ASSERT_TRUE(journal.BeginBatch(dmTrash));
        int n = 0;
        for (const std::string& name : names) {
            TJournalEntry e;
            e.Origin = tree.File("data/" + name, name);
            e.Destination = "/Trash/files/" + name;
            // n counts from 1. Odd entries have a .trashinfo and even ones none; entries 3 and 6
            // stay without a done mark. Both fields thus occur in both states.
            e.InfoPath = ++n % 2 ? "/Trash/info/" + name + ".trashinfo" : "";
            e.Done = n % 3 != 0;
            ASSERT_TRUE(journal.RecordMove(e.Origin, e.Destination, e.InfoPath));
            // RecordDone takes no argument and marks the move recorded last, so it has to follow
            // its own RecordMove before the next one is written.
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
    // That is 2 + 7 + 5 = 14 lines: entries 1, 2, 4, 5 and 7 have done marks. An unescaped line
    // feed in a name would raise the count.
    EXPECT_EQ(lines, 2 + std::size(names) + 5) << text;  // header, batch, moves, done marks

    // The writer is out of scope by now, so what this object knows comes from the file alone.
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
    // A last line without its line feed is dropped, as it may have been cut in the middle of a
    // path. An invalid escape such as %G1 costs that one entry and not the rest. When the same
    // origin is recorded twice, the later destination counts, because the first attempt came to
    // nothing.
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
        // An empty text means that no file is made at all, which is why the previous journal is
        // unlinked first.
        if (!c.text.empty())
            tree.File("app/pairsift.JNL", c.text);
        TDeleteJournal journal(journalPath);
        TJournalBatch batch = journal.Load();
        EXPECT_EQ(batch.State, c.state) << c.what;
        // State has to agree with a full Load, or a program relying on it would offer an undo that
        // finds nothing.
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
    // Beginning a batch discards the entries of the one before, and with them the way back for
    // a.txt.
    ASSERT_TRUE(journal.BeginBatch(dmDupeFolder));
    ASSERT_TRUE(MoveToDupe(b, journal));
    journal.EndBatch();
    // Only the last batch is undone: a.txt stays in the Dupe$$$$ folder.
    TUndoResult undone = UndoLastDelete(journal);
    EXPECT_EQ(UndoResultText(undone), "1 of 1 restored");
    EXPECT_EQ(ReadWholeFile(b), "b");
    EXPECT_FALSE(Exists(a));
    EXPECT_EQ(journal.State(), TJournalState::Empty);
    // Once nothing is left to restore, the journal file itself is removed.
    EXPECT_FALSE(Exists(journalPath));

    // A permanent delete writes only its mark.
    const std::string c1 = tree.File("data/c1.txt", "c"), c2 = tree.File("data/c2.txt", "c");
    ASSERT_TRUE(journal.BeginBatch(dmDupeFolder));
    ASSERT_TRUE(MoveToDupe(b, journal));  // a move the permanent delete makes unreachable
    journal.EndBatch();
    TDeleteResult deleted = ExecutePlannedDelete(PlanOf({c2}, {c1}), dmPermanent, nullptr, &journal);
    EXPECT_EQ(deleted.Removed, 1);
    // A new reader shows that the mark reached the disk. It has replaced the entry for b.txt, so
    // the earlier move can no longer be undone.
    EXPECT_EQ(TDeleteJournal(journalPath).State(), TJournalState::Permanent);
    undone = UndoLastDelete(journal);
    EXPECT_EQ(UndoResultText(undone), "Files deleted permanently cannot be restored.");
    EXPECT_FALSE(Exists(b));
    // The undo reports the permanent delete once and clears the mark, so asking again finds an
    // empty journal.
    EXPECT_EQ(journal.State(), TJournalState::Empty);
    EXPECT_EQ(UndoResultText(UndoLastDelete(journal)), "There is nothing to undo.");
}

TEST_F(UndoDelete, MovesComeBackAfterARestartWithTheirFoldersRemade)
{
    const std::string files[] = {tree.File("data/deep/er/one.txt", "1"), tree.File("data/two \xff.txt", "2"),
                                 tree.File("data/line\nfeed", "3")};
    {
        TDeleteJournal journal(journalPath);
        // No BeginBatch or EndBatch here: ExecutePlannedDelete is given the journal and handles
        // the batch itself. The callback moves one file and records it in that same journal.
        TDeleteResult result = ExecutePlannedDelete(
            PlanOf({files[0], files[1], files[2]}, {tree.File("keep/keep.txt", "k")}), dmDupeFolder,
            [&](const std::string& path, std::string*) { return MoveToDupe(path, journal); }, &journal);
        EXPECT_EQ(result.Removed, 3);
    }
    for (const std::string& path : files)
        EXPECT_FALSE(Exists(path));
    // Takes away both deep and er, so undo has to remake two levels. The echo turns success into
    // output that can be compared.
    ASSERT_EQ(RunShell("rm -r '" + tree.Path("data/deep") + "' && echo ok"), "ok\n");

    TDeleteJournal restarted(journalPath);
    EXPECT_EQ(restarted.State(), TJournalState::Moves);
    TUndoResult result = UndoLastDelete(restarted);
    EXPECT_EQ(UndoResultText(result), "3 of 3 restored");
    EXPECT_EQ(UndoListText(result), "");
    EXPECT_EQ(ReadWholeFile(files[0]), "1");
    EXPECT_EQ(ReadWholeFile(files[1]), "2");
    EXPECT_EQ(ReadWholeFile(files[2]), "3");
    // The file was moved back, not copied: nothing remains in the Dupe$$$$ folder.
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
    // A new file takes the old path between the delete and the undo. Neither version may be lost,
    // so the old one has to stay where it is.
    tree.File("data/a.txt", "new a");

    TUndoResult result = UndoLastDelete(journal);
    EXPECT_EQ(UndoResultText(result), "1 of 2 restored");
    EXPECT_EQ(ReadWholeFile(a), "new a");
    EXPECT_EQ(ReadWholeFile(Dupe("data/a.txt")), "old a");
    EXPECT_EQ(ReadWholeFile(b), "old b");
    EXPECT_EQ(UndoListText(result).toStdString(),
              a + "\tanother file has its name; it stays at " + Dupe("data/a.txt") + "\n");
    // The one left is still there to undo once its path is free.
    EXPECT_EQ(TDeleteJournal(journalPath).State(), TJournalState::Moves);
    // With the path free again, the next undo has one entry to work on. It reports "1 of 1",
    // because b.txt left the journal when it was restored.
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
        // There is no EndBatch in this block: the journal simply goes out of scope, as it would
        // when the program dies during a delete.
        TDeleteJournal journal(journalPath);
        ASSERT_TRUE(journal.BeginBatch(dmDupeFolder));
        ASSERT_TRUE(journal.RecordMove(never, Dupe("data/never.txt"), ""));
        ASSERT_TRUE(journal.RecordMove(unmarked, Dupe("data/moved.txt"), ""));
        // The rename below is done by hand to leave out the done mark, so the folder that
        // MoveToDupe would have made must be made here.
        tree.Folder("Dupe$$$$/data");
        ASSERT_EQ(::rename(unmarked.c_str(), Dupe("data/moved.txt").c_str()), 0);
        ASSERT_TRUE(MoveToDupe(emptied, journal));
        ASSERT_EQ(::unlink(Dupe("data/emptied.txt").c_str()), 0);
    }
    TDeleteJournal restarted(journalPath);
    TUndoResult result = UndoLastDelete(restarted);
    // Two files count as moved: the one without a done mark, because it is found at its
    // destination, and the emptied one, because its mark says so. The file that never left is not
    // counted, hence "1 of 2" and not "1 of 3".
    EXPECT_EQ(result.Moved, 2);
    EXPECT_EQ(result.Restored, 1);
    EXPECT_EQ(UndoResultText(result), "1 of 2 restored");
    EXPECT_EQ(ReadWholeFile(never), "n");
    EXPECT_EQ(ReadWholeFile(unmarked), "m");
    EXPECT_FALSE(Exists(emptied));
    // The emptied file is listed first although it was recorded last, so a change in the order of
    // the list fails here.
    EXPECT_EQ(UndoListText(result).toStdString(),
              emptied + "\tno longer in the Dupe$$$$ folder\n" + never + "\tnever moved; it is still at its path\n");
    // Nothing is left that an undo could still do.
    EXPECT_EQ(restarted.State(), TJournalState::Empty);
}

TEST_F(UndoDelete, NoMoveIsMadeWithoutItsEntry)
{
    const std::string a = tree.File("data/a.txt", "a");
    // The folder is missing, so the journal cannot be created and BeginBatch fails. The moves
    // below are tried all the same, and must refuse on their own.
    TDeleteJournal broken(tree.Path("no such folder/pairsift.JNL"));
    EXPECT_FALSE(broken.BeginBatch(dmDupeFolder));
    EXPECT_FALSE(MoveToDupe(a, broken));
    TScopedEnv data("XDG_DATA_HOME", tree.Folder("xdg"));
    EXPECT_FALSE(MoveToTrash(a, nullptr, &broken));
    EXPECT_EQ(ReadWholeFile(a), "a");
    EXPECT_FALSE(Exists(Dupe("data/a.txt")));
    // A .trashinfo is written before the file moves, so refusing the move also means taking that
    // entry away again.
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
    // trash-cli is optional here: without it the checks on disk still run, and just the view of
    // another client is left out.
    if (haveTrashCli) {
        // The leading space and the line end enclose the path, so a longer path that contains this
        // one is no match.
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

namespace {

bool HaveTrashCli()
{
    // The && chain prints the last name just when the four before it were found too.
    return RunShell(
               "sh -c 'command -v trash-list && command -v trash-restore && command -v trash-empty && "
               "command -v trash-rm && command -v trash-put'")
               .find("trash-put") != std::string::npos;
}

// Single quotes keep spaces and dollar signs from the shell, which the Dupe$$$$ and test paths
// need. A path that itself contains a single quote would break the command.
std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// The Trash of a home folder inside the test's tree, and what trash-cli
// does to it.
class UndoFromTheTrash : public UndoDelete {
protected:
    // The base class is constructed first, so its tree already exists when these variables are
    // pointed into it.
    UndoFromTheTrash() : home_("HOME", tree.Folder("home")), data_("XDG_DATA_HOME", tree.Path("home/.local/share")) {}
    std::string TrashPath(const std::string& rel) const { return tree.Path("home/.local/share/Trash/" + rel); }
    // Runs a command that has to succeed. A failure is reported with the command and its output
    // but does not stop the test, so the caller still gets the text.
    std::string Cli(const std::string& command)
    {
        int status = -1;
        std::string out = RunShell(command, &status);
        EXPECT_EQ(status, 0) << command << ": " << out;
        return out;
    }

    // Destroyed before the tree in the base class, so the variables stop pointing into it before
    // it goes.
    TScopedEnv home_, data_;
};

}  // namespace

// Once the moved file has left the Trash, another file trashed under its
// name is someone else's: it stays in the Trash, and undo says why. A file
// that came back to its own path by other means counts as restored.
TEST_F(UndoFromTheTrash, OnlyTheMovedFileComesBackAndAFileAlreadyBackCounts)
{
    if (!HaveTrashCli())
        GTEST_SKIP() << "trash-cli is not installed";
    const struct {
        const char* Name;
        const char* Frees;  // what takes the moved file out of the Trash; "%s" is its path
        bool Back;          // the moved file is at its path afterwards
    } cases[] = {
        {"emptied", "trash-empty --trash-dir=%t", false},
        {"removed from the Trash", "trash-rm %s", false},
        {"restored by a trash client", "printf '0\\n' | trash-restore %d", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The position in the table names the folder, docs-0 for the first case, so a file left by
        // one case does not meet the next.
        const std::string folder = std::string("docs-") + std::to_string(&c - cases);
        const std::string file = tree.File(folder + "/a.txt", "moved");
        const std::string other = tree.File(folder + "-other/a.txt", "the only copy of another file");
        TDeleteJournal journal(journalPath);
        ASSERT_TRUE(journal.BeginBatch(dmTrash));
        ASSERT_TRUE(MoveToTrash(file, nullptr, &journal));
        journal.EndBatch();
        // The name a.txt in the Trash is what the two files compete for; without it the rest would
        // prove nothing.
        ASSERT_EQ(ReadWholeFile(TrashPath("files/a.txt")), "moved");

        std::string frees = c.Frees;
        // Puts the paths into the command: %t is the trash folder, %s the file and %d the folder
        // it came from. A mark that the command does not contain is passed over.
        for (auto [mark, value] : {std::pair<std::string, std::string>{"%t", Quoted(TrashPath(""))},
                                   {"%s", Quoted(file)},
                                   {"%d", Quoted(tree.Path(folder))}})
            if (size_t at = frees.find(mark); at != std::string::npos)
                frees.replace(at, mark.size(), value);
        Cli("sh -c \"" + frees + "\"");
        ASSERT_EQ(Exists(file), c.Back);
        // The first a.txt has left the Trash, so trash-put can give the other file that very name.
        // The journal's destination now leads to a file it never moved.
        Cli("trash-put " + Quoted(other));
        ASSERT_EQ(ReadWholeFile(TrashPath("files/a.txt")), "the only copy of another file");

        TDeleteJournal restarted(journalPath);
        TUndoResult result = UndoLastDelete(restarted);
        EXPECT_FALSE(Exists(other));
        // A matching name must not be enough. Had undo trusted the path alone, it would have moved
        // this file to the other one's place.
        EXPECT_EQ(ReadWholeFile(TrashPath("files/a.txt")), "the only copy of another file");
        EXPECT_TRUE(Exists(TrashPath("info/a.txt.trashinfo")));
        EXPECT_NE(Cli("trash-list").find(" " + other + "\n"), std::string::npos);
        if (c.Back) {
            // The file is already where undo would put it, so there is nothing to move and nothing
            // to complain about.
            EXPECT_EQ(UndoResultText(result), "1 of 1 restored");
            EXPECT_EQ(UndoListText(result), "");
            EXPECT_EQ(ReadWholeFile(file), "moved");
        } else {
            EXPECT_EQ(UndoResultText(result), "0 of 1 restored");
            EXPECT_EQ(UndoListText(result).toStdString(),
                      file + "\tno longer in the Trash; another file has its place there\n");
            EXPECT_FALSE(Exists(file));
        }
        // In all three cases a further undo could achieve nothing, so no entry is kept, not even
        // for the file that is lost.
        EXPECT_EQ(restarted.State(), TJournalState::Empty);
        // Frees the name a.txt again, which the next case expects its own file to get.
        Cli("trash-empty --trash-dir=" + Quoted(TrashPath("")));
    }
}

// A crash after the .trashinfo was written and before the file was moved
// leaves an entry trash clients list although the file never arrived.
TEST_F(UndoFromTheTrash, ATrashEntryWhoseFileNeverArrivedIsRemoved)
{
    const bool haveCli = HaveTrashCli();
    // Two things clear such an entry away: an undo, and the start of the next delete.
    for (const bool byUndo : {true, false}) {
        SCOPED_TRACE(byUndo ? "by undo" : "by the next delete");
        const std::string file = tree.File(byUndo ? "docs/a.txt" : "docs/b.txt", "stays");
        const std::string info = TrashPath(byUndo ? "info/a.txt.trashinfo" : "info/b.txt.trashinfo");
        {
            TDeleteJournal journal(journalPath);
            ASSERT_TRUE(journal.BeginBatch(dmTrash));
            // Many moves before the last one: the next delete reads only
            // the journal's end.
            for (int i = 0; !byUndo && i < 600; ++i)
                ASSERT_TRUE(MoveToTrash(tree.File("many/f" + std::to_string(i), "x"), nullptr, &journal));
            // The move is called off where a crash would have ended it; the
            // .trashinfo is put back as the crash would have left it.
            std::string written;
            TTrashResult r = TrashFile(file, [&](const TTrashResult& planned) {
                // Records the move as a real delete would at this moment, and reads the .trashinfo
                // while it exists. Returning false then makes TrashFile remove it and leave the
                // file alone.
                EXPECT_TRUE(journal.RecordMove(planned.OriginalPath, planned.TrashedPath(), planned.InfoPath));
                written = ReadWholeFile(planned.InfoPath);
                return false;
            });
            ASSERT_FALSE(r.Ok);
            // tree.File takes paths below the root, so the root and the slash after it are cut
            // off.
            tree.File(info.substr(tree.Root().size() + 1), written);
        }
        ASSERT_TRUE(Exists(info));
        if (haveCli) {
            ASSERT_NE(RunShell("trash-list").find(" " + file + "\n"), std::string::npos);
        }

        TDeleteJournal journal(journalPath);
        if (byUndo) {
            TUndoResult result = UndoLastDelete(journal);
            // The file never moved, so it does not enter the total: "0 of 0", with the list
            // explaining why.
            EXPECT_EQ(UndoResultText(result), "0 of 0 restored");
            EXPECT_EQ(UndoListText(result).toStdString(), file + "\tnever moved; it is still at its path\n");
        } else {
            // Beginning a batch has to look at the old journal before replacing it, since
            // afterwards nothing would tell which .trashinfo was left over.
            ASSERT_TRUE(journal.BeginBatch(dmTrash));
            journal.EndBatch();
        }
        EXPECT_FALSE(Exists(info));
        EXPECT_EQ(ReadWholeFile(file), "stays");
        if (haveCli) {
            EXPECT_EQ(RunShell("trash-list").find(file), std::string::npos);
        }
    }
}

// Undo acts only on a regular file in a trash's files/ folder or in a
// Dupe$$$$ tree at the place of its path, and removes only that file's own
// .trashinfo: a journal from elsewhere moves and unlinks nothing.
TEST_F(UndoDelete, AJournalThisProgramDidNotWriteMovesNothing)
{
    const std::string plain = tree.File("data/ordinary.txt", "ordinary");
    const std::string folder = tree.Folder("data/a folder");
    tree.File("data/a folder/inside.txt", "inside");
    // It looks like trash metadata but lies outside a trash's info/ folder, so it must survive
    // even when a journal names it.
    const std::string infoLike = tree.File("data/notes.trashinfo", "[Trash Info]\nPath=/nowhere\n");
    // A real file in a Dupe$$$$ tree, but at elsewhere/x.txt, while the journal claims it came
    // from back/x.txt. Its place does not fit that path.
    const std::string dupe = tree.File("Dupe$$$$/elsewhere/x.txt", "x");
    tree.File("Trash/files/y.txt", "y");
    // This one does lie in a files/ folder, but Trash/info was never made. One entry names a
    // foreign .trashinfo for it, the other names its proper one, which does not exist.
    const std::string trashed = tree.Path("Trash/files/y.txt");
    auto enc = [](const std::string& path) { return PercentEncodePath(path); };
    // The first journal points at a file outside Dupe$$$$, at a folder and at the misplaced x.txt.
    // The last starts inside Dupe$$$$ but climbs out with "..", so a comparison of the leading
    // folders alone would accept it.
    const struct {
        const char* Name;
        std::string Text;
    } journals[] = {
        {"first format, dupe",
         "Pairsift delete journal 1\nbatch dupe 1\n"
         "move 1 " +
             enc(tree.Path("back/ordinary.txt")) + " " + enc(plain) +
             " -\ndone 1\n"
             "move 2 " +
             enc(tree.Path("back/folder")) + " " + enc(folder) +
             " -\ndone 2\n"
             "move 3 " +
             enc(tree.Path("back/x.txt")) + " " + enc(dupe) + " -\ndone 3\n"},
        {"first format, trash",
         "Pairsift delete journal 1\nbatch trash 1\n"
         "move 1 " +
             enc(tree.Path("back/ordinary.txt")) + " " + enc(plain) + " " + enc(infoLike) +
             "\ndone 1\n"
             "move 2 " +
             enc(tree.Path("back/y.txt")) + " " + enc(trashed) + " " + enc(infoLike) +
             "\ndone 2\n"
             "move 3 " +
             enc(tree.Path("back/z.txt")) + " " + enc(trashed) + " " + enc(tree.Path("Trash/info/y.txt.trashinfo")) +
             "\ndone 3\n"},
        {"this format, a path with ..",
         "Pairsift delete journal 2\nbatch dupe 1\n"
         "move 1 " +
             enc(tree.Path("back/../data/x.txt")) + " " + enc(tree.Path("Dupe$$$$/../data/ordinary.txt")) +
             " - 1 2 8 0 0 700 /\ndone 1\n"},
    };
    for (const auto& j : journals) {
        SCOPED_TRACE(j.Name);
        tree.File("app/pairsift.JNL", j.Text);
        TDeleteJournal journal(journalPath);
        TUndoResult result = UndoLastDelete(journal);
        EXPECT_EQ(result.Restored, 0);
        EXPECT_EQ(ReadWholeFile(plain), "ordinary");
        EXPECT_EQ(ReadWholeFile(tree.Path("data/a folder/inside.txt")), "inside");
        EXPECT_EQ(ReadWholeFile(infoLike), "[Trash Info]\nPath=/nowhere\n");
        EXPECT_EQ(ReadWholeFile(dupe), "x");
        EXPECT_EQ(ReadWholeFile(trashed), "y");
        // Refusing comes before preparing: not even the folder for the restored files may have
        // been created.
        EXPECT_FALSE(Exists(tree.Path("back")));
        // At least one of the two lists must say something, so a journal that is refused is not
        // passed over in silence.
        EXPECT_FALSE(result.Refused.empty() && result.NotRestored.empty());
        // rfind with position 0 looks at the start of the text alone, which makes this a test of
        // the prefix.
        for (const TNotRestored& n : result.Refused)
            EXPECT_EQ(n.Reason.rfind("left alone: ", 0), 0u) << n.Reason;
    }
}

// One writer at a time: while a delete holds the journal, a second window's
// delete and undo do nothing and say so, and the first delete's journal stays.
TEST_F(UndoDelete, ASecondWindowNeitherReplacesNorUndoesTheJournalInUse)
{
    const std::string a = tree.File("data/a.txt", "a");
    // Both objects use the same path and stand for two windows. The first holds the journal from
    // BeginBatch to EndBatch.
    TDeleteJournal first(journalPath);
    ASSERT_TRUE(first.BeginBatch(dmDupeFolder));
    ASSERT_TRUE(MoveToDupe(a, first));

    TDeleteJournal second(journalPath);
    EXPECT_FALSE(second.BeginBatch(dmDupeFolder));
    EXPECT_TRUE(second.HeldElsewhere());
    const std::string b1 = tree.File("data/b1.txt", "b"), b2 = tree.File("data/b2.txt", "b");
    TDeleteResult deleted = ExecutePlannedDelete(PlanOf({b2}, {b1}), dmDupeFolder, nullptr, &second);
    // The delete has to give up before its first move. The file stays, and is listed with the
    // reason the user will see.
    EXPECT_TRUE(deleted.JournalBusy);
    EXPECT_EQ(deleted.Removed, 0);
    ASSERT_EQ(deleted.NotRemoved.size(), 1u);
    EXPECT_EQ(deleted.NotRemoved[0].Reason, kJournalBusy);
    EXPECT_TRUE(Exists(b2));
    TUndoResult undone = UndoLastDelete(second);
    EXPECT_TRUE(undone.Busy);
    EXPECT_EQ(UndoResultText(undone),
              "Another Pairsift window is deleting or restoring files; try again when it is done.");
    // The refused undo has not touched the first window's move, although its entry was already on
    // disk.
    EXPECT_FALSE(Exists(a));

    // The first delete goes on recording into its own journal.
    const std::string c = tree.File("data/c.txt", "c");
    ASSERT_TRUE(MoveToDupe(c, first));
    first.EndBatch();
    // EndBatch has let go of the journal, so the second window may undo now. It finds both moves
    // of the first batch, the one before and the one after its own attempts.
    TUndoResult result = UndoLastDelete(second);
    EXPECT_EQ(UndoResultText(result), "2 of 2 restored");
    EXPECT_EQ(ReadWholeFile(a), "a");
    EXPECT_EQ(ReadWholeFile(c), "c");
}

// A volume that is not mounted keeps its moves in the journal, so they can
// be undone once it is back.
TEST_F(UndoDelete, MovesOnAVolumeThatIsNotMountedWaitForIt)
{
    const std::string image = tree.Path("volume.img"), vol = tree.Folder("vol");
    int status = -1;
    // truncate makes a sparse 8 MB file, and -F lets mkfs.ext2 accept it although it is not a
    // block device.
    RunShell("sh -c 'truncate -s 8M " + Quoted(image) + " && mkfs.ext2 -q -F " + Quoted(image) + "'", &status);
    // The output is exactly "0" and a line feed when mount succeeded and printed nothing; a
    // message or another status skips the test.
    if (status != 0 || RunShell("mount -o loop " + Quoted(image) + " " + Quoted(vol) + " 2>&1; echo $?") != "0\n")
        GTEST_SKIP() << "cannot mount a loop volume here (needs root and loop devices)";
    struct TUnmount {
        std::string Path;
        // Runs before the fixture removes its tree. The test also unmounts on its own, so a
        // complaint that nothing is mounted is dropped.
        ~TUnmount() { RunShell("umount " + Quoted(Path) + " 2>/dev/null"); }
    } unmount{vol};
    // vol is now the top of the mounted file system, so the mode is set there and not on the
    // folder underneath.
    ASSERT_EQ(::chmod(vol.c_str(), 0755), 0);
    const std::string files[] = {tree.File("vol/docs/a.txt", "a"), tree.File("vol/docs/b.txt", "b")};
    {
        TDeleteJournal journal(journalPath);
        ASSERT_TRUE(journal.BeginBatch(dmDupeFolder));
        // Here the volume is not passed in: MoveToDupeFolder has to find the mount by itself, and
        // the check below shows Dupe$$$$ at its top.
        for (const std::string& f : files)
            ASSERT_TRUE(MoveToDupeFolder(f, nullptr, &journal));
        journal.EndBatch();
    }
    ASSERT_EQ(ReadWholeFile(vol + "/Dupe$$$$/docs/a.txt"), "a");
    // What remains at vol is the empty folder that served as mount point. The path exists but the
    // files do not, which must not be taken for files deleted from Dupe$$$$.
    ASSERT_EQ(RunShell("umount " + Quoted(vol) + " 2>&1; echo $?"), "0\n");

    TDeleteJournal journal(journalPath);
    TUndoResult result = UndoLastDelete(journal);
    EXPECT_EQ(UndoResultText(result), "0 of 2 restored");
    for (const std::string& f : files)
        EXPECT_NE(UndoListText(result).toStdString().find(f + "\tthe volume of " + vol + " is not mounted"),
                  std::string::npos)
            << UndoListText(result).toStdString();
    EXPECT_FALSE(Exists(files[0]));
    // Keeping the entries is the point: had the undo cleared them as lost, mounting the volume
    // again would not help.
    EXPECT_EQ(journal.State(), TJournalState::Moves);

    ASSERT_EQ(RunShell("mount -o loop " + Quoted(image) + " " + Quoted(vol) + " 2>&1; echo $?"), "0\n");
    result = UndoLastDelete(journal);
    EXPECT_EQ(UndoResultText(result), "2 of 2 restored");
    EXPECT_EQ(ReadWholeFile(files[0]), "a");
    EXPECT_EQ(ReadWholeFile(files[1]), "b");
    EXPECT_EQ(journal.State(), TJournalState::Empty);
}

// A folder that undo has to make again gets the mode the file's folder had;
// one the journal does not know stays private.
TEST_F(UndoDelete, FoldersMadeAgainGetTheModeTheyHad)
{
    // The umask belongs to the whole process and is put back at the end. 022 takes nothing from
    // the modes 0700, 0750 and 0755 used below, so a difference comes from undo.
    const mode_t oldMask = ::umask(022);
    const struct {
        const char* Name;
        mode_t Mode;       // of the file's folder before the delete
        bool FirstFormat;  // the journal does not know the mode
        mode_t Remade;
    } cases[] = {
        {"private", 0700, false, 0700},
        {"shared with the group", 0750, false, 0750},
        {"open", 0755, false, 0755},
        {"unknown", 0755, true, 0700},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string rel = std::string("m/") + std::to_string(&c - cases) + "/inner";
        const std::string file = tree.File(rel + "/f.txt", "f");
        // Set after the file is created and on the inner folder alone, the one whose mode a delete
        // can record.
        ASSERT_EQ(::chmod(tree.Path(rel).c_str(), c.Mode), 0);
        TDeleteJournal journal(journalPath);
        ASSERT_TRUE(journal.BeginBatch(dmDupeFolder));
        ASSERT_TRUE(MoveToDupe(file, journal));
        journal.EndBatch();
        // Declared outside the if so that the made-up mount table stays in force until this round
        // is over, the undo included.
        std::unique_ptr<TScopedMountTable> table;
        if (c.FirstFormat) {
            // A journal of the first format tells the volume by the paths:
            // the tree must be one.
            table = std::make_unique<TScopedMountTable>(tree);
            // What a journal of the first format says of the same move.
            tree.File("app/pairsift.JNL", "Pairsift delete journal 1\nbatch dupe 1\nmove 1 " + PercentEncodePath(file) +
                                              " " + PercentEncodePath(Dupe(rel + "/f.txt")) + " -\ndone 1\n");
        }
        // Removes m/0 in the first case, that is the file's folder and the one above it, so undo
        // has to make both.
        ASSERT_EQ(
            RunShell("rm -r " + Quoted(tree.Path(std::string("m/") + std::to_string(&c - cases))) + " && echo ok"),
            "ok\n");
        TUndoResult result = UndoLastDelete(journal);
        EXPECT_EQ(UndoResultText(result), "1 of 1 restored") << UndoListText(result).toStdString();
        struct stat st;
        ASSERT_EQ(::stat(tree.Path(rel).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.Remade);
        // For inner = m/0/inner this is m/0. It gets 0700 even where inner gets 0755, because the
        // mode is known for the file's own folder alone.
        ASSERT_EQ(::stat(std::string(DirName(tree.Path(rel))).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode_t(0700)) << "a folder above it, whose mode nobody recorded";
    }
    ::umask(oldMask);
}

// A Dupe$$$$ folder another user made, or one other users can write to,
// could have its files swapped: it is not used, and an undo from it puts
// nothing back.
TEST_F(UndoDelete, ADupeFolderThatIsNotOursIsNeitherUsedNorUndoneFrom)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a folder to another user";
    const struct {
        const char* Name;
        // Changes the Dupe$$$$ folder it is given. An ASSERT inside returns from the lambda and
        // not from the test, which then goes on.
        std::function<void(const std::string&)> Spoil;
        const char* Why;
    } cases[] = {
        {"another user's", [](const std::string& f) { ASSERT_EQ(::chown(f.c_str(), 65534, 65534), 0); },
         "belongs to another user"},
        {"writable by all", [](const std::string& f) { ASSERT_EQ(::chmod(f.c_str(), 0777), 0); },
         "can be written by other users"},
        {"writable by the group", [](const std::string& f) { ASSERT_EQ(::chmod(f.c_str(), 0770), 0); },
         "can be written by other users"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The volume is new for each case, while the journal stays in the fixture's tree, out of
        // reach of the changed owners and modes.
        TTestTree vol;
        const std::string file = vol.File("docs/a.txt", "a");
        const std::string dupe = vol.Folder("Dupe$$$$");
        c.Spoil(dupe);
        std::string why;
        // The home folder is passed as well, and the check below makes sure that a refused volume
        // does not lead to a Dupe$$$$ there instead.
        EXPECT_FALSE(MoveToDupeFolderOn(file, vol.Root(), vol.Folder("home"), &why));
        EXPECT_EQ(why, dupe + " " + c.Why);
        EXPECT_EQ(ReadWholeFile(file), "a");
        EXPECT_FALSE(Exists(dupe + "/docs"));
        EXPECT_FALSE(Exists(vol.Path("home/Dupe$$$$")));

        // Made ours for the move, then handed over: the undo leaves it.
        ASSERT_EQ(::chown(dupe.c_str(), 0, 0), 0);
        // Together with the chown above this reverses whichever change the case made, so the same
        // folder is accepted for the move.
        ASSERT_EQ(::chmod(dupe.c_str(), 0700), 0);
        TDeleteJournal journal(journalPath);
        ASSERT_TRUE(journal.BeginBatch(dmDupeFolder));
        ASSERT_TRUE(MoveToDupeFolderOn(file, vol.Root(), "", nullptr, &journal));
        journal.EndBatch();
        // The change comes after the move was recorded, so undo has to examine the folder again
        // and cannot rely on its state at the delete.
        c.Spoil(dupe);
        TUndoResult result = UndoLastDelete(journal);
        EXPECT_EQ(UndoResultText(result), "0 of 1 restored");
        EXPECT_EQ(UndoListText(result).toStdString(),
                  file + "\t" + dupe + " " + c.Why + "; it stays at " + dupe + "/docs/a.txt\n");
        EXPECT_FALSE(Exists(file));
        // Leaves no entry from this case for the next one to meet.
        journal.Clear();
    }
}

// An undo stopped between two files keeps the rest for the next one, and a
// journal of many entries is read whole.
TEST_F(UndoDelete, AStoppedUndoLeavesTheRestToTheNext)
{
    std::vector<std::string> files;
    TDeleteJournal journal(journalPath);
    ASSERT_TRUE(journal.BeginBatch(dmDupeFolder));
    for (int i = 0; i < 50; ++i) {
        // The content is the file's number, so two files restored to each other's paths would be
        // noticed.
        files.push_back(tree.File("data/f" + std::to_string(i), std::to_string(i)));
        ASSERT_TRUE(MoveToDupe(files.back(), journal));
    }
    journal.EndBatch();
    TUndoProgress progress;
    // Set before the undo starts, so it stops ahead of its first file and the outcome does not
    // depend on timing.
    progress.Cancel = true;
    TUndoResult result = UndoLastDelete(journal, &progress);
    EXPECT_TRUE(result.Cancelled);
    EXPECT_EQ(result.Restored, 0);
    // Read by a new object, so the stopped undo has left the 50 entries on disk and not just in
    // memory.
    EXPECT_EQ(TDeleteJournal(journalPath).Load().Entries.size(), 50u);
    // The caller has to reset the flag; the same progress object serves the second run.
    progress.Cancel = false;
    result = UndoLastDelete(journal, &progress);
    EXPECT_EQ(UndoResultText(result), "50 of 50 restored");
    // Total describes the run at hand: the 50 of the stopped run are not added, which would make
    // 100.
    EXPECT_EQ(progress.Total.load(), 50);
    EXPECT_EQ(progress.Done.load(), 50);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(ReadWholeFile(files[size_t(i)]), std::to_string(i));
}
