// Replacing a duplicate by a hard link or by shared extents on real file
// systems: loop-mounted ext4, btrfs and XFS made inside the test's own
// temporary folder (skipped where they cannot be made or mounted).
#include "platform/FileReplace.h"

#include "tests/LoopVolume.h"
#include "tests/TestTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <memory>
#include <random>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Handed to posix_spawn so that the shell inherits the test's environment, including the PATH by
// which it finds sleep.
extern char** environ;

namespace {

// Gives the same bytes for the same size and seed, so a failure can be repeated. The generator
// yields 8 bytes at a time and the last copy is clipped to what is left: for a size of 1234 the
// final step starts at 1232 and copies 2 bytes.
std::string RandomBytes(size_t size, uint64_t seed)
{
    std::mt19937_64 random(seed);
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; i += 8) {
        uint64_t value = random();
        std::memcpy(&bytes[i], &value, std::min<size_t>(8, size - i));
    }
    return bytes;
}

// Creates the file or rewrites it in place: O_TRUNC keeps the inode of an existing file, and with
// it any other hard link to it. A failed ASSERT returns from this helper alone, and the calling
// test goes on with the failure recorded.
void WriteFile(const std::string& path, const std::string& bytes)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    // The result of close counts too, since a file system may report a failed write only here.
    ASSERT_EQ(::close(fd), 0);
}

// Looks at the name itself and does not follow a link. On failure the test is marked as failed and
// the caller gets a zeroed struct, so inode 0 in a later message points back to here.
struct stat StatOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path << ": " << std::strerror(errno);
    return st;
}

// Gives what a caller would have noted about the file when it looked at it. The tests pass it on
// unchanged for a file that is as it was seen, or alter one field to imitate a change.
TFileIdentity IdentityOf(const std::string& path)
{
    TFileIdentity id;
    EXPECT_TRUE(ReadFileIdentity(path, id)) << path;
    return id;
}

// The names a folder holds, so a test sees any temporary name left behind.
std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    // A folder that cannot be opened looks like an empty one.
    if (dir == nullptr)
        return names;
    while (struct dirent* entry = ::readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    ::closedir(dir);
    // readdir promises no order, and callers compare whole lists from before and after.
    std::sort(names.begin(), names.end());
    return names;
}

// Counts a file's extents and those the file system reports as shared.
struct TExtents {
    int Count = 0;
    int Shared = 0;
};

// Asks the kernel for the file's extent map, up to 1024 extents a call, and goes on behind the
// last one until the kernel marks the end. A file that cannot be opened or mapped gives zero for
// both counts, so a test that expects sharing must also check that Count is above 0.
TExtents ExtentsOf(const std::string& path)
{
    TExtents extents;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return extents;
    constexpr int Max = 1024;
    // struct fiemap ends in an array without a size of its own, so the room for the extents is
    // allocated behind the header.
    std::vector<char> buffer(sizeof(fiemap) + Max * sizeof(fiemap_extent));
    auto* map = reinterpret_cast<fiemap*>(buffer.data());
    uint64_t start = 0;
    for (;;) {
        // The kernel writes its results into the same buffer, so the request is built afresh for
        // each round.
        std::memset(buffer.data(), 0, buffer.size());
        map->fm_start = start;
        map->fm_length = FIEMAP_MAX_OFFSET - start;
        // Has the file written out first, so that data still waiting in memory has its place on
        // disk before the extents are listed.
        map->fm_flags = FIEMAP_FLAG_SYNC;
        map->fm_extent_count = Max;
        if (::ioctl(fd, FS_IOC_FIEMAP, map) != 0 || map->fm_mapped_extents == 0)
            break;
        bool last = false;
        for (unsigned i = 0; i < map->fm_mapped_extents; ++i) {
            const fiemap_extent& e = map->fm_extents[i];
            ++extents.Count;
            if (e.fe_flags & FIEMAP_EXTENT_SHARED)
                ++extents.Shared;
            last = last || (e.fe_flags & FIEMAP_EXTENT_LAST);
            // The next request begins right after the last extent seen, so none is counted twice
            // when a file needs several rounds.
            start = e.fe_logical + e.fe_length;
        }
        if (last)
            break;
    }
    ::close(fd);
    return extents;
}

