#pragma once
// The record of the last Delete command's moves, kept in a file beside the
// settings file so the moves can be put back after the program was closed or
// crashed in the middle of a delete. The format is in docs/delete-journal.md.
//
// Each move is appended and flushed to disk before the file is moved, so the
// journal never misses a move that happened; it may hold a move that never
// happened (a crash or a failure right after the entry), which a later undo
// tells apart by looking at both places. Each entry also says what the moved
// file is (device, inode, size, modification time to the nanosecond), so an
// undo puts back only that file and never another one that took its name.
//
// One writer at a time: a Delete or an Undo holds the journal's lock (a file
// beside it) while it runs, so two windows started from one program folder
// never replace each other's journal in the middle of a run.
//
// Uses no Qt: one worker thread may run a whole delete with it. One object is
// used by one thread at a time.
#include "settings/DeleteMode.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct TJournalEntry {
    std::string Origin;       // the file's path before the move
    std::string Destination;  // where the move puts it
    std::string InfoPath;     // its .trashinfo, for a move into the Trash ("" otherwise)
    bool Done = false;        // the move was marked as made
    // What the moved file is; journals of the first format do not say.
    bool HasIdentity = false;
    uint64_t Device = 0;
    uint64_t Inode = 0;
    uint64_t Size = 0;
    int64_t MtimeSeconds = 0;
    long MtimeNanoseconds = 0;
    // The permission bits of the folder that held the file (0: not known),
    // for an undo that has to make it again.
    unsigned FolderMode = 0;
    // The mount point of the volume the file was moved on ("" : not known),
    // so an undo can tell a volume that is not mounted from a file that is gone.
    std::string Volume;

    // A replacement (a batch of dmHardLink or dmReflink): Origin is the
    // replaced path, Destination the kept copy it was replaced by, and the
    // identity above the replaced file's as it was. What an undo gives back
    // to an independent file at Origin:
    bool Replacement = false;
    unsigned Uid = 0, Gid = 0;
    unsigned FileMode = 0;  // permission bits
    int64_t AtimeSeconds = 0;
    long AtimeNanoseconds = 0;
    // The kept copy as it was: after a hard link, the file Origin names.
    uint64_t KeptInode = 0;
    int64_t KeptMtimeSeconds = 0;
    long KeptMtimeNanoseconds = 0;
};

// What the journal holds: nothing, the mark of a permanent delete (nothing
// can be put back), or the moves of a delete.
enum class TJournalState { Empty, Permanent, Moves };

struct TJournalBatch {
    TJournalState State = TJournalState::Empty;
    TDeleteMode Mode = dmTrash;
    int Format = 0;  // the format of the file read (1 or 2)
    std::vector<TJournalEntry> Entries;
};

class TDeleteJournal {
public:
    // Waiting for the disk after every move made a large delete crawl (about
    // 5 ms a file on a virtual disk); a power cut can lose at most this much
    // of the journal's end.
    static constexpr std::chrono::milliseconds kSyncInterval{100};

    explicit TDeleteJournal(std::string path);
    ~TDeleteJournal();
    TDeleteJournal(const TDeleteJournal&) = delete;
    TDeleteJournal& operator=(const TDeleteJournal&) = delete;

    // Beside the settings file, named after the program (pairsift.JNL).
    static std::string DefaultPath();
    const std::string& Path() const { return path_; }

    // Takes the journal for a Delete or an Undo; false when another object
    // (another window of the program) holds it, or the lock cannot be made.
    // Taking it again while held is a no-op.
    bool Acquire();
    void Release();
    bool Held() const { return lockFd_ >= 0; }
    // The last Acquire (or BeginBatch) failed because another holder has it.
    bool HeldElsewhere() const { return heldElsewhere_; }

