#pragma once
// Removes the files whose rows are checked, then takes them out of the grid
// together with every group left with at most one file.
#include "settings/DeleteMode.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <string>

class TDeleteJournal;
class TDupesGridModel;

struct TDeleteResult {
    int Checked = 0;  // checked rows met
    int Removed = 0;  // files actually removed
};

// Removes one file; true when it is gone from its path.
using TRemoveFileFn = std::function<bool(const std::string& path)>;

// Works bottom to top over the grid with the operation of deleteMode, or
// with remove when one is given.
// A file that cannot be removed keeps its row and check mark. A checked file
// is kept as well when no unchecked file of its group is another file than
// itself (a hard link of it, or gone): removing it would free nothing or
// lose the last copy. With no checked row the grid is left untouched.
// Given a journal, a run with checked rows is its new batch and records each move.
TDeleteResult DeleteCheckedFiles(TDupesGridModel& grid, TDeleteMode deleteMode, const TRemoveFileFn& remove = nullptr,
                                 TDeleteJournal* journal = nullptr);

// What the checked rows hold: files, their bytes, and the groups whose every
// file is checked (they would keep no copy).
struct TCheckedSummary {
    int Files = 0;
    uint64_t Bytes = 0;
    int GroupsLosingAll = 0;
};
TCheckedSummary SummarizeChecked(const TDupesGridModel& grid);
// The question to ask before a delete in this mode, or an empty text when
// none is needed: a permanent delete is always asked about, a move only
// when some group would keep no copy.
QString DeleteQuestion(const TCheckedSummary& summary, TDeleteMode deleteMode);

// The status text after a run with checked rows (with none, the text stays):
// "2 of 3 deleted", "... moved to Trash", "... moved to /Dupe$$$$".
QString DeleteResultText(const TDeleteResult& result, TDeleteMode deleteMode);
