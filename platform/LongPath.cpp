#include "platform/LongPath.h"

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
