#pragma once
// One walker of a folder tree, depth-first: it lists a folder, records its
// regular files and keeps its subfolders' names, then enters them one by
// one. Several walkers can share one scan (TWalkShared): a walker with
// subfolders still to enter gives one, opened and checked, to a walker that
// has none (TWalkPool), so every processor can list and look at files.
#include "engine/RecordList.h"
#include "engine/UnreadableLog.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <unordered_set>
#include <vector>

class TWalkPool;

struct TDirId {
    dev_t Dev = 0;
    ino_t Ino = 0;
    bool operator==(const TDirId& o) const { return Dev == o.Dev && Ino == o.Ino; }
};

struct TDirIdHash {
    size_t operator()(const TDirId& d) const
    {
        return std::hash<uint64_t>()(uint64_t(d.Ino) * 1000003u ^ uint64_t(d.Dev));
    }
};

// A folder one walker opened and checked and gives to another. Its handle,
// and the budget's handle it was taken with, go with it.
struct TGivenFolder {
    std::string Path;
    int Fd = -1;
    TDirId Id;
};

// What the walkers of one scan share. Everything is set before they start,
// except Device, which is set between start folders while no walker works.
struct TWalkShared {
    std::vector<std::string> ExcludedFolders;  // exact paths, sorted by their bytes
    std::vector<std::string> ExcludedNames;    // upper case, sorted by the line comparison
    std::vector<std::string> ExcludedExts;     // likewise, each with its leading "."
    std::string Home;                          // the home folder, whose Dupe$$$$ is never walked
    // The scan's own work files: the folder that holds them and the start of
    // their names. Never recorded, even when that folder lies in the walk.
    TDirId WorkFolder{};
    std::string WorkPrefix;
    bool SameSize = true;
    bool SameDate = false;
    // The start folder's file system, which the walk never leaves. Only a
    // folder's device marks another mount: on an overlay each file carries
    // its own layer's device, while every folder has the overlay's.
    dev_t Device = 0;
    TUnreadableLog* Unreadable = nullptr;
    TWalkPool* Pool = nullptr;  // none: a single walker
    std::function<bool()> Stopped;
    // Takes a copy of a batch's records; the walker then recycles the batch.
    std::function<void(TRecordList&)> TakeRecords;
    std::atomic<int32_t> Files{0};  // recorded so far, by all walkers

    bool FolderWanted(const std::string& path) const;
    bool FileWanted(std::string_view name) const;
    // The program's own Dupe$$$$ tree, where removed files are moved: at the
    // root of a volume and at the top of the home folder. Only ever asked of
    // a folder met in the walk; a start folder is walked whatever its name.
    bool IsReservedFolder(const std::string& path) const;
    bool IsWorkFile(const TDirId& folder, std::string_view name) const;
    // True the first time a folder is met: a folder reached twice (a start
    // folder inside another, a bind mount) is walked once, so no file is
    // recorded twice, even by two walkers at once.
    bool FirstVisit(const TDirId& id);

private:
    std::mutex visitedMutex_;
    std::unordered_set<TDirId, TDirIdHash> visited_;
};

class TFolderWalker {
public:
    // onFolder is told each folder as it is listed (and a start folder that
    // cannot be opened); onFiles is called after every 32 files this walker
    // records. Either may be empty.
    explicit TFolderWalker(TWalkShared& shared, std::function<void(const std::string&)> onFolder = {},
                           std::function<void()> onFiles = {});
    ~TFolderWalker();
    TFolderWalker(const TFolderWalker&) = delete;
    TFolderWalker& operator=(const TFolderWalker&) = delete;

    // Walks a start folder. A missing one is logged; one walked before is
    // passed over; one that is there and cannot be read throws.
    void WalkStartFolder(const std::string& folder);
    // Walks a folder another walker gave, taking over its handle.
    void WalkGiven(TGivenFolder given);
    // Hands the records not yet handed over to TakeRecords, and counts
    // them all in Files; nothing once stopped.
    void Flush();

private:
    // One folder on the way from the walk's top down to the folder being
    // walked. Its subfolders are listed before any is entered, so only the
    // folder's handle, not a listing stream, has to stay open while the walk
    // is below it, and even that handle can be given back and the folder
    // opened again later.
    struct TLevel {
        std::string Name;  // in the folder above; the top folder's whole path
        std::string Path;
        int Fd = -1;  // -1 while its handle is given back
        TDirId Id{};
        bool Lost = false;  // could not be opened again: the rest of it is skipped
        std::vector<std::string> Subfolders;
        size_t Next = 0;
    };

    bool Stopped() const { return shared_.Stopped(); }
    // Enters the levels' subfolders until the top level is done.
    void Walk();
    // Gives the next subfolder of the shallowest level that has one, which
    // holds the most still to walk, to a walker waiting for work.
    void GiveAway();
    // Looks at, opens and checks the subfolder name of the level at parent.
    // False when it is not to be walked or could not be opened (logged).
    bool OpenSubfolder(size_t parent, const std::string& name, TGivenFolder& out);
    // Pushes an opened folder as the deepest level and lists it.
    void PushAndList(TGivenFolder folder, std::string name);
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
    // budget's handle stays with the walker.
    bool CloseShallowest(size_t keep);
    // Closes a handle and gives it back to the budget.
    void DropHandle(int fd);
    void CloseLevel(TLevel& level);
    void CloseAllLevels();
    void AddRecord(std::string_view name, const std::string& folder, const struct stat& st);

    TWalkShared& shared_;
    std::function<void(const std::string&)> onFolder_;
    std::function<void()> onFiles_;
    std::vector<TLevel> levels_;
    int heldHandles_ = 0;  // taken from the budget: open level handles, plus one while opening
    std::vector<char> listBuffer_;
    std::string record_;     // the record being made, kept for the next one
    TRecordList batch_;      // records not yet handed over
    int32_t uncounted_ = 0;  // recorded, not yet in the shared count
};
