// The command line acting on what it found: keep rules, the four actions, a
// dry run, and --undo through the journal, run as the real program.
#include "removal/DeleteJournal.h"
#include "tests/CliProcess.h"
#include "tests/LoopVolume.h"
#include "tests/TestTree.h"
#include "tests/WaitHelpers.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <random>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Status holds the exit code, or 128 plus the signal number when a signal ended the program; -1
// means no result has been stored yet.
struct TRun {
    int Status = -1;
    std::string Out, Err;
};

// Returns without waiting, so the caller must reap the pid. RunCli does so at once, while the kill
// test polls and may send a signal first.
pid_t Start(const std::vector<std::string>& args, const std::string& outPath, const std::string& errPath)
{
    return SpawnCli(args, outPath, errPath);
}

// Runs the program to its end and gathers its result. The output files live in a tree of their
// own, apart from the folders the tests scan, and are read only after waitpid, when the program
// has finished writing.
TRun RunCli(const std::vector<std::string>& args)
{
    TTestTree io;
    TRun run;
    const pid_t pid = Start(args, io.Path("out"), io.Path("err"));
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Exit code 2 stays 2, while death by SIGKILL (9) becomes 137, so a crash cannot pass for the
    // 0, 2 or 4 the tests expect.
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.Out = ReadWholeFile(io.Path("out"));
    run.Err = ReadWholeFile(io.Path("err"));
    return run;
}

// Uses lstat, so a symbolic link left in place of a file would be reported as itself. A failure
// marks the test as failed but does not stop it: the caller then goes on with a zeroed struct.
struct stat StatOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

// Two copies of one text: a/f older and private, b/f newer.
struct TPair {
    // The root must already exist, since only a and b are created below it. Times are set last
    // because writing the content would change them again. By the end a/f has mode 0644 (under a
    // usual umask) and b/f has 0600.
    explicit TPair(TTestTree& tree, const std::string& root)
    {
        ::mkdir((root + "/a").c_str(), 0755);
        ::mkdir((root + "/b").c_str(), 0755);
        Old = root + "/a/f";
        New = root + "/b/f";
        for (const std::string& p : {Old, New}) {
            int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            EXPECT_EQ(::write(fd, "same bytes\n", 11), 11);
            ::close(fd);
        }
        ::chmod(New.c_str(), 0600);
        // Each array is access time, then modification time. All four nanosecond values differ, so
        // a swap of the two times or of the two files shows up in a comparison.
        const struct timespec older[2] = {{1500000000, 111}, {1500000000, 222}};
        const struct timespec newer[2] = {{1600000000, 333}, {1600000000, 444}};
        ::utimensat(AT_FDCWD, Old.c_str(), older, 0);
        ::utimensat(AT_FDCWD, New.c_str(), newer, 0);
        (void)tree;
    }
    std::string Old, New;
};

TEST(CliAct, DryRunChangesNothingThenLinkAndUndoGiveBackAnIndependentFile)
{
    TTestTree tree;
    TPair pair(tree, tree.Folder("data"));
    const std::string journal = tree.Path("j.JNL");
    // Taken before any run, so the dry run can be shown to leave the same inode behind.
    const struct stat before = StatOf(pair.New);

    TRun dry = RunCli({"--keep", "oldest", "--link", "--dry-run", "--journal", journal, tree.Path("data")});
    EXPECT_EQ(dry.Status, 0) << dry.Err;
    // New is dated 1600000000 and Old 1500000000, so the "oldest" rule keeps Old and New is the
    // one to be replaced.
    EXPECT_EQ(dry.Out, "would-link " + pair.New + " -> " + pair.Old + "\n");
    EXPECT_EQ(StatOf(pair.New).st_ino, before.st_ino);
    // A dry run must not even create the journal, so access has to fail here.
    EXPECT_NE(::access(journal.c_str(), F_OK), 0);

    TRun link = RunCli({"--keep", "oldest", "--link", "--journal", journal, tree.Path("data")});
    EXPECT_EQ(link.Status, 0) << link.Err;
    EXPECT_EQ(link.Out, "linked " + pair.New + " -> " + pair.Old + "\n");
    // The 11 bytes are the size of one copy: ten characters and the newline.
    EXPECT_NE(link.Err.find("1 of 1 replaced with hard links; 11 bytes freed"), std::string::npos) << link.Err;
    EXPECT_EQ(StatOf(pair.New).st_ino, StatOf(pair.Old).st_ino);
    EXPECT_EQ(ReadWholeFile(pair.New), "same bytes\n");

    TRun undo = RunCli({"--undo", "--journal", journal});
    EXPECT_EQ(undo.Status, 0) << undo.Err;
    EXPECT_NE(undo.Err.find("1 of 1 restored"), std::string::npos) << undo.Err;
    // While linked, New shared Old's inode and with it Old's mode and times. Mode 0600 and
    // nanoseconds 444 can therefore come back only from what was recorded before the replacement.
    const struct stat after = StatOf(pair.New);
    EXPECT_NE(after.st_ino, StatOf(pair.Old).st_ino);
    EXPECT_EQ(after.st_nlink, 1u);
    EXPECT_EQ(after.st_mode & 07777, 0600u);
    EXPECT_EQ(after.st_mtim.tv_sec, 1600000000);
    EXPECT_EQ(after.st_mtim.tv_nsec, 444);
    EXPECT_EQ(ReadWholeFile(pair.New), "same bytes\n");
    // Setting the mode while both names still shared an inode would have changed Old as well, so
    // Old is checked too.
    EXPECT_EQ(StatOf(pair.Old).st_mode & 07777, 0644u);

    // Nothing is left to undo.
    TRun again = RunCli({"--undo", "--journal", journal});
    EXPECT_EQ(again.Status, 0);
    EXPECT_NE(again.Err.find("nothing to undo"), std::string::npos) << again.Err;
}