// Returns the value, or the error as text in angle brackets, so that a failed comparison prints
// why the attribute could not be read. A value above 256 bytes also ends as an error text.
std::string XattrOf(const std::string& path, const char* name)
{
    char value[256];
    ssize_t got = ::lgetxattr(path.c_str(), name, value, sizeof value);
    return got < 0 ? std::string("<none: ") + std::strerror(errno) + ">" : std::string(value, size_t(got));
}

// A process of its own that holds path open for writing until it is ended.
class TWriterProcess {
public:
    explicit TWriterProcess(const std::string& path)
    {
        // The path arrives as $0, which spares it any quoting inside the script. The >> opens for
        // appending, so the file's bytes stay as they are, and the second exec turns the shell
        // itself into sleep: descriptor 3 stays open in the very process whose id Pid() returns.
        const char* argv[] = {"/bin/sh", "-c", "exec 3>>\"$0\"; exec sleep 600", path.c_str(), nullptr};
        if (::posix_spawn(&pid_, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
            pid_ = -1;
    }
    // Kills the process and waits for it, so that once the destructor returns the descriptor is
    // closed and the file counts as unopened again. The sleep of 600 seconds bounds its life
    // should the test die first.
    ~TWriterProcess()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // A copy would hold the same process id and would kill and wait for it a second time.
    TWriterProcess(const TWriterProcess&) = delete;
    TWriterProcess& operator=(const TWriterProcess&) = delete;
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// True when no entry begins with the prefix of the temporary links; rfind with position 0 matches
// at the start of the name and nowhere else. Names gives an empty list for a folder it cannot
// open, which counts as true here.
bool NoTemporaryNames(const std::string& folder)
{
    for (const auto& name : Names(folder))
        if (name.rfind(".pairsift-link-", 0) == 0)
            return false;
    return true;
}

}  // namespace

// ---- hard links -------------------------------------------------------------

TEST(FileReplaceHardLink, ReplacesOnExt4KeepingBytesAndFreeingSpace)
{
    TTestTree tree;
    TLoopVolume volume(tree, "mkfs.ext4 -q -F", "ext4");
    if (!volume.Mounted())
        GTEST_SKIP() << volume.Why();
    const std::string bytes = RandomBytes(4 << 20, 1);
    const std::string kept = volume.Path("kept");
    WriteFile(kept, bytes);
    ASSERT_EQ(::mkdir(volume.Path("d").c_str(), 0755), 0);
    std::vector<std::string> targets;
    for (int i = 0; i < 6; ++i) {
        targets.push_back(volume.Path("d/copy" + std::to_string(i)));
        WriteFile(targets.back(), bytes);
    }
    uint64_t before = volume.FreeBytes();
    uint64_t reported = 0;
    for (const auto& target : targets) {
        // The identity is read right before the call, so it describes the target as it is and
        // cannot be the cause of a refusal.
        TReplaceResult result = ReplaceWithHardLink(target, IdentityOf(target), kept);
        ASSERT_TRUE(result.Ok()) << target << ": " << result.Reason;
        reported += result.Bytes;
    }
    uint64_t after = volume.FreeBytes();
    // Six copies of 4 MiB each, so 25,165,824 bytes are to be reported.
    EXPECT_EQ(reported, targets.size() * bytes.size());
    // Asks for nine tenths of those bytes, about 22.6 million, since the file system's own
    // bookkeeping may take a little of what is freed.
    EXPECT_GE(after, before + targets.size() * bytes.size() * 9 / 10) << "before " << before << ", after " << after;
    struct stat keptSt = StatOf(kept);
    // Six targets and the kept name make seven names for one inode.
    EXPECT_EQ(keptSt.st_nlink, targets.size() + 1);
    for (const auto& target : targets) {
        EXPECT_EQ(StatOf(target).st_ino, keptSt.st_ino) << target;
        EXPECT_EQ(ReadWholeFile(target), bytes) << target;
    }
    EXPECT_TRUE(NoTemporaryNames(volume.Path("d")));
}

TEST(FileReplaceHardLink, RefusesAKeptCopyAtItsLinkLimit)
{
    TTestTree tree;
    // A further hard link takes a folder entry and no inode, so a small fixed number of inodes is
    // enough for tens of thousands of names.
    TLoopVolume volume(tree, "mkfs.ext4 -q -F -N 4096", "ext4");
    if (!volume.Mounted())
        GTEST_SKIP() << volume.Why();
    const std::string kept = volume.Path("kept");
    WriteFile(kept, "same bytes");
    ASSERT_EQ(::mkdir(volume.Path("links").c_str(), 0755), 0);
    // Link until the file system says no: ext4 allows 65,000 names a file.
    int made = 1;
    // made is the number of names the file has: it starts at 1 for kept itself and grows with each
    // link that succeeds. The bound of 70000 ends the loop on a file system that sets no limit.
    for (; made < 70000; ++made) {
        if (::link(kept.c_str(), volume.Path("links/" + std::to_string(made)).c_str()) != 0) {
            // Any other error, such as a full disk, would mean that the limit was not reached and
            // the test proves nothing.
            ASSERT_EQ(errno, EMLINK) << std::strerror(errno);
            break;
        }
    }
    ASSERT_LT(made, 70000) << "the file system set no link limit";
    const std::string target = volume.Path("target");
    WriteFile(target, "same bytes");
    struct stat before = StatOf(target);
    TReplaceResult result = ReplaceWithHardLink(target, IdentityOf(target), kept);
    EXPECT_EQ(result.Status, TReplaceStatus::Refused);
    EXPECT_EQ(result.Error, EMLINK);
    EXPECT_NE(result.Reason.find("hard links"), std::string::npos) << result.Reason;
    EXPECT_EQ(StatOf(target).st_ino, before.st_ino);
    EXPECT_EQ(ReadWholeFile(target), "same bytes");
    // Here the link itself fails, so no temporary name may remain beside the target.
    EXPECT_TRUE(NoTemporaryNames(volume.Root()));
}

// Every refusal leaves the target's name, inode and bytes and its folder as
// they were.
TEST(FileReplaceHardLink, RefusesWhatItCannotReplaceSafely)
{
    TTestTree tree;
    TLoopVolume other(tree, "mkfs.ext4 -q -F", "other");
    const std::string kept = tree.File("k/kept", "the bytes");
    tree.Folder("t");
    ASSERT_EQ(::symlink(kept.c_str(), tree.Path("k/symlink").c_str()), 0);
    ASSERT_EQ(::mkfifo(tree.Path("k/fifo").c_str(), 0644), 0);
    // Gives the kept copy a second name, which is why its link count is expected to be 2 further
    // down.
    ASSERT_EQ(::link(kept.c_str(), tree.Path("t/already").c_str()), 0);
    if (other.Mounted())
        WriteFile(other.Path("kept"), "the bytes");

    struct TCase {
        const char* Name;
        std::string Kept;
        std::function<void(TFileIdentity&)> Expect;  // alters what the caller saw
        const char* Reason;
        TReplaceStatus Status;
    };
    const std::vector<TCase> cases = {
        {"kept is a symbolic link", tree.Path("k/symlink"), nullptr, "symbolic link", TReplaceStatus::Refused},
        {"kept is a folder", tree.Path("k"), nullptr, "not a regular file", TReplaceStatus::Refused},
        {"kept is a FIFO", tree.Path("k/fifo"), nullptr, "not a regular file", TReplaceStatus::Refused},
        {"kept is missing", tree.Path("k/gone"), nullptr, "cannot open the kept copy", TReplaceStatus::Refused},
        {"size changed", kept, [](TFileIdentity& id) { id.Size += 1; }, "changed since", TReplaceStatus::Refused},
        {"time changed", kept, [](TFileIdentity& id) { id.ModifiedNs += 1; }, "changed since", TReplaceStatus::Refused},
        {"another file now", kept, [](TFileIdentity& id) { id.Inode += 1; }, "changed since", TReplaceStatus::Refused},
        {"kept on another file system", other.Path("kept"), nullptr, "another file system", TReplaceStatus::Refused},
    };
    for (const auto& c : cases) {
        // Without the second volume there is no other file system to refuse, and just this case is
        // left out.
        if (!other.Mounted() && c.Kept == other.Path("kept"))
            continue;
        SCOPED_TRACE(c.Name);
        const std::string target = tree.File("t/target", "the bytes");
        struct stat before = StatOf(target);
        // Starts from the true identity, which Expect then alters by one in a single field. An
        // empty Expect leaves it as it is, and then the refusal must come from the kept copy.
        TFileIdentity expected = IdentityOf(target);
        if (c.Expect)
            c.Expect(expected);
        std::vector<std::string> names = Names(tree.Path("t"));
        TReplaceResult result = ReplaceWithHardLink(target, expected, c.Kept);
        EXPECT_EQ(result.Status, c.Status);
        EXPECT_NE(result.Reason.find(c.Reason), std::string::npos) << result.Reason;
        EXPECT_EQ(StatOf(target).st_ino, before.st_ino);
        EXPECT_EQ(ReadWholeFile(target), "the bytes");
        // Comparing the full list catches both a temporary link left behind and a name that has
        // gone missing.
        EXPECT_EQ(Names(tree.Path("t")), names);
    }

    // A name that already is the kept copy needs nothing.
    const std::string already = tree.Path("t/already");
    TReplaceResult same = ReplaceWithHardLink(already, IdentityOf(already), kept);
    EXPECT_EQ(same.Status, TReplaceStatus::NothingToDo);
    EXPECT_FALSE(same.Reason.empty());
    // Still the two names from the setup, so the call neither added a link nor dropped one.
    EXPECT_EQ(StatOf(kept).st_nlink, 2U);

    // A kept copy rewritten since the caller looked at it stands for nothing.
    const std::string target = tree.File("t/target", "the bytes");
    TFileIdentity keptSeen = IdentityOf(kept);
    // One nanosecond off is enough for the kept copy to count as changed.
    keptSeen.ModifiedNs -= 1;
    TReplaceResult stale = ReplaceWithHardLink(target, IdentityOf(target), kept, &keptSeen);
    EXPECT_EQ(stale.Status, TReplaceStatus::Refused);
    EXPECT_NE(stale.Reason.find("kept copy changed"), std::string::npos) << stale.Reason;
    EXPECT_NE(StatOf(target).st_ino, StatOf(kept).st_ino);
    // With the true time put back the same call goes through, so the refusal above came from that
    // one nanosecond and from nothing else.
    keptSeen.ModifiedNs += 1;
    EXPECT_TRUE(ReplaceWithHardLink(target, IdentityOf(target), kept, &keptSeen).Ok());
}

// A program writing into the file would go on writing into the old inode
// after the swap, and its writes would be lost; a program writing into the
// kept copy would change what the replaced name holds.
TEST(FileReplaceHardLink, RefusesAFileOpenForWriting)
{
    TTestTree tree;
    const std::string kept = tree.File("kept", "the bytes");
    const std::string target = tree.File("target", "the bytes");
    // Each round has a writer on one of the two files while the other is free, and both must lead
    // to a refusal.
    for (const std::string& written : {target, kept}) {
        SCOPED_TRACE(written);
        ino_t before = StatOf(target).st_ino;
        {
            // Lives only to the end of this block; the checks after it rely on its destructor
            // having ended the process.
            TWriterProcess writer(written);
            ASSERT_GT(writer.Pid(), 0);
            // Waits until the writer holds the file, as the scan of its open
            // files shows.
            std::string why;
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            // Spawning returns before the shell has opened the file, so without this wait the
            // replacement could run first and rightly succeed. The deadline of 30 seconds turns a
            // writer that does not start into a failure instead of a hang.
            while (OpenForWritingByProcScan(StatOf(written).st_dev, StatOf(written).st_ino, why) != 1) {
                ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the writer never opened the file";
                std::this_thread::yield();
            }
            EXPECT_NE(why.find(std::to_string(writer.Pid())), std::string::npos) << why;

            // Opened for reading only, so that the test's own descriptor is not itself a writer to
            // be found.
            int fd = ::open(written.c_str(), O_RDONLY | O_CLOEXEC);
            std::string reason;
            EXPECT_EQ(OpenForWriting(fd, reason), 1);
            EXPECT_NE(reason.find("open for writing"), std::string::npos) << reason;
            ::close(fd);

            TReplaceResult result = ReplaceWithHardLink(target, IdentityOf(target), kept);
            EXPECT_EQ(result.Status, TReplaceStatus::Refused);
            EXPECT_NE(result.Reason.find("open for writing"), std::string::npos) << result.Reason;
            EXPECT_EQ(StatOf(target).st_ino, before);
        }
        // Not open for writing any more (without root, other users'
        // processes may leave the answer open, -1).
        std::string reason;
        EXPECT_NE(OpenForWritingByProcScan(StatOf(written).st_dev, StatOf(written).st_ino, reason), 1) << reason;
    }
    // With the writers gone the same call replaces the file.
    TReplaceResult result = ReplaceWithHardLink(target, IdentityOf(target), kept);
    // The refusals left both files usable, and this shows that the open descriptor was the sole
    // obstacle.
    EXPECT_TRUE(result.Ok()) << result.Reason;
    EXPECT_EQ(StatOf(target).st_ino, StatOf(kept).st_ino);
}

// Another thread looks at every replaced name all the while: none is ever
// missing, since the link is made beside the name and renamed over it.
TEST(FileReplaceNames, NeverMissingDuring2000Replacements)
{
    TTestTree tree;
    const std::string bytes = "the same bytes in every file\n";
    const std::string keptA = tree.File("keptA", bytes);
    const std::string keptB = tree.File("keptB", bytes);
    std::vector<std::string> targets;
    for (int i = 0; i < 10; ++i)
        targets.push_back(tree.File("d/t" + std::to_string(i), bytes));

    std::atomic<bool> done{false};
    std::atomic<long> missing{0};
    std::atomic<long> passes{0};
    // Runs beside the replacements and looks at every target in turn. The body comes before the
    // test of done, so there is at least one pass even if the replacements finish before the
    // thread gets going. Only ENOENT counts as missing; the counters are atomic because two
    // threads use them.
    std::thread looker([&] {
        do {
            struct stat st {};
            for (const auto& target : targets)
                if (::stat(target.c_str(), &st) != 0 && errno == ENOENT)
                    ++missing;
            ++passes;
        } while (!done.load());
    });
    int replaced = 0;
    for (int i = 0; i < 2000; ++i) {
        // Each round links the names to the other kept file, so every call
        // really swaps a name.
        const std::string& target = targets[size_t(i) % targets.size()];
        // Targets 0 to 9 go to keptA, 10 to 19 to keptB, and so on: i = 13 takes target 3 and, as
        // 13 / 10 is 1, links it to keptB. With the same kept file each time, later calls would
        // find nothing to do.
        const std::string& kept = (i / int(targets.size())) % 2 == 0 ? keptA : keptB;
        TReplaceResult result = ReplaceWithHardLink(target, IdentityOf(target), kept);
        // Failures are recorded without leaving the loop, because returning while the looker
        // thread can still be joined would end the whole program.
        if (result.Ok())
            ++replaced;
        else
            ADD_FAILURE() << target << ": " << result.Reason;
    }
    // The flag ends the looker's loop, and the join must come before its counters are read and
    // before the locals it refers to are destroyed.
    done = true;
    looker.join();
    EXPECT_EQ(replaced, 2000);
    EXPECT_EQ(missing.load(), 0);
    EXPECT_GT(passes.load(), 0);
    for (const auto& target : targets)
        EXPECT_EQ(ReadWholeFile(target), bytes);
    EXPECT_TRUE(NoTemporaryNames(tree.Path("d")));
}

// ---- shared extents -----------------------------------------------------------

struct TReflinkVolume {
    // Serves both as the label of the volume and as the suffix of the test's name, for which
    // googletest takes only letters, digits and underscores.
    const char* Name;
    const char* Make;
};

// Carries no state of its own; it exists so that each TEST_P on it runs once for every volume
// listed below.
class FileReplaceExtents : public ::testing::TestWithParam<TReflinkVolume> {};

INSTANTIATE_TEST_SUITE_P(Volumes, FileReplaceExtents,
                         ::testing::Values(TReflinkVolume{"btrfs", "mkfs.btrfs -q -f"},
                                           TReflinkVolume{"xfs", "mkfs.xfs -q -f -m reflink=1"}),
                         [](const ::testing::TestParamInfo<TReflinkVolume>& info) { return info.param.Name; });

TEST_P(FileReplaceExtents, SharesTheWholeFileAndKeepsItsInodeOwnerModeTimesAndXattrs)
{
    TTestTree tree;
    TLoopVolume volume(tree, GetParam().Make, GetParam().Name);
    if (!volume.Mounted())
        GTEST_SKIP() << volume.Why();
    // Asserts first that the volume can share at all, so a failure further down is about the
    // replacement and not about the volume.
    ASSERT_TRUE(ProbeExtentSharing(volume.Root()).CanShare) << ProbeExtentSharing(volume.Root()).Reason;
    // More than two of the kernel's 16 MiB steps, and a tail short of a block.
    const std::string bytes = RandomBytes((40 << 20) + 1234, 2);
    const std::string kept = volume.Path("kept");
    const std::string target = volume.Path("target");
    WriteFile(kept, bytes);
    WriteFile(target, bytes);
    // 18 is the length of the text without its closing zero, which is therefore not part of the
    // value read back.
    ASSERT_EQ(::lsetxattr(target.c_str(), "user.note", "kept with the file", 18, 0), 0) << std::strerror(errno);
    ASSERT_EQ(::lchown(target.c_str(), 1234, 5678), 0);
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    // Access time first, then modified time. Both have odd nanoseconds, so that a time restored
    // only to the second would be noticed.
    const struct timespec times[2] = {{1000000000, 123456789}, {1200000000, 987654321}};
    ASSERT_EQ(::utimensat(AT_FDCWD, target.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    uint64_t freeBefore = volume.FreeBytes();
    // Taken after the owner, mode, attribute and times are set, since each of those moves the
    // change time.
    struct stat before = StatOf(target);

    TReplaceResult result = ShareExtentsWith(target, IdentityOf(target), kept);
    ASSERT_TRUE(result.Ok()) << result.Reason;
    EXPECT_EQ(result.Bytes, bytes.size());

    // Taken before the files are read back below, as reading may move the access time.
    struct stat after = StatOf(target);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, 1234U);
    EXPECT_EQ(after.st_gid, 5678U);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_nlink, 1U);
    EXPECT_EQ(after.st_atim.tv_sec, times[0].tv_sec);
    EXPECT_EQ(after.st_atim.tv_nsec, times[0].tv_nsec);
    EXPECT_EQ(after.st_mtim.tv_sec, times[1].tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, times[1].tv_nsec);
    // No call can set the change time to a chosen value, so finding it the same means the metadata
    // was left alone, not altered and then restored.
    EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
    EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
    EXPECT_EQ(XattrOf(target, "user.note"), "kept with the file");

    TExtents extents = ExtentsOf(target);
    EXPECT_GT(extents.Count, 0);
    // Every extent must be shared, the one with the 1234 odd bytes at the end included. A tail
    // left out would make Count larger than Shared.
    EXPECT_EQ(extents.Shared, extents.Count);
    uint64_t freeAfter = volume.FreeBytes();
    // Half of the 41,944,274 bytes, or 20,972,137, is asked for, which leaves room for the file
    // system's own use of space.
    EXPECT_GE(freeAfter, freeBefore + bytes.size() / 2) << "before " << freeBefore << ", after " << freeAfter;
    EXPECT_EQ(ReadWholeFile(target), bytes);
    EXPECT_EQ(ReadWholeFile(kept), bytes);
}

// A file whose bytes changed after the caller's check while its size and
// modified time were put back: the kernel compares under its lock and shares
// nothing.
TEST_P(FileReplaceExtents, BytesChangedAfterTheCheckShareNothing)
{
    TTestTree tree;
    TLoopVolume volume(tree, GetParam().Make, GetParam().Name);
    if (!volume.Mounted())
        GTEST_SKIP() << volume.Why();
    const std::string bytes = RandomBytes(1 << 20, 3);
    const std::string kept = volume.Path("kept");
    const std::string target = volume.Path("target");
    WriteFile(kept, bytes);
    WriteFile(target, bytes);
    // Noted before the byte is altered, as a caller would have it from its earlier comparison.
    TFileIdentity checked = IdentityOf(target);
    struct stat seen = StatOf(target);

    int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "!", 1, 500000), 1);
    // With the size the same and both times put back, the identity noted before still matches, so
    // only a comparison of the bytes can tell the difference.
    const struct timespec times[2] = {seen.st_atim, seen.st_mtim};
    ASSERT_EQ(::futimens(fd, times), 0);
    ASSERT_EQ(::close(fd), 0);
    std::string changed = bytes;
    changed[500000] = '!';

