#pragma once
// The first stage: walks the start folders depth-first and writes one record
// per regular file into sorted run files of at most 4096 records.
#include "SharedThd.h"

#include <string>
#include <sys/types.h>
#include <unordered_set>
#include <vector>

class TScanFilThd : public TSharedThd {
public:
    // startFolders is read in place and must not change while the thread runs;
    // the exclusion lists (may be null) are copied.
    TScanFilThd(std::string workBase, TProgressEvent onProgress, TStatusEvent onStatus,
                const std::vector<std::string>& startFolders, bool sameName, bool sameSize, bool sameDate,
                const std::vector<std::string>* excludedFolders, const std::vector<std::string>* excludedNames,
                const std::vector<std::string>* excludedExts);

protected:
    void DoWork() override;

private:
    struct TDirId {
        dev_t dev;
        ino_t ino;
        bool operator==(const TDirId& o) const { return dev == o.dev && ino == o.ino; }
    };
    struct TDirIdHash {
        size_t operator()(const TDirId& d) const { return std::hash<uint64_t>()(uint64_t(d.ino) * 1000003u ^ uint64_t(d.dev)); }
    };

    // parentFd is -1 for a start folder. device is the start folder's file
    // system, which the walk never leaves (0 until the start folder is open).
    void ScanFolder(int parentFd, const char* name, const std::string& path, dev_t device);
    bool FolderWanted(const std::string& path) const;
    bool FileWanted(std::string_view name) const;
    bool IsReservedFolder(const std::string& path) const;
    void AddRecord(std::string_view name, const std::string& folder, const struct stat& st);
    void SaveRun();

    std::vector<std::string> ExcludedFolders;
    std::vector<std::string> ExcludedNames;
    std::vector<std::string> ExcludedExts;
    const std::vector<std::string>& StartFolders;
    bool SameName;
    bool SameSize;
    bool SameDate;
    std::vector<std::string> RunList;
    int32_t RunNumber = 0;

    // Folders already walked: a folder reached twice (a start folder inside
    // another, a bind mount) is walked once, so no file is recorded twice.
    std::unordered_set<TDirId, TDirIdHash> visited_;
    std::string homeDupeFolder_;
};