TEST(CliAct, UsageErrors)
{
    TTestTree tree;
    const std::string d = tree.Folder("d");
    const std::vector<std::vector<std::string>> cases = {
        {"--link", d},                                // an action without a keep rule
        {"--keep", "biggest", "--trash", d},          // an unknown rule
        {"--keep", "newest", d},                      // a rule without an action
        {"--dry-run", d},                             // a dry run of nothing
        {"--keep", "first", "--trash", "--link", d},  // two actions
        {"--undo", d},                                // undo takes no folders
        {"--keep", "first", "--delete", "-0", d},     // -0 only lists
        {"--keep"},                                   // a missing value
    };
    for (const auto& args : cases) {
        // Each case must end with status 2 and the usage text; the first and last arguments in the
        // failure message tell which one went wrong.
        TRun run = RunCli(args);
        EXPECT_EQ(run.Status, 2) << args[0] << " " << args.back() << ": " << run.Err;
        EXPECT_NE(run.Err.find("usage:"), std::string::npos);
    }
}

TEST(CliAct, KeepInProtectsAFolderAndTheTrashListsTheOthers)
{
    TTestTree tree;
    // The home trash lies under XDG_DATA_HOME, so both variables are set before the program
    // starts, to keep the user's own trash out of the test.
    TScopedEnv home("HOME", tree.Folder("home").c_str());
    TScopedEnv data("XDG_DATA_HOME", tree.Folder("home/.local/share").c_str());
    TPair pair(tree, tree.Folder("data"));
    const std::string journal = tree.Path("j.JNL");
    // The protected folder holds the newer copy, so here Old is the one that goes, the reverse of
    // the "oldest" rule.
    TRun run = RunCli({"--keep-in", tree.Path("data/b"), "--trash", "--journal", journal, tree.Path("data")});
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Out, "trashed " + pair.Old + "\n");
    EXPECT_NE(::access(pair.Old.c_str(), F_OK), 0);
    EXPECT_EQ(ReadWholeFile(pair.New), "same bytes\n");
    // The listing is compared only where trash-list is installed. The space before and the newline
    // after the path make sure the whole path matches, not part of a longer one.
    if (RunShell("sh -c 'command -v trash-list'").find("trash-list") != std::string::npos) {
        EXPECT_NE(RunShell("trash-list").find(" " + pair.Old + "\n"), std::string::npos);
    }
    TRun undo = RunCli({"--undo", "--journal", journal});
    EXPECT_EQ(undo.Status, 0) << undo.Err;
    EXPECT_EQ(ReadWholeFile(pair.Old), "same bytes\n");
}

