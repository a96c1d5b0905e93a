#include "engine/FolderWalker.h"

#include "engine/FileRecord.h"
#include "engine/WalkPool.h"
#include "platform/DupeFolder.h"
#include "platform/Exceptions.h"
#include "platform/FileHandleBudget.h"
#include "platform/LineCompare.h"
#include "platform/PathUtil.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr size_t kNoLevel = SIZE_MAX;
const char kChanged[] = "changed during the scan";
// Records go over to the run files in batches, so walkers seldom meet at the lock.
constexpr size_t kBatch = 256;

// Looks a text up in a list sorted by the line comparison, without regard to
// letter case.
bool ListHas(const std::vector<std::string>& list, std::string_view text)
{
    if (list.empty())
        return false;
    auto it = std::lower_bound(list.begin(), list.end(), text,
                               [](const std::string& a, std::string_view b) { return CompareTextNoCase(a, b) < 0; });
    return it != list.end() && SameTextNoCase(*it, text);
}

// True when the folder is the root of a mounted volume.
bool IsVolumeRoot(const std::string& folder)
{
    struct stat self {
    }, parent{};
    if (::stat(folder.c_str(), &self) != 0 || ::stat(JoinPath(folder, "..").c_str(), &parent) != 0)
        return false;
    return self.st_dev != parent.st_dev || self.st_ino == parent.st_ino;
}

}  // namespace

// Paths on Linux differ by letter case, so folders are excluded by their exact path.
bool TWalkShared::FolderWanted(const std::string& path) const
{
    return !std::binary_search(ExcludedFolders.begin(), ExcludedFolders.end(), path);
}

bool TWalkShared::FileWanted(std::string_view name) const
{
    if (ListHas(ExcludedNames, name))
        return false;
    // An extension of several parts (".tar.gz") is excluded as well as the
    // last one, so each dot of the name starts an extension to look up.
    size_t dot = name.find('.');
    if (dot == std::string_view::npos)
        return !ListHas(ExcludedExts, std::string_view());
    for (; dot != std::string_view::npos; dot = name.find('.', dot + 1))
        if (ListHas(ExcludedExts, name.substr(dot)))
            return false;
    return true;
}

// The letter case of Dupe$$$$ is not trusted: a volume that folds names may
// show the program's folder in capitals.
bool TWalkShared::IsReservedFolder(const std::string& path) const
{
    if (!SameTextNoCase(BaseName(path), kDupeFolderName))
        return false;
    std::string_view parent = DirName(path);
    if (!Home.empty() && parent == Home)
        return true;
    return IsVolumeRoot(std::string(parent));
}

bool TWalkShared::IsWorkFile(const TDirId& folder, std::string_view name) const
{
    return !WorkPrefix.empty() && folder == WorkFolder && name.substr(0, WorkPrefix.size()) == WorkPrefix;
}

bool TWalkShared::FirstVisit(const TDirId& id)
{
    std::lock_guard<std::mutex> lock(visitedMutex_);
    return visited_.insert(id).second;
}

TFolderWalker::TFolderWalker(TWalkShared& shared, std::function<void(const std::string&)> onFolder,
                             std::function<void()> onFiles)
    : shared_(shared), onFolder_(std::move(onFolder)), onFiles_(std::move(onFiles))
{
}

// Every handle goes back, however the walk ends.
TFolderWalker::~TFolderWalker() { CloseAllLevels(); }

