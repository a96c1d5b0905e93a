#include "platform/LongPath.h"

#include "platform/FileHandleBudget.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Opens the folders of a long path piece by piece and leaves in rest what
// is left, short enough for one call relative to the folder returned
// (AT_FDCWD when the whole path is short). -1 with errno on failure.
int WalkTo(const std::string& path, std::string& rest)
{
    size_t pos = 0;
    int dir = AT_FDCWD;
    while (path.size() - pos >= PATH_MAX) {
        // The longest run of whole folder names that fits one call.
        size_t cut = path.rfind('/', pos + PATH_MAX - 2);
        if (cut == std::string::npos || cut <= pos) {
            if (dir != AT_FDCWD)
                ::close(dir);
            errno = ENAMETOOLONG;
            return -1;
        }
        std::string part = path.substr(pos, cut - pos);
        int next;
        do
            next = ::openat(dir, part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        while (next < 0 && errno == EINTR);
        int err = errno;
        if (dir != AT_FDCWD)
            ::close(dir);
        if (next < 0) {
            errno = err;
            return -1;
        }
        dir = next;
        pos = cut + 1;
    }
    rest.assign(path, pos, std::string::npos);
    return dir;
}

}  // namespace

int OpenLongPath(const std::string& path, int flags)
{
    int fd;
    if (path.size() < PATH_MAX) {
        do
            fd = ::open(path.c_str(), flags);
        while (fd < 0 && errno == EINTR);
        return fd;
    }
    std::string rest;
    int dir = WalkTo(path, rest);
    if (dir == -1)
        return -1;
    do
        fd = ::openat(dir, rest.c_str(), flags);
    while (fd < 0 && errno == EINTR);
    int err = errno;
    ::close(dir);
    errno = err;
    return fd;
}

int StatLongPath(const std::string& path, struct stat* st)
{
    if (path.size() < PATH_MAX)
        return ::lstat(path.c_str(), st);
    std::string rest;
    int dir = WalkTo(path, rest);
    if (dir == -1)
        return -1;
    int r = ::fstatat(dir, rest.c_str(), st, AT_SYMLINK_NOFOLLOW);
    int err = errno;
    ::close(dir);
    errno = err;
    return r;
}

TFolderHandles::TFolderHandles(unsigned sharers, size_t capacity)
    : sharers_(sharers < 1 ? 1 : sharers), capacity_(capacity)
{
}

TFolderHandles::~TFolderHandles() { Clear(); }

void TFolderHandles::Clear()
{
    for (auto& f : fds_)
        ::close(f.second.Fd);
    if (!fds_.empty())
        FileHandleBudget::Release(int(fds_.size()));
    fds_.clear();
    ages_.clear();
    lastFd_ = -1;
}

int TFolderHandles::Folder(std::string_view folder, bool hold, bool mayEvict)
{
    if (lastFd_ >= 0 && folder == lastFolder_)
        return lastFd_;  // already the most recently used
    std::string key(folder);
    auto it = fds_.find(key);
    if (it != fds_.end()) {
        ages_.splice(ages_.begin(), ages_, it->second.Age);
        lastFolder_ = std::move(key);
        lastFd_ = it->second.Fd;
        return lastFd_;
    }
    // A folder too deep for one call is reached piece by piece, which costs
    // more than holding it: every such folder is held, for its other files.
    if (!hold && folder.size() + 1 + NAME_MAX < PATH_MAX)
        return -1;
    size_t cap = std::min(capacity_, size_t(std::max(FileHandleBudget::Total(), 0)) / (size_t(4) * sharers_));
    bool handle = fds_.size() < cap && FileHandleBudget::TryAcquire(1);
    if (!handle) {
        if (fds_.empty() || !mayEvict)
            return -1;
        // The oldest folder gives its handle to this one.
        auto old = fds_.find(ages_.back());
        if (old->second.Fd == lastFd_)
            lastFd_ = -1;
        ::close(old->second.Fd);
        fds_.erase(old);
        ages_.pop_back();
    }
    // Folders are mostly asked for in the order of their paths, so a deep
    // folder often lies below the one asked for last: it is opened from
    // there, not walked to from the root again.
    const size_t below = lastFolder_.size() + 1;
    int fd;
    if (lastFd_ >= 0 && key.size() > below && key.size() - below < PATH_MAX && key[below - 1] == '/' &&
        key.compare(0, below - 1, lastFolder_) == 0) {
        do
            fd = ::openat(lastFd_, key.c_str() + below, O_PATH | O_DIRECTORY | O_CLOEXEC);
        while (fd < 0 && errno == EINTR);
    } else {
        fd = OpenLongPath(key, O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd < 0) {
        FileHandleBudget::Release(1);
        return -1;
    }
    ages_.push_front(key);
    lastFolder_ = key;
    lastFd_ = fd;
    fds_.emplace(std::move(key), TEntry{fd, ages_.begin()});
    return fd;
}

namespace {
// Splits path at its last "/": false when it has no folder part to hold.
bool SplitLast(const std::string& path, std::string_view& folder, const char*& name)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 >= path.size())
        return false;
    folder = std::string_view(path).substr(0, slash == 0 ? 1 : slash);
    name = path.c_str() + slash + 1;
    return true;
}
}  // namespace

int TFolderHandles::Open(const std::string& path, int flags, bool hold)
{
    std::string_view folder;
    const char* name;
    int dir;
    if (!SplitLast(path, folder, name) || (dir = Folder(folder, hold)) < 0)
        return OpenLongPath(path, flags);
    int fd;
    do
        fd = ::openat(dir, name, flags);
    while (fd < 0 && errno == EINTR);
    return fd;
}

int TFolderHandles::Stat(const std::string& path, struct stat* st, bool hold)
{
    std::string_view folder;
    const char* name;
    int dir;
    if (!SplitLast(path, folder, name) || (dir = Folder(folder, hold)) < 0)
        return StatLongPath(path, st);
    return ::fstatat(dir, name, st, AT_SYMLINK_NOFOLLOW);
}
