#include "platform/FileReplace.h"

#include "platform/FileHandle.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <memory>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <vector>

namespace {

int64_t ModifiedNs(const struct stat& st) { return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec; }

TFileIdentity IdentityOf(const struct stat& st)
{
    TFileIdentity id;
    id.Device = st.st_dev;
    id.Inode = st.st_ino;
    id.Size = st.st_size;
    id.ModifiedNs = ModifiedNs(st);
    return id;
}

bool SameIdentity(const TFileIdentity& a, const TFileIdentity& b)
{
    return a.Device == b.Device && a.Inode == b.Inode && a.Size == b.Size && a.ModifiedNs == b.ModifiedNs;
}

TReplaceResult Refuse(std::string reason, int error = 0)
{
    TReplaceResult result;
    result.Status = TReplaceStatus::Refused;
    result.Error = error;
    result.Reason = std::move(reason);
    return result;
}

TReplaceResult RefuseErrno(const std::string& what, int error)
{
    return Refuse(what + ": " + std::strerror(error), error);
}

TReplaceResult NothingToDo(std::string reason)
{
    TReplaceResult result;
    result.Status = TReplaceStatus::NothingToDo;
    result.Reason = std::move(reason);
    return result;
}

// Opened without following a final link and without waiting on a FIFO or a
// lease holder, so a name swapped for something else is seen, not entered.
int OpenForReading(const std::string& path)
{
    return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// A read lease on an open file: the kernel grants it only while no
// descriptor or shared mapping anywhere can write the file, and while it is
// held a writer's open waits for us. A writer's open sends the holder a
// signal; SIGURG, ignored unless a program asks for it, is chosen over the
// default SIGIO, which would end the process.
class TReadLease {
public:
    // Returns 1 (held: nobody writes the file), 0 (someone does), or -1
    // with errno (leases not available here).
    int Take(int fd)
    {
        if (::fcntl(fd, F_SETSIG, SIGURG) != 0)
            return -1;
        if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
            fd_ = fd;
            return 1;
        }
        if (errno == EAGAIN || errno == EBUSY)
            return 0;
        return -1;
    }
    ~TReadLease() { Release(); }
    void Release()
    {
        if (fd_ >= 0) {
            int saved = errno;
            ::fcntl(fd_, F_SETLEASE, F_UNLCK);
            errno = saved;
            fd_ = -1;
        }
    }
    TReadLease() = default;
    TReadLease(const TReadLease&) = delete;
    TReadLease& operator=(const TReadLease&) = delete;

private:
    int fd_ = -1;
};

// 1: open for writing, 0: not, -1: could not tell (reason set). Holds a
// lease in `lease` when it could take one, so nobody starts writing until
// the caller is done.
int CheckWriters(int fd, const struct stat& st, TReadLease& lease, std::string& reason)
{
    int taken = lease.Take(fd);
    if (taken == 1)
        return 0;
    if (taken == 0)
        return 1;
    return OpenForWritingByProcScan(st.st_dev, st.st_ino, reason);
}

std::string FolderOf(const std::string& path)
{
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string TemporaryName()
{
    std::array<unsigned char, 8> bytes{};
    if (::getrandom(bytes.data(), bytes.size(), 0) != ssize_t(bytes.size())) {
        // Uniqueness is still guaranteed by linkat's EEXIST; the bytes only
        // make a clash unlikely.
        static thread_local uint64_t counter = uint64_t(::getpid()) << 32;
        uint64_t value = ++counter ^ uint64_t(reinterpret_cast<uintptr_t>(&counter));
        std::memcpy(bytes.data(), &value, bytes.size());
    }
    char name[40];
    std::snprintf(name, sizeof name, ".pairsift-link-%02x%02x%02x%02x%02x%02x%02x%02x", bytes[0], bytes[1], bytes[2],
                  bytes[3], bytes[4], bytes[5], bytes[6], bytes[7]);
    return name;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

struct TFsName {
    unsigned long Magic;
    const char* Name;
};

std::string FileSystemName(unsigned long magic)
{
    static const TFsName names[] = {
        {0x9123683EUL, "btrfs"},    {0x58465342UL, "xfs"},   {0xEF53UL, "ext4"},     {0x01021994UL, "tmpfs"},
        {0x794C7630UL, "overlay"},  {0x65735546UL, "fuse"},  {0x6969UL, "nfs"},      {0xFF534D42UL, "cifs"},
        {0xCA451A4EUL, "bcachefs"}, {0x7461636FUL, "ocfs2"}, {0x2FC12FC1UL, "zfs"},  {0x4D44UL, "vfat"},
        {0x2011BAB0UL, "exfat"},    {0x5346544EUL, "ntfs"},  {0xF2F52010UL, "f2fs"}, {0x858458F6UL, "ramfs"},
        {0x73717368UL, "squashfs"}, {0x62656572UL, "sysfs"}, {0x9FA0UL, "proc"},     {0x3153464AUL, "jfs"},
        {0x52654973UL, "reiserfs"},
    };
    for (const auto& n : names)
        if (n.Magic == magic)
            return n.Name;
    char text[32];
    std::snprintf(text, sizeof text, "type 0x%lx", magic);
    return text;
}

std::string FileSystemOf(int fd)
{
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0)
        return "unknown";
    return FileSystemName(static_cast<unsigned long>(fs.f_type));
}

// One FIDEDUPERANGE call's request with its single destination (the
// header's struct ends in a flexible array, so it is laid out in a buffer).
class TDedupeRequest {
public:
    TDedupeRequest() { Clear(); }
    void Clear() { std::memset(buffer_, 0, sizeof buffer_); }
    file_dedupe_range& Range() { return *reinterpret_cast<file_dedupe_range*>(buffer_); }
    file_dedupe_range_info& Info() { return Range().info[0]; }

private:
    alignas(file_dedupe_range) unsigned char buffer_[sizeof(file_dedupe_range) + sizeof(file_dedupe_range_info)];
};

// The kernel shares at most this much a call on some file systems (btrfs
// 16 MiB); asking for it keeps each call's time under the file's lock short.
constexpr uint64_t DedupeChunk = 16ULL << 20;

bool CannotShareHere(int error) { return error == EOPNOTSUPP || error == ENOTTY || error == ENOSYS || error == EINVAL; }

}  // namespace

bool ReadFileIdentity(const std::string& path, TFileIdentity& identity)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    identity = IdentityOf(st);
    return true;
}