void TFolderWalker::WalkStartFolder(const std::string& folder)
{
    if (!shared_.FolderWanted(folder))
        return;
    int fd = OpenFolder(AT_FDCWD, folder.c_str(), folder, true, kNoLevel);
    if (fd == -2)
        return;
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) != 0) {
        int err = errno;
        DropHandle(fd);
        fd = -1;
        errno = err;
    }
    if (fd < 0) {
        int err = errno;
        if (onFolder_)
            onFolder_(folder);
        // A start folder that is not there has nothing to find; one that is
        // there and cannot be read would make the scan's answer a lie.
        if (err == ENOENT) {
            shared_.Unreadable->AddErrno(folder, err, true);
            return;
        }
        throw Exception("Cannot read folder " + folder + ": " + std::strerror(err));
    }
    shared_.Device = st.st_dev;
    TDirId id{st.st_dev, st.st_ino};
    if (!shared_.FirstVisit(id)) {
        DropHandle(fd);  // inside a start folder already walked
        return;
    }
    levels_.push_back(TLevel{folder, folder, fd, id, false, {}, 0});
    if (!ListFolder(levels_.back())) {
        int err = errno;
        if (Stopped())
            return;
        throw Exception("Cannot read folder " + folder + ": " + std::strerror(err));
    }
    Walk();
}

void TFolderWalker::WalkGiven(TGivenFolder given)
{
    ++heldHandles_;  // the giver's handle from the budget comes with the folder
    std::string name = given.Path;
    PushAndList(std::move(given), std::move(name));
    Walk();
}

void TFolderWalker::Walk()
{
    while (!levels_.empty()) {
        if (Stopped())
            return;
        if (shared_.Pool && shared_.Pool->Wanted())
            GiveAway();
        TLevel& top = levels_.back();
        if (top.Lost || top.Next >= top.Subfolders.size()) {
            CloseLevel(top);
            levels_.pop_back();
            continue;
        }
        std::string name = std::move(top.Subfolders[top.Next++]);
        size_t parent = levels_.size() - 1;
        TGivenFolder folder;
        if (OpenSubfolder(parent, name, folder))
            PushAndList(std::move(folder), std::move(name));
    }
}

void TFolderWalker::GiveAway()
{
    for (size_t i = 0; i < levels_.size(); ++i) {
        TLevel& level = levels_[i];
        if (level.Lost || level.Next >= level.Subfolders.size())
            continue;
        std::string name = std::move(level.Subfolders[level.Next++]);
        TGivenFolder folder;
        if (OpenSubfolder(i, name, folder)) {
            --heldHandles_;  // its handle from the budget goes with it
            shared_.Pool->Give(std::move(folder));
        }
        return;
    }
}

bool TFolderWalker::OpenSubfolder(size_t parent, const std::string& name, TGivenFolder& out)
{
    std::string path = JoinPath(levels_[parent].Path, name);
    if (!shared_.FolderWanted(path) || shared_.IsReservedFolder(path))
        return false;
    int parentFd = LevelFd(parent);
    if (parentFd < 0)
        return false;
    // Looked at without being opened, so that an automount point is never
    // triggered: only a folder on the start folder's file system is opened.
    // A file's device says nothing about mounts (see TWalkShared::Device).
    struct stat before {};
    if (::fstatat(parentFd, name.c_str(), &before, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) != 0) {
        shared_.Unreadable->AddErrno(path, errno, true);
        return false;
    }
    if (!S_ISDIR(before.st_mode) || before.st_dev != shared_.Device)
        return false;
    TDirId id{before.st_dev, before.st_ino};
    if (!shared_.FirstVisit(id))
        return false;  // a folder already walked
    int fd = OpenFolder(parentFd, name.c_str(), path, false, parent);
    if (fd == -2)
        return false;
    if (fd < 0) {
        int err = errno;
        if (onFolder_)
            onFolder_(path);
        shared_.Unreadable->AddErrno(path, err, true);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_dev != id.Dev || st.st_ino != id.Ino) {
        DropHandle(fd);  // replaced since it was looked at
        shared_.Unreadable->Add(path, kChanged, true);
        return false;
    }
    out = TGivenFolder{std::move(path), fd, id};
    return true;
}

void TFolderWalker::PushAndList(TGivenFolder folder, std::string name)
{
    levels_.push_back(TLevel{std::move(name), std::move(folder.Path), folder.Fd, folder.Id, false, {}, 0});
    TLevel& level = levels_.back();
    if (!ListFolder(level) && !Stopped())
        shared_.Unreadable->AddErrno(level.Path, errno, true);
}

