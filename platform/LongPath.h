#pragma once
// Files deeper than PATH_MAX can be reached by a walk that opens folder by
// folder, but not by one call with the whole path. These open or look at such
// a path in pieces, each shorter than PATH_MAX, relative to the folder
// reached so far; a shorter path costs the single call it always did.
#include <string>
#include <sys/stat.h>

// Like open(path, flags), for any length of path. -1 with errno on failure.
// Only the last part of the path is subject to flags such as O_NOFOLLOW.
int OpenLongPath(const std::string& path, int flags);

// Like lstat(path, st), for any length of path. 0 on success, else -1 with errno.
int StatLongPath(const std::string& path, struct stat* st);

#include <cstddef>
#include <list>
#include <string_view>
#include <unordered_map>

// Opens and looks at files relative to held handles on their folders, so
// that many files of few folders cost one short lookup each instead of a walk
// of the whole path. Folder handles are taken from the process's budget of
// file handles, only when free at once: without one the whole path is used,
// as by OpenLongPath and StatLongPath, with the same results.
class TFolderHandles {
public:
    // sharers: threads holding such caches at the same time; together they
    // hold at most a quarter of the budget, so their files can still be opened.
    explicit TFolderHandles(unsigned sharers = 1, size_t capacity = 4096);
    ~TFolderHandles();
    TFolderHandles(const TFolderHandles&) = delete;
    TFolderHandles& operator=(const TFolderHandles&) = delete;

    // hold: take a handle on the folder when none is held yet, for a folder
    // more files will be opened in; otherwise one held already is used, or
    // the whole path, which costs less than opening a folder for one file.
    // A folder whose files' paths may be too long for one call is held
    // whatever hold says.
    int Open(const std::string& path, int flags, bool hold = false);
    int Stat(const std::string& path, struct stat* st, bool hold = false);
    // The handle to open folder's files relative to, as Open would choose
    // it, or -1 to open them by their whole path. Without mayEvict no handle
    // held is given up for this folder, so handles had before stay open.
    int Handle(std::string_view folder, bool hold, bool mayEvict) { return Folder(folder, hold, mayEvict); }
    // Closes every folder handle and gives it back to the budget: before
    // waiting for handles, or when idle.
    void Clear();
    size_t Held() const { return fds_.size(); }

private:
    // A held handle on folder, or -1 when none is held and hold is false or
    // none can be had.
    int Folder(std::string_view folder, bool hold, bool mayEvict = true);

    struct TEntry {
        int Fd;
        std::list<std::string>::iterator Age;
    };
    unsigned sharers_;
    size_t capacity_;
    std::list<std::string> ages_;  // most recently used first
    std::unordered_map<std::string, TEntry> fds_;
    // The folder asked for last: files are opened folder by folder, so most
    // calls ask for it again and need no hashing of the folder's text.
    std::string lastFolder_;
    int lastFd_ = -1;
};