    // Takes the journal, then replaces whatever it held by an empty batch of
    // this mode; only the last delete can be undone. A permanent delete leaves
    // only its mark. False when the journal is held elsewhere (nothing is
    // written then: see HeldElsewhere) or the file cannot be written: every
    // later RecordMove of the batch then fails, so no move is made without
    // its entry. Before the old batch goes, .trashinfo files it wrote for
    // moves that never happened are removed.
    bool BeginBatch(TDeleteMode mode);
    // Appends the move with what the file at origin is now: it is in the
    // kernel before the call returns, so a crash of the program never loses
    // it, and on disk within kSyncInterval (the first move of a batch at
    // once). False (and nothing appended) when that fails or origin cannot be
    // looked at; the caller must then not make the move.
    bool RecordMove(const std::string& origin, const std::string& destination, const std::string& infoPath);
    // Appends the replacement of path by the kept copy, with what both files
    // are now, as RecordMove does; the caller replaces only after true.
    bool RecordReplace(const std::string& path, const std::string& kept);
    // Marks the last recorded move as made. Not waited for: a lost mark is
    // recovered from where the file is.
    void RecordDone();
    // Closes the batch's file and gives the journal back; the next Begin
    // starts anew.
    void EndBatch();

    // Reads the journal in one pass. A later entry for the same origin
    // replaces an earlier one (a move retried under another name); a torn
    // last line is ignored.
    TJournalBatch Load() const;
    // What Load would say, cheaply (the file is read up to its first move):
    // known after this object wrote or replaced the journal, read from the
    // file otherwise.
    TJournalState State() const;
    // Replaces the journal by these moves of mode (none: the journal goes).
    bool Replace(TDeleteMode mode, const std::vector<TJournalEntry>& entries);
    // Removes the journal: nothing left to undo.
    bool Clear();

private:
    bool Append(const std::string& line, bool sync);
    // Appends one entry's line, flushed to disk at most every kSyncInterval.
    bool AppendEntry(const std::string& line);
    // The file's identity, its folder's mode and its volume, into entry.
    void Describe(TJournalEntry& entry, const struct stat& st, const std::string& path);
    bool WriteWhole(const std::string& text);
    void CloseFile();
    // The whole file, up to its first move, or its last moves only.
    enum class TReadPart { Whole, FirstMove, Tail };
    TJournalBatch Read(TReadPart part) const;
    std::string VolumeOf(const std::string& folder, uint64_t device);

    std::string path_;
    int fd_ = -1;
    int lockFd_ = -1;
    bool heldElsewhere_ = false;
    uint64_t size_ = 0;  // bytes of whole lines written to fd_
    int lastEntry_ = 0;  // number of the last entry of the batch
    std::chrono::steady_clock::time_point lastSync_{};
    std::unordered_map<uint64_t, std::string> volumes_;  // mount point by device, for this batch
    mutable bool stateKnown_ = false;
    mutable TJournalState state_ = TJournalState::Empty;
};

// Where an entry's file went, read from its paths alone: a regular file in a
// trash's files/ folder (with its own info/NAME.trashinfo) or in a Dupe$$$$
// tree whose path below the tree is the origin's below its volume. Entries
// that fit neither were not written by a delete of this program and are
// never acted on.
struct TJournalPlace {
    bool Valid = false;
    std::string Why;          // why not, when not valid
    std::string Top;          // the trash folder (holding files/, info/) or the Dupe$$$$ folder
    std::string TrashTopdir;  // the volume's top folder for a volume trash ("" for the home trash)
    std::string Volume;       // the entry's volume, or a guess from the paths for the first format
};
TJournalPlace PlaceOfEntry(const TJournalEntry& entry, TDeleteMode mode);

// The .trashinfo at info is a regular file of ours whose Path names origin
// (absolute, or below topdir when topdir is given).
bool TrashInfoNames(const std::string& info, const std::string& origin, const std::string& topdir);

// Removes the .trashinfo files of the batch's moves into the Trash that were
// never made (a crash between the .trashinfo and the rename): the entry has
// no done mark, nothing arrived in files/, and the .trashinfo still names
// the file. Trash clients would otherwise list a file that is not there.
void RemovePhantomTrashInfo(const TJournalBatch& batch);