bool TFolderWalker::ListFolder(TLevel& level)
{
    if (onFolder_)
        onFolder_(level.Path);
    if (listBuffer_.empty())
        listBuffer_.resize(64 * 1024);
    bool readAny = false;
    for (;;) {
        ssize_t got = ::getdents64(level.Fd, listBuffer_.data(), listBuffer_.size());
        if (got < 0) {
            int err = errno;
            if (readAny)
                shared_.Unreadable->AddErrno(level.Path, err, true);  // the entries read so far are kept
            errno = err;
            return readAny;
        }
        if (got == 0)
            return true;
        readAny = true;
        for (ssize_t at = 0; at < got;) {
            auto* e = reinterpret_cast<const dirent64*>(listBuffer_.data() + at);
            at += e->d_reclen;
            if (Stopped())
                return true;
            const char* entry = e->d_name;
            if (entry[0] == '.' && (entry[1] == 0 || (entry[1] == '.' && entry[2] == 0)))
                continue;
            unsigned char type = e->d_type;
            struct stat est {};
            if (type == DT_UNKNOWN) {
                if (::fstatat(level.Fd, entry, &est, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) != 0) {
                    shared_.Unreadable->AddErrno(JoinPath(level.Path, entry), errno, false);
                    continue;
                }
                type = S_ISDIR(est.st_mode) ? DT_DIR : S_ISREG(est.st_mode) ? DT_REG : DT_UNKNOWN;
            }
            if (type == DT_DIR) {
                if (entry[0] != '.')  // hidden folders are not walked
                    level.Subfolders.emplace_back(entry);
            } else if (type == DT_REG) {
                // Links, FIFOs, sockets and devices are never recorded or opened.
                if (!shared_.FileWanted(entry))
                    continue;
                if (est.st_mode == 0 && ::fstatat(level.Fd, entry, &est, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) != 0) {
                    shared_.Unreadable->AddErrno(JoinPath(level.Path, entry), errno, false);
                    continue;
                }
                if (!S_ISREG(est.st_mode) || shared_.IsWorkFile(level.Id, entry))
                    continue;
                AddRecord(entry, level.Path, est);
            }
        }
    }
}

int TFolderWalker::LevelFd(size_t index)
{
    TLevel& target = levels_[index];
    if (target.Fd >= 0)
        return target.Fd;
    if (target.Lost)
        return -1;
    size_t from = index;
    while (from > 0 && levels_[from - 1].Fd < 0)
        --from;
    for (size_t i = from; i <= index; ++i) {
        TLevel& level = levels_[i];
        // The top level is opened again by its whole path; what it finds
        // there must be the very folder walked so far.
        int fd = i == 0 ? OpenFolder(AT_FDCWD, level.Name.c_str(), level.Path, true, kNoLevel)
                        : OpenFolder(levels_[i - 1].Fd, level.Name.c_str(), level.Path, false, i - 1);
        if (fd == -2)
            return -1;
        struct stat st {};
        bool same = fd >= 0 && ::fstat(fd, &st) == 0 && st.st_dev == level.Id.Dev && st.st_ino == level.Id.Ino;
        if (!same) {
            if (fd >= 0) {
                DropHandle(fd);
                shared_.Unreadable->Add(level.Path, kChanged, true);
            } else {
                shared_.Unreadable->AddErrno(level.Path, errno, true);
            }
            for (size_t k = i; k <= index; ++k)
                levels_[k].Lost = true;
            return -1;
        }
        level.Fd = fd;
    }
    return target.Fd;
}

