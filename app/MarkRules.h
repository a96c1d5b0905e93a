#pragma once
// Rules that set the check marks of many groups at once: keep one file per
// group by a property (the newest, the oldest, the shortest path), check
// everything below a folder, or clear every mark. A rule replaces the marks
// of the groups it touches and leaves the others as they were; protected
// files are never checked, but a rule still chooses its kept file among all
// of a group's files. The rules read the grid and hand it the whole result
// at once, so even hundreds of thousands of rows take one view update.
#include "removal/KeepRules.h"

#include <QString>
#include <string>

class TDupesGridModel;

struct TMarkResult {
    int Files = 0;   // files checked in the touched groups
    int Groups = 0;  // groups with at least one checked file
    int Ties = 0;    // groups where more than one file met the rule; the first in the grid was kept
};

// In every group, checks every file but the one the rule keeps.
TMarkResult MarkAllButOne(TDupesGridModel& grid, TKeepRule rule);
// Checks every file below folder (the kernel's bytes), but never the last
// unchecked file of a group; the other files of those groups are unchecked.
TMarkResult MarkAllInFolder(TDupesGridModel& grid, const std::string& folder);
// Unchecks every row.
TMarkResult ClearAllMarks(TDupesGridModel& grid);

// "3 files checked in 2 groups", the summary line's text after a rule.
QString MarkResultText(const TMarkResult& result);
// "2 groups had a tie; the first file in the grid was kept", or empty.
QString TieText(int ties);