    TReplaceResult result = ShareExtentsWith(target, checked, kept);
    EXPECT_EQ(result.Status, TReplaceStatus::Refused);
    // Zero, because no system call failed: the refusal rests on the comparison alone.
    EXPECT_EQ(result.Error, 0);
    EXPECT_NE(result.Reason.find("bytes differ"), std::string::npos) << result.Reason;
    EXPECT_EQ(result.Bytes, 0U);
    // The files are equal up to byte 500000, yet not even that equal part may end up shared.
    EXPECT_EQ(ExtentsOf(target).Shared, 0);
    EXPECT_EQ(ExtentsOf(kept).Shared, 0);
    EXPECT_EQ(ReadWholeFile(target), changed);
    EXPECT_EQ(ReadWholeFile(kept), bytes);
}

TEST_P(FileReplaceExtents, RefusesWhatItCannotShareSafely)
{
    TTestTree tree;
    TLoopVolume volume(tree, GetParam().Make, GetParam().Name);
    if (!volume.Mounted())
        GTEST_SKIP() << volume.Why();
    const std::string bytes = RandomBytes(256 << 10, 4);
    const std::string kept = volume.Path("kept");
    WriteFile(kept, bytes);
    WriteFile(volume.Path("longer"), bytes + "x");
    WriteFile(volume.Path("empty-kept"), "");
    ASSERT_EQ(::symlink(kept.c_str(), volume.Path("symlink").c_str()), 0);
    ASSERT_EQ(::link(kept.c_str(), volume.Path("already").c_str()), 0);
    // Lies in the test's tree and outside the mounted volume, so its bytes match but its file
    // system does not.
    const std::string elsewhere = tree.File("elsewhere", bytes);

    struct TCase {
        const char* Name;
        // A name inside the volume, whereas Kept is a full path, so that a kept copy can also lie
        // elsewhere.
        std::string Target;
        std::string TargetBytes;
        std::string Kept;
        std::function<void(TFileIdentity&)> Expect;
        TReplaceStatus Status;
        const char* Reason;
    };
    const std::vector<TCase> cases = {
        {"sizes differ", "target", bytes, volume.Path("longer"), nullptr, TReplaceStatus::Refused, "size differs"},
        {"kept is a symbolic link", "target", bytes, volume.Path("symlink"), nullptr, TReplaceStatus::Refused,
         "symbolic link"},
        {"kept is a folder", "target", bytes, volume.Root(), nullptr, TReplaceStatus::Refused, "not a regular file"},
        {"kept elsewhere", "target", bytes, elsewhere, nullptr, TReplaceStatus::Refused, "another file system"},
        {"changed since", "target", bytes, kept, [](TFileIdentity& id) { id.ModifiedNs -= 1000; },
         TReplaceStatus::Refused, "changed since"},
        {"one file already", "already", bytes, kept, nullptr, TReplaceStatus::NothingToDo, "same file"},
        {"empty", "empty", "", volume.Path("empty-kept"), nullptr, TReplaceStatus::NothingToDo, "empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string target = volume.Path(c.Target);
        // "already" is a second name of the kept copy, and writing to it would rewrite the kept
        // copy as well.
        if (c.Target != "already")
            WriteFile(target, c.TargetBytes);
        TFileIdentity expected = IdentityOf(target);
        if (c.Expect)
            c.Expect(expected);
        TReplaceResult result = ShareExtentsWith(target, expected, c.Kept);
        EXPECT_EQ(result.Status, c.Status);
        EXPECT_NE(result.Reason.find(c.Reason), std::string::npos) << result.Reason;
        EXPECT_EQ(ReadWholeFile(target), c.TargetBytes);
        if (c.Target != "already") {
            EXPECT_EQ(ExtentsOf(target).Shared, 0);
        }
    }

    const std::string target = volume.Path("target");
    TFileIdentity keptSeen = IdentityOf(kept);
    // The target is described truly and only the kept copy's size is off by one, so the reason
    // must name the kept copy.
    keptSeen.Size += 1;
    TReplaceResult stale = ShareExtentsWith(target, IdentityOf(target), kept, &keptSeen);
    EXPECT_EQ(stale.Status, TReplaceStatus::Refused);
    EXPECT_NE(stale.Reason.find("kept copy changed"), std::string::npos) << stale.Reason;
    EXPECT_EQ(ExtentsOf(target).Shared, 0);
}

// Where extents cannot be shared, the caller hears so for the volume before
// anything happens, and a replacement asked anyway is refused, never done
// some other way.
struct TPlainVolume {
    const char* Name;
    const char* Make;  // empty: a tmpfs
    // The type the probe has to report. It is apart from Name because "xfs_without_reflink" is a
    // label while the file system is still "xfs".
    const char* FileSystem;
};

class FileReplaceNoSharing : public ::testing::TestWithParam<TPlainVolume> {};

INSTANTIATE_TEST_SUITE_P(Volumes, FileReplaceNoSharing,
                         ::testing::Values(TPlainVolume{"ext4", "mkfs.ext4 -q -F", "ext4"},
                                           TPlainVolume{"xfs_without_reflink", "mkfs.xfs -q -f -m reflink=0", "xfs"},
                                           TPlainVolume{"tmpfs", "", "tmpfs"}),
                         [](const ::testing::TestParamInfo<TPlainVolume>& info) { return info.param.Name; });

TEST_P(FileReplaceNoSharing, SaysSoBeforehandAndRefuses)
{
    TTestTree tree;
    std::unique_ptr<TLoopVolume> volume;
    std::string root;
    bool tmpfsMounted = false;
    if (*GetParam().Make != '\0') {
        volume = std::make_unique<TLoopVolume>(tree, GetParam().Make, GetParam().Name);
        if (!volume->Mounted())
            GTEST_SKIP() << volume->Why();
        root = volume->Root();
    } else {
        root = tree.Folder("tmpfs");
        int status = -1;
        std::string out = RunShell("mount -t tmpfs -o size=16m tmpfs '" + root + "'", &status);
        if (::geteuid() != 0 || status != 0)
            GTEST_SKIP() << "cannot mount a tmpfs: " << out;
        tmpfsMounted = true;
    }
    // Takes down the tmpfs however the test ends. It is declared after tree and so runs before the
    // tree is removed; for a loop volume Mounted is false and it does nothing. A busy mount that
    // umount refuses is detached with umount -l.
    struct TUnmount {
        bool Mounted;
        std::string Root;
        ~TUnmount()
        {
            if (Mounted)
                RunShell("umount '" + Root + "' || umount -l '" + Root + "'");
        }
    } unmount{tmpfsMounted, root};

    TExtentSharingProbe probe = ProbeExtentSharing(root);
    EXPECT_FALSE(probe.CanShare);
    EXPECT_EQ(probe.FileSystem, GetParam().FileSystem);
    EXPECT_NE(probe.Reason.find("cannot share extents"), std::string::npos) << probe.Reason;
    EXPECT_NE(probe.Reason.find(GetParam().FileSystem), std::string::npos) << probe.Reason;
    // mkfs.ext4 makes lost+found itself, so that one name is allowed; anything else must come from
    // the probe.
    for (const auto& name : Names(root))
        EXPECT_EQ(name, "lost+found") << "the probe left a name behind";

    const std::string bytes = RandomBytes(64 << 10, 5);
    const std::string kept = root + "/kept";
    const std::string target = root + "/target";
    WriteFile(kept, bytes);
    WriteFile(target, bytes);
    struct stat before = StatOf(target);
    TReplaceResult result = ShareExtentsWith(target, IdentityOf(target), kept);
    EXPECT_EQ(result.Status, TReplaceStatus::Refused);
    EXPECT_NE(result.Reason.find("cannot share extents"), std::string::npos) << result.Reason;
    // The same inode shows that no hard link or fresh copy was put in the target's place once
    // sharing had been refused.
    EXPECT_EQ(StatOf(target).st_ino, before.st_ino);
    EXPECT_EQ(StatOf(target).st_size, before.st_size);
    EXPECT_EQ(ReadWholeFile(target), bytes);
}
