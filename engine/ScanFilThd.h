#pragma once
// The first stage: walks the start folders depth-first and writes one record
// per regular file into sorted run files of at most 4096 records. What it
// cannot read goes to the Unreadable log; a start folder it cannot read at all
// fails the stage.
#include "engine/ScanParams.h"
#include "engine/SharedThd.h"

#include <string>
#include <sys/types.h>
#include <unordered_set>
#include <vector>

class TScanFilThd : public TSharedThd {
public:
    // Reads the work base, start folders, exclusions and the name, size and
    // date switches; keeps its own copies.
    TScanFilThd(const TScanParams& params, TProgressEvent onProgress, TStatusEvent onStatus);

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

    // One folder on the way from the start folder down to the folder being
    // walked. Its subfolders are listed before any is entered, so only the
    // folder's handle, not a listing stream, has to stay open while the walk
    // is below it, and even that handle can be given back and the folder
    // opened again later.
    struct TLevel {
        std::string Name;  // in the folder above; the start folder's whole path
        std::string Path;
        int Fd = -1;       // -1 while its handle is given back
        TDirId Id{};
        bool Lost = false;  // could not be opened again: the rest of it is skipped
        std::vector<std::string> Subfolders;
        size_t Next = 0;
    };

    void WalkStartFolder(const std::string& folder);
    // Opens, lists and pushes the subfolder name of the deepest level.
    void EnterSubfolder(const std::string& name);
    // Reads the folder's entries: records its files and keeps its subfolders'
    // names. False when the listing failed before any entry was read.
    bool ListFolder(TLevel& level);
    // The level's handle, opening it again (and the levels above it that were
    // given back) from the nearest level still open. -1 when that fails.
    int LevelFd(size_t index);
    // Opens a folder with a handle from the process-wide budget. -1 with errno
    // set when it cannot be opened; -2 when the walk is stopped while waiting.
    int OpenFolder(int dirFd, const char* name, const std::string& path, bool followLinks, size_t keep);
    bool TakeHandle(size_t keep);
    // Closes the handle of the shallowest open level other than keep; the
    // budget's handle stays with the walk.
    bool CloseShallowest(size_t keep);
    // Closes a handle and gives it back to the budget.
    void DropHandle(int fd);
    void CloseLevel(TLevel& level);
    void CloseAllLevels();

    bool FolderWanted(const std::string& path) const;
    bool FileWanted(std::string_view name) const;
    bool IsReservedFolder(const std::string& path) const;
    void AddRecord(std::string_view name, const std::string& folder, const struct stat& st);
    void SaveRun();

    std::vector<std::string> ExcludedFolders;
    std::vector<std::string> ExcludedNames;
    std::vector<std::string> ExcludedExts;
    std::vector<std::string> StartFolders;
    bool SameName;
    bool SameSize;
    bool SameDate;
    std::vector<std::string> RunList;
    int32_t RunNumber = 0;

    // Folders already walked: a folder reached twice (a start folder inside
    // another, a bind mount) is walked once, so no file is recorded twice.
    std::unordered_set<TDirId, TDirIdHash> visited_;
    std::string homeDupeFolder_;
    std::vector<TLevel> levels_;
    int heldHandles_ = 0;  // taken from the budget: open level handles, plus one while opening
    dev_t device_ = 0;     // the start folder's file system, which the walk never leaves
    std::vector<char> listBuffer_;
};
