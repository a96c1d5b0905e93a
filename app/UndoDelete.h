#pragma once
// Puts the files of the last Delete command back where they were, from the
// delete journal: out of the Trash (its .trashinfo goes too) or out of the
// Dupe$$$$ folder. A file is never put over one that now exists at its path.
#include "app/DeleteJournal.h"

#include <QString>
#include <string>
#include <vector>

class QDialog;
class QWidget;

struct TNotRestored {
    std::string Path;    // the file's own path (the kernel's bytes)
    std::string Reason;  // why it is not back, in a few words
};

struct TUndoResult {
    TJournalState State = TJournalState::Empty;  // what the journal held
    int Moved = 0;     // files the delete had moved
    int Restored = 0;  // of those, put back
    // Moved files that are not back, with the reason.
    std::vector<TNotRestored> NotRestored;
    // Files recorded but never moved (the delete stopped or failed between
    // the entry and the move): still at their paths, so in neither count.
    std::vector<std::string> NeverMoved;
};

// Restores what the journal holds, recreating missing parent folders. The
// journal then keeps only the moved files still waiting in the Trash or the
// Dupe$$$$ folder (their path was taken, or the move back failed), so a
// later undo can try them again; everything else is dropped from it.
TUndoResult UndoLastDelete(TDeleteJournal& journal);

// The status text: "2 of 3 restored", or what the journal held instead.
QString UndoResultText(const TUndoResult& result);
// One line per file not restored or never moved: path, tab, reason; empty
// when there is none.
QString UndoListText(const TUndoResult& result);
// The window listing them ("NotRestoredForm"), text in "memNotRestored",
// built on parent.
QDialog* BuildNotRestoredForm(QWidget* parent);
