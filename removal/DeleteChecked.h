#pragma once
// A delete of listed files as a plan, checked again file by file just before
// each removal. Nothing here knows the grid: a plan is built from whatever
// lists the files (app/DeletePlanFromGrid.h reads the window's grid), and
// its result names the rows it was given so the lister can forget them.
//
// ExecuteDelete checks and removes each file of a plan in any thread;
// ExecutePlannedDelete does the same as one batch of a delete journal.
#include "engine/FileRecord.h"
#include "removal/WorkerRun.h"
#include "settings/DeleteMode.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TDeleteJournal;

// A checked file left where it was, and why.
struct TNotRemoved {
    std::string Path;    // the kernel's bytes
    std::string Reason;  // "changed since the scan", "last copy missing", "Permission denied", ...
};

// Why a file was left alone although the removal itself would have worked.
inline constexpr char kLastCopyMissing[] = "last copy missing";
inline constexpr char kKeptCopyChanged[] = "kept copy changed";
inline constexpr char kInProtectedFolder[] = "in a protected folder";
inline constexpr char kNothingToLinkTo[] = "every file of its group is checked: no kept copy to link to";
inline constexpr char kAlreadyOneFile[] = "already one file with a kept copy";
inline constexpr char kJournalBusy[] = "another window is deleting or restoring with the same delete journal";

struct TDeleteResult {
    int Checked = 0;                      // checked rows met
    int Removed = 0;                      // files actually removed
    int Replaced = 0;                     // files replaced by a link to a kept copy or sharing its extents
    uint64_t BytesFreed = 0;              // space given back: removed last names, replaced files
    bool Cancelled = false;               // stopped before the last checked file was tried
    bool JournalBusy = false;             // another process held the journal: nothing was tried
    std::vector<int> RemovedRows;         // grid rows of the removed files
    std::vector<int> ReplacedRows;        // grid rows of replaced files: their paths still exist
    std::vector<TNotRemoved> NotRemoved;  // files tried and left, in the order tried
};

// Removes one file; true when it is gone from its path, else whyNot (when
// given) says why in a few words.
using TRemoveFileFn = std::function<bool(const std::string& path, std::string* whyNot)>;

// One checked file as the scan saw it.
struct TDeleteItem {
    int Row = 0;
    std::string Path;
    uint64_t Size = 0;
    uint32_t Date = 0;  // packed as the grid's date field
    size_t Group = 0;   // index into TDeletePlan::Groups
    // The modified time the scan saw, to the nanosecond, when the row has it;
    // otherwise Date is all there is to compare.
    bool ModifiedKnown = false;
    TFileTime Modified;
};
// An unchecked file of a group: the copy that must still be there.
struct TKeptCopy {
    std::string Path;
    uint64_t Size = 0;
};
struct TDeleteGroup {
    // Empty when every file of the group is checked: the user chose to let
    // them all go, so no other copy is looked for.
    std::vector<TKeptCopy> Kept;
};
struct TDeletePlan {
    std::vector<TDeleteItem> Items;  // bottom row first
    std::vector<TDeleteGroup> Groups;
    bool CompareContents = false;        // the scan compared contents: kept copies must still be identical
    std::vector<std::string> Protected;  // folders whose files are never removed
};

// Shared with the thread that follows a delete: Done counts the checked
// files dealt with, Cancel stops before the next file.
using TDeleteProgress = TRunProgress;

// Just before each removal the file must still be the one the scan listed
// (a regular file of the same size and modified time, to the resolution the
// file system keeps), and, unless its whole
// group is checked, some unchecked file of the group must still be there as
// another file (not a second name of this one) of its listed size and, after a
// content scan, with the same bytes. Else the file stays, with its reason.
// A file in a protected folder (as the folder is on disk then, whatever path
// names it) always stays.
TDeleteResult ExecuteDelete(const TDeletePlan& plan, const TRemoveFileFn& remove, TDeleteProgress* progress = nullptr);
// ExecuteDelete with the operation of deleteMode, or with remove when one is
// given. Given a journal, a plan with files is its new batch, and the mode's
// own operation records each move there; when another process holds the
// journal nothing is removed and every file is left with kJournalBusy.
//
// dmHardLink and dmReflink replace each checked file that passes the same
// checks by the first kept copy found for it (ReplaceWithHardLink,
// ShareExtentsWith), recording each replacement in the journal before it is
// made; files of a group with no kept copy stay (kNothingToLinkTo). remove
// is not used for them unless given.
TDeleteResult ExecutePlannedDelete(const TDeletePlan& plan, TDeleteMode deleteMode,
                                   const TRemoveFileFn& remove = nullptr, TDeleteJournal* journal = nullptr,
                                   TDeleteProgress* progress = nullptr);

// Empty when the file systems of every file of the plan can share extents;
// else one line per volume that cannot ("/mnt/x cannot share extents (ext4):
// ..."). Asked before a dmReflink run, which is then not started: there is
// no other way to fall back to.
QString ExtentSharingRefusal(const TDeletePlan& plan);

// What the checked files hold: files, their bytes, and the groups whose every
// file is checked (they would keep no copy).
struct TCheckedSummary {
    int Files = 0;
    uint64_t Bytes = 0;
    int GroupsLosingAll = 0;
};

// The question to ask before a delete in this mode, or an empty text when
// none is needed: a permanent delete and a hard-link replacement are always
// asked about, a move or shared extents only when some group would keep no copy.
QString DeleteQuestion(const TCheckedSummary& summary, TDeleteMode deleteMode);

// The status text after a run with checked rows (with none, the text stays):
// "2 of 3 deleted", "... moved to Trash", "... moved to /" + the Dupe folder's name.
QString DeleteResultText(const TDeleteResult& result, TDeleteMode deleteMode);

// The files left in place, one a line: path, a tab, the reason.
QString NotRemovedText(const std::vector<TNotRemoved>& notRemoved);