int OpenForWritingByProcScan(dev_t device, ino_t inode, std::string& reason)
{
    std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
    if (!proc) {
        reason = std::string("cannot look through /proc: ") + std::strerror(errno);
        return -1;
    }
    int procFd = ::dirfd(proc.get());
    int unreadable = 0;
    while (struct dirent* entry = ::readdir(proc.get())) {
        const char* pid = entry->d_name;
        if (*pid < '1' || *pid > '9')
            continue;
        std::string fdFolder = std::string(pid) + "/fd";
        int fdDirFd = ::openat(procFd, fdFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fdDirFd < 0) {
            // A process that ended meanwhile holds nothing.
            if (errno != ENOENT && errno != ESRCH)
                ++unreadable;
            continue;
        }
        std::unique_ptr<DIR, int (*)(DIR*)> fds(::fdopendir(fdDirFd), ::closedir);
        if (!fds) {
            ::close(fdDirFd);
            ++unreadable;
            continue;
        }
        while (struct dirent* fdEntry = ::readdir(fds.get())) {
            if (fdEntry->d_name[0] < '0' || fdEntry->d_name[0] > '9')
                continue;
            struct stat st {};
            // Following the descriptor's link reaches the open file itself,
            // whatever its name is now.
            if (::fstatat(fdDirFd, fdEntry->d_name, &st, 0) != 0)
                continue;
            if (st.st_dev != device || st.st_ino != inode)
                continue;
            std::string infoPath = std::string(pid) + "/fdinfo/" + fdEntry->d_name;
            TFileHandle info(::openat(procFd, infoPath.c_str(), O_RDONLY | O_CLOEXEC));
            if (!info.IsOpen())
                continue;
            char text[512];
            ssize_t got = ReadSome(info.Get(), text, sizeof text - 1);
            if (got <= 0)
                continue;
            text[got] = 0;
            const char* flags = std::strstr(text, "flags:");
            if (flags == nullptr)
                continue;
            unsigned long mode = std::strtoul(flags + 6, nullptr, 8);
            if ((mode & O_ACCMODE) == O_WRONLY || (mode & O_ACCMODE) == O_RDWR) {
                reason = std::string("process ") + pid;
                return 1;
            }
        }
    }
    if (unreadable > 0) {
        reason = "cannot tell whether another program has it open for writing (" + std::to_string(unreadable) +
                 " processes' open files could not be read)";
        return -1;
    }
    return 0;
}