TEST(CliAct, JournalHeldElsewhereNothingIsDone)
{
    // Another run holds the journal's lock: each file is named with the
    // reason, nothing is replaced, and the status says nothing was done.
    TTestTree tree;
    TPair pair(tree, tree.Folder("data"));
    const std::string journal = tree.Path("j.JNL");
    // The lock is held by the test process while the program runs as another process, so holder
    // must outlive the run.
    TDeleteJournal holder(journal);
    ASSERT_TRUE(holder.Acquire());
    TRun run = RunCli({"--keep", "oldest", "--link", "--journal", journal, tree.Path("data")});
    EXPECT_EQ(run.Status, 4) << run.Err;
    EXPECT_NE(run.Err.find("not linked: " + pair.New + ": another window"), std::string::npos) << run.Err;
    EXPECT_NE(StatOf(pair.New).st_ino, StatOf(pair.Old).st_ino);
}

TEST(CliAct, JournalRoundTripOfAReplacement)
{
    TTestTree tree;
    TPair pair(tree, tree.Folder("data"));
    TDeleteJournal journal(tree.Path("j.JNL"));
    // Drives the journal directly in the order of a real replacement: open the batch, record the
    // pair, mark it done, close the batch. The files themselves are never linked, so their current
    // stat can serve as the expected values below.
    ASSERT_TRUE(journal.BeginBatch(dmHardLink));
    ASSERT_TRUE(journal.RecordReplace(pair.New, pair.Old));
    journal.RecordDone();
    journal.EndBatch();
    // The first pass reads what RecordReplace wrote, the second what Replace wrote from the loaded
    // entries. A field lost in rewriting would fail only in the second.
    for (int pass = 0; pass < 2; ++pass) {
        const TJournalBatch batch = journal.Load();
        ASSERT_EQ(batch.Mode, dmHardLink);
        ASSERT_EQ(batch.Entries.size(), 1u);
        const TJournalEntry& e = batch.Entries[0];
        const struct stat st = StatOf(pair.New), kept = StatOf(pair.Old);
        EXPECT_TRUE(e.Replacement);
        EXPECT_TRUE(e.Done);
        EXPECT_EQ(e.Origin, pair.New);
        EXPECT_EQ(e.Destination, pair.Old);
        EXPECT_EQ(e.Inode, uint64_t(st.st_ino));
        EXPECT_EQ(e.Size, 11u);
        EXPECT_EQ(e.FileMode, 0600u);
        EXPECT_EQ(e.Uid, unsigned(st.st_uid));
        EXPECT_EQ(e.MtimeNanoseconds, 444);
        EXPECT_EQ(e.AtimeSeconds, 1600000000);
        EXPECT_EQ(e.KeptInode, uint64_t(kept.st_ino));
        EXPECT_EQ(e.KeptMtimeNanoseconds, 222);
        // What an undo keeps for later is written back the same way.
        ASSERT_TRUE(journal.Acquire());
        ASSERT_TRUE(journal.Replace(dmHardLink, batch.Entries));
        journal.Release();
    }
}

TEST(CliAct, ReflinkOnlyWhereEveryVolumeCanShareExtents)
{
    TTestTree tree;
    {
        // The inner scope ends the ext4 volume before the btrfs one is set up. A skip here leaves
        // the whole test, so the btrfs half does not run either.
        TLoopVolume ext4(tree, "mkfs.ext4 -q -F", "ext4");
        if (!ext4.Mounted())
            GTEST_SKIP() << ext4.Why();
        TPair pair(tree, ext4.Root());
        TRun run = RunCli({"--keep", "oldest", "--reflink", "--journal", tree.Path("j.JNL"), ext4.Root()});
        EXPECT_EQ(run.Status, 4) << run.Err;
        EXPECT_NE(run.Err.find(ext4.Root() + " cannot share extents (ext4)"), std::string::npos) << run.Err;
        EXPECT_EQ(run.Out, "");
    }
    TLoopVolume btrfs(tree, "mkfs.btrfs -q -f", "btrfs");
    if (!btrfs.Mounted())
        GTEST_SKIP() << btrfs.Why();
    TPair pair(tree, btrfs.Root());
    ::setxattr(pair.New.c_str(), "user.tag", "x", 1, 0);
    const struct stat before = StatOf(pair.New);
    TRun run = RunCli({"--keep", "oldest", "--reflink", "--journal", tree.Path("j.JNL"), btrfs.Root()});
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_NE(run.Err.find("1 of 1 now share their copies' extents"), std::string::npos) << run.Err;
    const struct stat after = StatOf(pair.New);
    // Unlike a hard link, a reflink shares only data extents: New keeps its own inode, mode and
    // times.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(ReadWholeFile(pair.New), "same bytes\n");
    TRun undo = RunCli({"--undo", "--journal", tree.Path("j.JNL")});
    EXPECT_EQ(undo.Status, 0) << undo.Err;
    char value[4] = {};
    // getxattr returns the length of the value, 1 for "x", so this shows that the attribute is
    // still there after the undo.
    EXPECT_EQ(::getxattr(pair.New.c_str(), "user.tag", value, sizeof value), 1);
    EXPECT_EQ(StatOf(pair.New).st_mode & 07777, 0600u);
    EXPECT_EQ(ReadWholeFile(pair.New), "same bytes\n");
}

