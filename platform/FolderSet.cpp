#include "platform/FolderSet.h"

#include "platform/PathUtil.h"

#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>

namespace {

// Deep enough for any real tree; it only ends a loop of links.
constexpr int kMaxDepth = 4096;

}  // namespace

TFolderSet::TFolderSet(std::vector<std::string> folders) : folders_(std::move(folders))
{
    for (std::string& f : folders_)
        f = WithoutTrailingSlash(std::move(f));
    folders_.erase(std::remove(folders_.begin(), folders_.end(), std::string()), folders_.end());
    Refresh();
}

void TFolderSet::Refresh()
{
    ids_.clear();
    known_.clear();
    for (const std::string& f : folders_) {
        struct stat st;
        // Followed: a link named here stands for the folder it leads to.
        if (::stat(f.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            ids_.emplace(uint64_t(st.st_dev), uint64_t(st.st_ino));
    }
}

bool TFolderSet::Holds(const std::string& folder)
{
    if (folders_.empty())
        return false;
    return HoldsByText(folder) || (!ids_.empty() && HoldsOnDisk(folder, 0));
}

bool TFolderSet::HoldsByText(const std::string& folder) const
{
    return std::any_of(folders_.begin(), folders_.end(), [&](const std::string& p) { return PathInFolder(folder, p); });
}

// Walks up the folders the given one really lies in: a link is replaced by
// its resolved target before its parent is taken, so "/a/b" with "/a/b" a
// link to "/x/y" goes on to "/x", not to "/a".
bool TFolderSet::HoldsOnDisk(const std::string& folder, int depth)
{
    auto it = known_.find(folder);
    if (it != known_.end())
        return it->second;
    bool holds = false;
    struct stat st;
    if (depth < kMaxDepth && !folder.empty() && ::lstat(folder.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            if (char* real = ::realpath(folder.c_str(), nullptr)) {
                std::string resolved(real);
                std::free(real);
                holds = resolved != folder && HoldsOnDisk(resolved, depth + 1);
            }
        } else if (ids_.count({uint64_t(st.st_dev), uint64_t(st.st_ino)}) != 0) {
            holds = true;
        } else {
            const std::string parent(DirName(folder));
            holds = parent != folder && HoldsOnDisk(parent, depth + 1);
        }
    }
    known_.emplace(folder, holds);
    return holds;
}