int OpenForWriting(int fd, std::string& reason)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        reason = std::string("cannot read it: ") + std::strerror(errno);
        return -1;
    }
    TReadLease lease;
    int writers = CheckWriters(fd, st, lease, reason);
    if (writers == 1)
        reason = reason.empty() ? "open for writing" : "open for writing by " + reason;
    return writers;
}

namespace {

// Both files open read-only, as regular files still of the identity the
// caller checked; else the refusal to hand back.
struct TCheckedPair {
    TFileHandle KeptFd, TargetFd;
    struct stat KeptSt {
    }, TargetSt{};
};

bool OpenCheckedPair(const std::string& target, const TFileIdentity& expected, const std::string& kept,
                     const TFileIdentity* keptExpected, TCheckedPair& pair, TReplaceResult& refusal)
{
    auto refuse = [&](TReplaceResult r) {
        refusal = std::move(r);
        return false;
    };
    pair.KeptFd = TFileHandle(OpenForReading(kept));
    if (!pair.KeptFd.IsOpen()) {
        if (errno == ELOOP)
            return refuse(Refuse("the kept copy is a symbolic link, not a regular file", ELOOP));
        return refuse(RefuseErrno("cannot open the kept copy", errno));
    }
    if (::fstat(pair.KeptFd.Get(), &pair.KeptSt) != 0)
        return refuse(RefuseErrno("cannot read the kept copy", errno));
    if (!S_ISREG(pair.KeptSt.st_mode))
        return refuse(Refuse("the kept copy is not a regular file"));
    if (keptExpected != nullptr && !SameIdentity(IdentityOf(pair.KeptSt), *keptExpected))
        return refuse(Refuse("the kept copy changed since it was checked"));

    pair.TargetFd = TFileHandle(OpenForReading(target));
    if (!pair.TargetFd.IsOpen()) {
        if (errno == ELOOP)
            return refuse(Refuse("it is a symbolic link now, not the file checked", ELOOP));
        return refuse(RefuseErrno("cannot open it", errno));
    }
    if (::fstat(pair.TargetFd.Get(), &pair.TargetSt) != 0)
        return refuse(RefuseErrno("cannot read it", errno));
    if (!S_ISREG(pair.TargetSt.st_mode))
        return refuse(Refuse("it is not a regular file"));
    if (!SameIdentity(IdentityOf(pair.TargetSt), expected))
        return refuse(Refuse("changed since it was checked"));
    return true;
}

}  // namespace