// kill -9 at random moments of a large --link run, then --undo: every path
// holds its own bytes again and none is missing. PAIRSIFT_KILL_FILES sets the
// number of replaced files (20000 for the full run).
TEST(CliAct, KilledDuringReplacementsUndoLosesNothing)
{
    int files = 2000;
    // Text that is not a number gives 0 from atoi, which is raised to 10, so the run always has
    // files to replace.
    if (const char* env = std::getenv("PAIRSIFT_KILL_FILES"))
        files = std::max(10, std::atoi(env));
    TTestTree tree;
    const std::string root = tree.Folder("data");
    tree.Folder("data/keep");
    tree.Folder("data/dupe");
    // Each number has its own text, so keep/7 matches only dupe/7 and a file restored from the
    // wrong entry is noticed.
    auto bytesOf = [](int i) { return "file " + std::to_string(i) + "\n"; };
    for (int i = 0; i < files; ++i) {
        tree.File("data/keep/" + std::to_string(i), bytesOf(i));
        tree.File("data/dupe/" + std::to_string(i), bytesOf(i));
    }
    const std::string journal = tree.Path("j.JNL");
    std::mt19937 random(std::random_device{}());
    // All rounds use the same files and journal, so each round relies on the undo before it having
    // restored everything.
    for (int round = 0; round < 3; ++round) {
        const pid_t pid = Start({"--keep-in", root + "/keep", "--link", "--journal", journal, root}, tree.Path("out"),
                                tree.Path("err"));
        // Killed once the journal has reached a random size (each entry
        // takes about 150 bytes): anywhere from the first replacement to the last.
        const off_t killAt = off_t(200 + random() % (uint64_t(files) * 150));
        bool killed = false;
        // Set once waitpid has reaped the program. After that the pid must not be waited for or
        // killed again, as the system may give it to another process.
        bool ended = false;
        int status = 0;
        // Polls until the run ends by itself or the journal reaches killAt.
        const bool reached = PollUntil([&] {
            if (!ended && ::waitpid(pid, &status, WNOHANG) == pid)
                ended = true;
            struct stat st;
            return ended || (::stat(journal.c_str(), &st) == 0 && st.st_size >= killAt);
        });
        // Also covers a poll that timed out, so the program is stopped and reaped before the
        // assertion below can leave the test.
        if (!ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            // The program may still finish between the last poll and the signal; WIFSIGNALED tells
            // the two apart.
            killed = reached && WIFSIGNALED(status);
        }
        ASSERT_TRUE(reached) << "the replacing run neither ended nor wrote its journal";
        TRun undo = RunCli({"--undo", "--journal", journal});
        EXPECT_TRUE(undo.Status == 0) << undo.Err.substr(0, 2000);
        // Prints only the last line of the undo's output: the search starts before the final
        // newline, so "a\nb\n" yields "b\n". With no earlier newline, npos + 1 wraps to 0 and the
        // whole text is printed.
        if (std::getenv("PAIRSIFT_KILL_VERBOSE"))
            std::fprintf(stderr, "round %d: %s; undo: %s", round, killed ? "killed" : "ended first",
                         undo.Err.substr(undo.Err.rfind('\n', undo.Err.size() - 2) + 1).c_str());
        for (int i = 0; i < files; ++i) {
            const std::string path = root + "/dupe/" + std::to_string(i);
            ASSERT_EQ(ReadWholeFile(path), bytesOf(i)) << path;
            // The content alone cannot show that the undo worked, since a file still linked to its
            // kept copy has the same bytes; a link count of 1 does.
            ASSERT_EQ(StatOf(path).st_nlink, 1u) << path;
        }
    }
}

}  // namespace
