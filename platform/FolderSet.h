#pragma once
// A set of folders, and whether a folder lies in one of them: by its text
// ("/a" holds "/a" and "/a/b", not "/ab"), or as the same folder on disk
// (device and inode) whatever symbolic links or mounts lead to it. So a folder
// named through a link holds the files found under the link's target, and a
// folder found through a link lies in the sets of its target's folders.
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class TFolderSet {
public:
    TFolderSet() = default;
    // Texts without a trailing "/" (but the root); empty ones are dropped.
    // The folders' identities are read now.
    explicit TFolderSet(std::vector<std::string> folders);

    bool Empty() const { return folders_.empty(); }
    const std::vector<std::string>& Folders() const { return folders_; }

    // The disk is consulted once per folder and its parents; the answer is
    // kept until Refresh.
    bool Holds(const std::string& folder);
    // Reads the set's identities again and forgets the kept answers: the
    // disk may have changed (a volume mounted, a link made) since.
    void Refresh();

private:
    bool HoldsByText(const std::string& folder) const;
    bool HoldsOnDisk(const std::string& folder, int depth);

    std::vector<std::string> folders_;
    std::set<std::pair<uint64_t, uint64_t>> ids_;  // device, inode
    std::unordered_map<std::string, bool> known_;
};