TReplaceResult ReplaceWithHardLink(const std::string& target, const TFileIdentity& expected, const std::string& kept,
                                   const TFileIdentity* keptExpected)
{
    TCheckedPair pair;
    TReplaceResult refusal;
    if (!OpenCheckedPair(target, expected, kept, keptExpected, pair, refusal))
        return refusal;
    TFileHandle& keptFd = pair.KeptFd;
    TFileHandle& targetFd = pair.TargetFd;
    const struct stat& keptSt = pair.KeptSt;
    const struct stat& targetSt = pair.TargetSt;
    if (SameFile(targetSt, keptSt))
        return NothingToDo("already a hard link to the kept copy");
    if (targetSt.st_dev != keptSt.st_dev)
        return Refuse("the kept copy is on another file system; a hard link cannot cross file systems", EXDEV);

    // Leases on both are held while the link is made, so nobody starts
    // writing into either meanwhile (a writer's open waits for us). The
    // target's goes, with its descriptor, just before the rename: a file
    // still open when its last name goes costs the file system a journalled
    // orphan entry, which made each replacement half as slow again.
    TReadLease targetLease;
    TReadLease keptLease;
    std::string reason;
    int writers = CheckWriters(targetFd.Get(), targetSt, targetLease, reason);
    if (writers > 0)
        return Refuse("it is open for writing" +
                      (reason.empty() ? std::string(" by some program") : " (" + reason + ")") +
                      "; what is written into it would be lost");
    if (writers < 0)
        return Refuse(reason);
    writers = CheckWriters(keptFd.Get(), keptSt, keptLease, reason);
    if (writers > 0)
        return Refuse("the kept copy is open for writing" +
                      (reason.empty() ? std::string(" by some program") : " (" + reason + ")"));
    if (writers < 0)
        return Refuse("the kept copy: " + reason);

    std::string folder = FolderOf(target);
    std::string name = NameOf(target);
    TFileHandle folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folderFd.IsOpen())
        return RefuseErrno("cannot open its folder", errno);

    std::string temporary;
    for (int attempt = 0;; ++attempt) {
        temporary = TemporaryName();
        // The kept copy's name is linked as it is (a final symbolic link is
        // not followed); the inode check below catches a name swapped since
        // it was opened.
        if (::linkat(AT_FDCWD, kept.c_str(), folderFd.Get(), temporary.c_str(), 0) == 0)
            break;
        int err = errno;
        if (err == EEXIST && attempt < 100)
            continue;
        if (err == EMLINK)
            return Refuse("the kept copy has as many hard links as its file system allows", err);
        if (err == EXDEV)
            return Refuse("the kept copy is on another mount; a hard link cannot cross mounts", err);
        if (err == EPERM)
            return Refuse("not allowed to link the kept copy (owned by someone else, or protected)", err);
        return RefuseErrno("cannot link the kept copy into its folder", err);
    }
    auto dropTemporary = [&] {
        int saved = errno;
        ::unlinkat(folderFd.Get(), temporary.c_str(), 0);
        errno = saved;
    };

    struct stat linkedSt {};
    if (::fstatat(folderFd.Get(), temporary.c_str(), &linkedSt, AT_SYMLINK_NOFOLLOW) != 0 ||
        !SameFile(linkedSt, keptSt)) {
        dropTemporary();
        return Refuse("the kept copy changed while it was linked");
    }
    targetLease.Release();
    targetFd.Reset();
    struct stat nameSt {};
    if (::fstatat(folderFd.Get(), name.c_str(), &nameSt, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(nameSt, targetSt)) {
        dropTemporary();
        return Refuse("changed since it was checked");
    }
    if (::renameat(folderFd.Get(), temporary.c_str(), folderFd.Get(), name.c_str()) != 0) {
        int err = errno;
        dropTemporary();
        return RefuseErrno("cannot put the link in its place", err);
    }
    // A rename between two names of one file does nothing and keeps both:
    // the name was already the kept copy by then.
    if (::fstatat(folderFd.Get(), temporary.c_str(), &linkedSt, AT_SYMLINK_NOFOLLOW) == 0)
        dropTemporary();

    TReplaceResult result;
    result.Status = TReplaceStatus::Replaced;
    result.Bytes = targetSt.st_nlink <= 1 ? uint64_t(targetSt.st_size) : 0;
    return result;
}

