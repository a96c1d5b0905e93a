#pragma once
// Puts the files of the last Delete command back where they were, from the
// delete journal: out of the Trash (its .trashinfo goes too) or out of the
// Dupe$$$$ folder. Only a file that still is the one the delete moved is put
// back, and never over one that now exists at its path; entries that are
// not moves a delete of this program makes are refused.
#include "removal/DeleteJournal.h"
#include "removal/WorkerRun.h"

#include <QString>
#include <string>
#include <vector>

struct TNotRestored {
    std::string Path;    // the file's own path (the kernel's bytes)
    std::string Reason;  // why it is not back, in a few words
};

struct TUndoResult {
    TJournalState State = TJournalState::Empty;  // what the journal held
    bool Busy = false;                           // another window holds the journal: nothing was done
    bool Cancelled = false;                      // stopped before the last entry; the rest stays in the journal
    int Moved = 0;                               // files the delete had moved
    int Restored = 0;                            // of those, back at their paths
    // Moved files that are not back, with the reason.
    std::vector<TNotRestored> NotRestored;
    // Files recorded but never moved (the delete stopped or failed between
    // the entry and the move): still at their paths, so in neither count.
    std::vector<std::string> NeverMoved;
    // Entries that are no move a delete of this program makes (a journal
    // restored from elsewhere, or damaged): nothing was done for them.
    std::vector<TNotRestored> Refused;
};

// Shared with the thread that follows an undo: Total counts the entries to
// look at once known, Done those dealt with; Cancel stops before the next.
using TUndoProgress = TRunProgress;

// Restores what the journal holds, recreating missing parent folders (the
// file's own folder with the mode it had, others private). The journal is
// held while it runs. It then keeps only the moved files that may still be
// put back (their path was taken, the move back failed, their volume is not
// mounted, or the undo was cancelled before them), so a later undo can try
// them again; everything else is dropped from it.
TUndoResult UndoLastDelete(TDeleteJournal& journal, TUndoProgress* progress = nullptr);

// The status text: "2 of 3 restored", or what the journal held instead.
QString UndoResultText(const TUndoResult& result);
// One line per file not restored, never moved or refused: path, tab,
// reason; empty when there is none.
QString UndoListText(const TUndoResult& result);
