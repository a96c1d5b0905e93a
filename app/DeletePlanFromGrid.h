#pragma once
// The glue between the results grid and a delete: the plan is read from the
// checked rows, and the rows of the files removed are forgotten afterwards
// together with every group left with at most one file.
//
// A delete of the window runs in three steps so that the removals can run
// away from the grid: PlanDelete reads the checked rows and what stays of
// their groups (in the main thread), ExecuteDelete in removal/ checks and
// removes each file (in any thread, touching no grid), ApplyDelete forgets
// the removed rows.
#include "removal/DeleteChecked.h"

#include <functional>

class TDeleteJournal;
class TDupesGridModel;

TDeletePlan PlanDelete(const TDupesGridModel& grid, bool compareContents);
// Forgets the removed rows and compacts the grid; with no checked row the
// grid is left untouched. The rows of replaced files stay, unchecked and
// marked as linked the way deleteMode replaced them.
void ApplyDelete(TDupesGridModel& grid, const TDeleteResult& result, TDeleteMode deleteMode = dmPermanent);

// The three steps at once with the operation of deleteMode, or with remove
// when one is given. A file that is not removed keeps its row and check mark.
// Given a journal, a run with checked rows is its new batch, and the mode's
// own operation records each move there.
TDeleteResult DeleteCheckedFiles(TDupesGridModel& grid, TDeleteMode deleteMode, const TRemoveFileFn& remove = nullptr,
                                 TDeleteJournal* journal = nullptr, bool compareContents = false);

// A planned run as ExecutePlannedDelete makes it (tests give their own).
using TPlannedDeleteFn = std::function<TDeleteResult(const TDeletePlan& plan, TDeleteMode mode, TDeleteJournal* journal,
                                                     TDeleteProgress* progress)>;

// What the checked rows hold.
TCheckedSummary SummarizeChecked(const TDupesGridModel& grid);