TReplaceResult ShareExtentsWith(const std::string& target, const TFileIdentity& expected, const std::string& kept,
                                const TFileIdentity* keptExpected)
{
    // Read-only is enough for the kernel when the file is ours or writable
    // by us, and opening it so neither counts as a writer nor changes it.
    TCheckedPair pair;
    TReplaceResult refusal;
    if (!OpenCheckedPair(target, expected, kept, keptExpected, pair, refusal))
        return refusal;
    TFileHandle& keptFd = pair.KeptFd;
    TFileHandle& targetFd = pair.TargetFd;
    const struct stat& keptSt = pair.KeptSt;
    const struct stat& targetSt = pair.TargetSt;
    if (SameFile(targetSt, keptSt))
        return NothingToDo("already the same file as the kept copy");
    if (targetSt.st_dev != keptSt.st_dev)
        return Refuse("the kept copy is on another file system; extents are shared only within one", EXDEV);
    if (targetSt.st_size != keptSt.st_size)
        return Refuse("its size differs from the kept copy's");
    if (targetSt.st_size == 0)
        return NothingToDo("an empty file holds no extents");

    const uint64_t length = uint64_t(targetSt.st_size);
    uint64_t offset = 0;
    TDedupeRequest request;
    while (offset < length) {
        request.Clear();
        request.Range().src_offset = offset;
        request.Range().src_length = std::min(DedupeChunk, length - offset);
        request.Range().dest_count = 1;
        request.Info().dest_fd = targetFd.Get();
        request.Info().dest_offset = offset;
        if (::ioctl(keptFd.Get(), FIDEDUPERANGE, &request.Range()) != 0) {
            int err = errno;
            TReplaceResult refused;
            if (CannotShareHere(err))
                refused = Refuse("this file system (" + FileSystemOf(keptFd.Get()) + ") cannot share extents", err);
            else if (err == EPERM || err == EACCES)
                refused = Refuse("not allowed to share its extents (it must be ours or writable by us)", err);
            else
                refused = RefuseErrno("cannot share its extents", err);
            refused.Bytes = offset;
            return refused;
        }
        if (request.Info().status == FILE_DEDUPE_RANGE_DIFFERS) {
            TReplaceResult refused = Refuse("the bytes differ from the kept copy's");
            refused.Bytes = offset;
            return refused;
        }
        if (request.Info().status < 0) {
            int err = -request.Info().status;
            TReplaceResult refused;
            if (CannotShareHere(err))
                refused = Refuse("this file system (" + FileSystemOf(targetFd.Get()) + ") cannot share extents", err);
            else if (err == EPERM || err == EACCES)
                refused = Refuse("not allowed to share its extents (it must be ours or writable by us)", err);
            else
                refused = RefuseErrno("cannot share its extents", err);
            refused.Bytes = offset;
            return refused;
        }
        if (request.Info().bytes_deduped == 0) {
            TReplaceResult refused = Refuse("the kernel shared nothing of it");
            refused.Bytes = offset;
            return refused;
        }
        offset += request.Info().bytes_deduped;
    }

    TReplaceResult result;
    result.Status = TReplaceStatus::Replaced;
    result.Bytes = offset;
    return result;
}

TExtentSharingProbe ProbeExtentSharing(const std::string& folder)
{
    TExtentSharingProbe probe;
    TFileHandle folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folderFd.IsOpen()) {
        probe.Error = errno;
        probe.Reason = std::string("cannot open the folder: ") + std::strerror(errno);
        return probe;
    }
    probe.FileSystem = FileSystemOf(folderFd.Get());
    auto unnamed = [&] { return ::openat(folderFd.Get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); };
    TFileHandle a(unnamed());
    TFileHandle b(a.IsOpen() ? unnamed() : -1);
    if (!a.IsOpen() || !b.IsOpen()) {
        probe.Error = errno;
        probe.Reason = "cannot try sharing extents on this file system (" + probe.FileSystem +
                       "): no unnamed file in the folder: " + std::strerror(errno);
        return probe;
    }
    // Two blocks of the largest block size in use anywhere, equal bytes.
    std::vector<char> block(128 * 1024, 'p');
    if (!WriteFull(a.Get(), block.data(), block.size()) || !WriteFull(b.Get(), block.data(), block.size())) {
        probe.Error = errno;
        probe.Reason = "cannot try sharing extents on this file system (" + probe.FileSystem +
                       "): " + std::strerror(errno);
        return probe;
    }
    TDedupeRequest request;
    request.Range().src_offset = 0;
    request.Range().src_length = block.size();
    request.Range().dest_count = 1;
    request.Info().dest_fd = b.Get();
    request.Info().dest_offset = 0;
    int err = 0;
    if (::ioctl(a.Get(), FIDEDUPERANGE, &request.Range()) != 0)
        err = errno;
    else if (request.Info().status < 0)
        err = -request.Info().status;
    else if (request.Info().status != FILE_DEDUPE_RANGE_SAME || request.Info().bytes_deduped == 0)
        err = EOPNOTSUPP;
    if (err != 0) {
        probe.Error = err;
        probe.Reason = "this file system (" + probe.FileSystem + ") cannot share extents";
        if (!CannotShareHere(err))
            probe.Reason += std::string(": ") + std::strerror(err);
        return probe;
    }
    probe.CanShare = true;
    return probe;
}
