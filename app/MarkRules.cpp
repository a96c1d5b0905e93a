/*
 * Computes a whole vector of check states for the results grid, hands it over with one
 * SetCheckStates call and then counts what the grid holds. The two marking rules start from the
 * current states and overwrite only the rows of the groups they handle. Grid rows count from 1 and
 * the vector from 0, so row r is at index r - 1.
 */
#include "app/MarkRules.h"

#include "app/DupesGridModel.h"
#include "platform/PathUtil.h"

namespace {

// Counts what the grid holds once the marks are in.
void CountResult(const TDupesGridModel& grid, const std::vector<TDupesGridModel::TGroupSpan>& touched,
                 TMarkResult& result)
{
    // Reads the marks back from the grid and not from the requested states, so a mark the grid did
    // not take is not counted. A group with nothing checked adds to neither number.
    for (const auto& g : touched) {
        int checked = 0;
        for (int row = g.First; row <= g.Last; ++row)
            checked += grid.IsChecked(row);
        result.Files += checked;
        result.Groups += checked > 0;
    }
}

}  // namespace

TMarkResult MarkAllButOne(TDupesGridModel& grid, TKeepRule rule)
{
    TMarkResult result;
    const std::vector<TDupesGridModel::TGroupSpan> groups = grid.Groups();
    std::vector<bool> checks = grid.CheckStates();
    std::vector<TKeepCandidate> candidates;
    for (const auto& g : groups) {
        // Packed dates order like the times they stand for.
        candidates.clear();
        for (int row = g.First; row <= g.Last; ++row) {
            // The folder "/" is joined without a second separator.
            const size_t length = grid.RowFolder(row).size() + grid.RowName(row).size() +
                                  (grid.RowFolder(row) == "/" ? 0 : 1);
            candidates.push_back({int64_t(grid.RowDate(row)), length});
        }
        const TKeepChoice choice = ChooseKept(candidates, rule);
        // Kept is an offset into candidates, which follow the group's rows: with First 5 and Kept
        // 2, row 7 stays unchecked.
        const int kept = g.First + int(choice.Kept);
        result.Ties += choice.Tie;
        for (int row = g.First; row <= g.Last; ++row)
            checks[size_t(row - 1)] = row != kept;
    }
    grid.SetCheckStates(checks);
    CountResult(grid, groups, result);
    return result;
}

TMarkResult MarkAllInFolder(TDupesGridModel& grid, const std::string& folderIn)
{
    std::string folder = folderIn;
    // "/a/b//" becomes "/a/b", but a lone "/" is left, as it names the root.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    TMarkResult result;
    if (folder.empty())
        return result;
    std::vector<TDupesGridModel::TGroupSpan> touched;
    std::vector<bool> checks = grid.CheckStates();
    for (const auto& g : grid.Groups()) {
        int below = 0;
        for (int row = g.First; row <= g.Last; ++row)
            below += PathInFolder(grid.RowFolder(row), folder);
        if (below == 0)
            continue;
        touched.push_back(g);
        // Protected files and files elsewhere stay unchecked, so they are kept.
        int unchecked = g.Last - g.First + 1;
        for (int row = g.First; row <= g.Last; ++row) {
            const bool want = PathInFolder(grid.RowFolder(row), folder) && !grid.IsProtected(row);
            // Drops any earlier mark first, so the group ends with this rule's marks alone.
            checks[size_t(row - 1)] = false;
            // One file must stay unchecked: with three matching, unprotected files the count goes
            // 3, 2, 1, so the first two are checked and the last is kept.
            if (want && unchecked > 1) {
                checks[size_t(row - 1)] = true;
                --unchecked;
            }
        }
    }
    grid.SetCheckStates(checks);
    CountResult(grid, touched, result);
    return result;
}

TMarkResult ClearAllMarks(TDupesGridModel& grid)
{
    grid.SetCheckStates(std::vector<bool>(size_t(grid.RowCount() - 1), false));
    return TMarkResult();
}

QString MarkResultText(const TMarkResult& result)
{
    return QStringLiteral("%1 files checked in %2 groups").arg(result.Files).arg(result.Groups);
}

QString TieText(int ties)
{
    if (ties == 0)
        return QString();
    return ties == 1 ? QStringLiteral("1 group had a tie; the first file in the grid was kept")
                     : QStringLiteral("%1 groups had a tie; the first file in the grid was kept").arg(ties);
}