int TFolderWalker::OpenFolder(int dirFd, const char* name, const std::string& path, bool followLinks, size_t keep)
{
    if (!TakeHandle(keep)) {
        if (Stopped())
            return -2;
        throw Exception("Too many open files while reading " + path);
    }
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW);
    for (int attempt = 0;; ++attempt) {
        int fd = ::openat(dirFd, name, flags);
        if (fd >= 0)
            return fd;
        int err = errno;
        if (err != EMFILE && err != ENFILE) {
            FileHandleBudget::Release(1);
            --heldHandles_;
            errno = err;
            return -1;
        }
        // The process (or the system) has fewer handles than the budget
        // counts on: hand back the walker's own and try again, and give other
        // programs a moment to close theirs before giving up.
        if (CloseShallowest(keep)) {
            FileHandleBudget::Release(1);
            --heldHandles_;
            continue;
        }
        if (attempt >= 50 || Stopped()) {
            FileHandleBudget::Release(1);
            --heldHandles_;
            if (Stopped())
                return -2;
            throw Exception("Too many open files while reading " + path);
        }
        ::usleep(20000);
    }
}

bool TFolderWalker::TakeHandle(size_t keep)
{
    if (FileHandleBudget::TryAcquire(1)) {
        ++heldHandles_;
        return true;
    }
    if (CloseShallowest(keep))
        return true;  // its handle is taken over
    // Waiting helps only while some of the budget is in other hands.
    if (heldHandles_ >= FileHandleBudget::Total())
        return false;
    if (!FileHandleBudget::Acquire(1, [this] { return Stopped(); }))
        return false;
    ++heldHandles_;
    return true;
}

bool TFolderWalker::CloseShallowest(size_t keep)
{
    for (size_t i = 0; i < levels_.size(); ++i) {
        if (i != keep && levels_[i].Fd >= 0) {
            ::close(levels_[i].Fd);
            levels_[i].Fd = -1;
            return true;
        }
    }
    return false;
}

void TFolderWalker::DropHandle(int fd)
{
    ::close(fd);
    FileHandleBudget::Release(1);
    --heldHandles_;
}

void TFolderWalker::CloseLevel(TLevel& level)
{
    if (level.Fd >= 0) {
        DropHandle(level.Fd);
        level.Fd = -1;
    }
}

void TFolderWalker::CloseAllLevels()
{
    for (auto& level : levels_)
        CloseLevel(level);
    levels_.clear();
    if (heldHandles_ > 0)
        FileHandleBudget::Release(heldHandles_);
    heldHandles_ = 0;
}

void TFolderWalker::AddRecord(std::string_view name, const std::string& folder, const struct stat& st)
{
    // Made in one string kept from record to record and copied into the
    // batch's blocks: an allocation a record, on a deep tree of kilobytes
    // each, was a sixth of the walk.
    std::string& record = record_;
    record.clear();
    AppendRecord(record, name, folder, uint64_t(st.st_size), FileTimeOf(st.st_mtim), shared_.SameSize,
                 shared_.SameDate);
    // Any file can be met under two names: hard links, and a file bind
    // mounted onto another, which has a single link. With the change time a
    // content cache knows a file unchanged without looking at it again.
    AppendIdentity(record, uint64_t(st.st_dev), uint64_t(st.st_ino));
    AppendChangeTime(record, FileTimeOf(st.st_ctim), FileTimeOf(st.st_mtim));
    batch_.push_back(record);
    if (batch_.size() >= kBatch)
        Flush();
    // The shared count is one cache line for every walker: it is added to
    // every 32 files, and the rest with the last batch.
    if (++uncounted_ == 32) {
        shared_.Files.fetch_add(32, std::memory_order_relaxed);
        uncounted_ = 0;
        if (onFiles_)
            onFiles_();
    }
}

void TFolderWalker::Flush()
{
    if (Stopped())
        return;
    if (!batch_.empty()) {
        shared_.TakeRecords(batch_);
        batch_.Recycle();
    }
    shared_.Files.fetch_add(uncounted_, std::memory_order_relaxed);
    uncounted_ = 0;
}
