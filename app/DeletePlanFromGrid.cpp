/*
 * Reads the checked rows into a plan and writes a delete's outcome back to the grid. Plan and
 * result refer to files by row number, so the rows must not be renumbered between PlanDelete and
 * ApplyDelete. DeleteCheckedFiles runs both around ExecutePlannedDelete, while SummarizeChecked
 * only counts.
 */
#include "app/DeletePlanFromGrid.h"

#include "app/DupesGridModel.h"

#include <utility>

TDeletePlan PlanDelete(const TDupesGridModel& grid, bool compareContents)
{
    TDeletePlan plan;
    plan.CompareContents = compareContents;
    plan.Protected = grid.ProtectedFolders();
    // An empty range: row 1 and up lie beyond -1, so the first checked row opens a group.
    int first = 0, last = -1;
    for (int row = grid.RowCount() - 1; row >= 1; --row) {
        if (!grid.IsChecked(row))
            continue;
        if (row < first || row > last) {
            grid.GroupBounds(row, first, last);
            TDeleteGroup group;
            for (int r = first; r <= last; ++r)
                if (grid.IsDataRow(r) && !grid.IsChecked(r))
                    group.Kept.push_back({grid.RowPath(r), grid.RowSize(r)});
            // Pushed even when Kept is empty, as for a fully checked group, so that each item has
            // a group to point at.
            plan.Groups.push_back(std::move(group));
        }
        TDeleteItem item;
        item.Row = row;
        item.Path = grid.RowPath(row);
        item.Size = grid.RowSize(row);
        item.Date = grid.RowDate(row);
        // The walk meets a group's rows together, so the newest group is this row's. With groups
        // in rows 1 to 3 and 4 to 6 and rows 2, 5 and 6 checked, rows 6 and 5 get group 0 and row
        // 2 gets group 1.
        item.Group = plan.Groups.size() - 1;
        item.ModifiedKnown = grid.RowModified(row, item.Modified);
        plan.Items.push_back(std::move(item));
    }
    return plan;
}

void ApplyDelete(TDupesGridModel& grid, const TDeleteResult& result, TDeleteMode deleteMode)
{
    // Marked before the compaction renumbers the rows.
    const TRowLink link = deleteMode == dmReflink ? TRowLink::Reflink : TRowLink::HardLink;
    for (int row : result.ReplacedRows)
        grid.SetLinked(row, link);
    for (int row : result.RemovedRows)
        grid.ForgetFile(row);
    if (result.Checked > 0)
        grid.CompactAfterDeletion();
}

TDeleteResult DeleteCheckedFiles(TDupesGridModel& grid, TDeleteMode deleteMode, const TRemoveFileFn& remove,
                                 TDeleteJournal* journal, bool compareContents)
{
    TDeleteResult result = ExecutePlannedDelete(PlanDelete(grid, compareContents), deleteMode, remove, journal);
    // A busy journal leaves the grid as it was, check marks included.
    if (!result.JournalBusy)
        ApplyDelete(grid, result, deleteMode);
    return result;
}

TCheckedSummary SummarizeChecked(const TDupesGridModel& grid)
{
    TCheckedSummary summary;
    int groupFiles = 0, groupChecked = 0;
    for (int row = 1; row < grid.RowCount(); ++row) {
        if (grid.IsDataRow(row)) {
            ++groupFiles;
            if (grid.IsChecked(row)) {
                ++groupChecked;
                ++summary.Files;
                summary.Bytes += grid.RowSize(row);
            }
        }
        bool groupEnds = row + 1 >= grid.RowCount() || grid.GroupOf(row + 1) != grid.GroupOf(row);
        if (groupEnds) {
            // A group of 2 files with both checked counts here; one with no data rows does not.
            if (groupFiles > 0 && groupChecked == groupFiles)
                ++summary.GroupsLosingAll;
            groupFiles = groupChecked = 0;
        }
    }
    return summary;
}
