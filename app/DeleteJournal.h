#pragma once
// The record of the last Delete command's moves, kept in a file beside the
// settings file so the moves can be put back after the program was closed or
// crashed in the middle of a delete. The format is in docs/delete-journal.md.
//
// Each move is appended and flushed to disk before the file is moved, so the
// journal never misses a move that happened; it may hold a move that never
// happened (a crash or a failure right after the entry), which a later undo
// tells apart by looking at both places.
//
// Uses no Qt: one worker thread may run a whole delete with it. One object is
// used by one thread at a time.
#include "settings/DeleteMode.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

struct TJournalEntry {
    std::string Origin;       // the file's path before the move
    std::string Destination;  // where the move puts it
    std::string InfoPath;     // its .trashinfo, for a move into the Trash ("" otherwise)
    bool Done = false;        // the move was marked as made
};

// What the journal holds: nothing, the mark of a permanent delete (nothing
// can be put back), or the moves of a delete.
enum class TJournalState { Empty, Permanent, Moves };

struct TJournalBatch {
    TJournalState State = TJournalState::Empty;
    TDeleteMode Mode = dmTrash;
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

    // Replaces whatever the journal held by an empty batch of this mode; only
    // the last delete can be undone. A permanent delete leaves only its mark.
    // False when the file cannot be written: every later RecordMove of the
    // batch then fails, so no move is made without its entry.
    bool BeginBatch(TDeleteMode mode);
    // Appends the move: it is in the kernel before the call returns, so a
    // crash of the program never loses it, and on disk within kSyncInterval
    // (the first move of a batch at once). False (and nothing appended) when
    // that fails; the caller must then not make the move.
    bool RecordMove(const std::string& origin, const std::string& destination, const std::string& infoPath);
    // Marks the last recorded move as made. Not waited for: a lost mark is
    // recovered from where the file is.
    void RecordDone();
    // Closes the batch's file; the next Begin starts anew.
    void EndBatch();

    // Reads the journal. A later entry for the same origin replaces an earlier
    // one (a move retried under another name); a torn last line is ignored.
    TJournalBatch Load() const;
    // What Load would say, cheaply: known after this object wrote or
    // replaced the journal, read from the file otherwise.
    TJournalState State() const;
    // Replaces the journal by these moves of mode (none: the journal goes).
    bool Replace(TDeleteMode mode, const std::vector<TJournalEntry>& entries);
    // Removes the journal: nothing left to undo.
    bool Clear();

private:
    bool Append(const std::string& line, bool sync);
    bool WriteWhole(const std::string& text);

    std::string path_;
    int fd_ = -1;
    uint64_t size_ = 0;   // bytes of whole lines written to fd_
    int lastEntry_ = 0;   // number of the last entry of the batch
    std::chrono::steady_clock::time_point lastSync_{};
    mutable bool stateKnown_ = false;
    mutable TJournalState state_ = TJournalState::Empty;
};
