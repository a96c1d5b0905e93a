/*
 * Removes the files of the checked rows one by one, skipping a file when the unchecked rows of its
 * group hold no other copy. DeleteCheckedFiles walks the grid upwards, loads TKeepers for each
 * group it enters with a checked row, and compacts the grid at the end. SummarizeChecked and
 * DeleteQuestion serve the step before a run, and DeleteResultText words its outcome.
 */
#include "app/DeleteChecked.h"

#include "app/DeleteJournal.h"
#include "app/DupesGridModel.h"
#include "app/FileRemoval.h"

#include <QLocale>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

using TFileId = std::pair<dev_t, ino_t>;

// lstat looks at a symbolic link itself, which then fails the regular-file test. Device and inode
// together identify a file, so two hard links give equal ids.
bool IdOf(const std::string& path, TFileId& id)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    id = {st.st_dev, st.st_ino};
    return true;
}

// The unchecked files of one group: what stays on disk whatever happens to
// the checked ones.
struct TKeepers {
    int First = 0;  // the group's rows, 0 when none is known yet
    int Last = -1;
    bool Any = false;  // the group has an unchecked row
    std::vector<TFileId> Files;

    // Any counts unchecked rows even when their files are gone, while Files holds those found on
    // disk. With every keeper missing, Any is true and Files is empty, so a checked file still on
    // disk is kept.
    void Load(const TDupesGridModel& grid, int row)
    {
        grid.GroupBounds(row, First, Last);
        Any = false;
        Files.clear();
        for (int r = First; r <= Last; ++r) {
            if (!grid.IsDataRow(r) || grid.IsChecked(r))
                continue;
            Any = true;
            TFileId id;
            if (IdOf(grid.RowPath(r), id))
                Files.push_back(id);
        }
    }

    // True when some unchecked file is another file than this one.
    bool OtherCopyOf(const std::string& path) const
    {
        TFileId self;
        if (!IdOf(path, self))
            return true;  // the removal itself fails on it
        for (const TFileId& id : Files)
            if (id != self)
                return true;
        return false;
    }
};

}  // namespace

TDeleteResult DeleteCheckedFiles(TDupesGridModel& grid, TDeleteMode deleteMode, const TRemoveFileFn& remove,
                                 TDeleteJournal* journal)
{
    TDeleteResult result;
    TKeepers keepers;
    for (int row = grid.RowCount() - 1; row >= 1; --row) {
        if (!grid.IsChecked(row))
            continue;
        // The batch starts at the first checked row, so a run without one leaves the last delete's
        // journal in place.
        if (++result.Checked == 1 && journal)
            journal->BeginBatch(deleteMode);
        // For a group in rows 5 to 8, all checked, row 8 loads it, rows 7 to 5 reuse it, and row 4
        // loads the next.
        if (row < keepers.First || row > keepers.Last)
            keepers.Load(grid, row);
        std::string path = grid.RowPath(row);
        // A fully checked group is the user's choice to let every copy go.
        if (keepers.Any && !keepers.OtherCopyOf(path))
            continue;
        // A given remove bypasses both the mode and the journal. On failure the row stays checked
        // and adds to Checked alone.
        if (remove ? remove(path) : RemoveFileByMode(deleteMode, path, journal)) {
            ++result.Removed;
            grid.ForgetFile(row);
        }
    }
    if (journal)
        journal->EndBatch();
    // Compaction renumbers the rows, so it has to wait until the walk is over.
    if (result.Checked > 0)
        grid.CompactAfterDeletion();
    return result;
}

// Skipped files count as checked: with 3 rows checked and one file kept as the last copy, the text
// is "2 of 3 deleted".
QString DeleteResultText(const TDeleteResult& result, TDeleteMode deleteMode)
{
    const char* word = "deleted";
    switch (deleteMode) {
    case dmPermanent: break;
    case dmTrash: word = "moved to Trash"; break;
    case dmDupeFolder: word = "moved to /Dupe$$$$"; break;
    }
    return QStringLiteral("%1 of %2 %3").arg(result.Removed).arg(result.Checked).arg(QLatin1String(word));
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
        // The bounds test comes first, so GroupOf is not asked about a row past the end.
        bool groupEnds = row + 1 >= grid.RowCount() || grid.GroupOf(row + 1) != grid.GroupOf(row);
        if (groupEnds) {
            // Without the first test a group with no data rows would count, since 0 equals 0.
            if (groupFiles > 0 && groupChecked == groupFiles)
                ++summary.GroupsLosingAll;
            groupFiles = groupChecked = 0;
        }
    }
    return summary;
}

QString DeleteQuestion(const TCheckedSummary& summary, TDeleteMode deleteMode)
{
    if (summary.Files == 0 || (deleteMode != dmPermanent && summary.GroupsLosingAll == 0))
        return QString();
    QLocale locale;
    QString files = summary.Files == 1 ? QStringLiteral("file") : QStringLiteral("files");
    QString text;
    if (deleteMode == dmPermanent)
        text = QStringLiteral("Delete %1 checked %2 (%3 bytes) permanently? They cannot be restored.")
                   .arg(locale.toString(summary.Files), files, locale.toString(qulonglong(summary.Bytes)));
    else
        text = QStringLiteral("Remove %1 checked %2 (%3 bytes)?")
                   .arg(locale.toString(summary.Files), files, locale.toString(qulonglong(summary.Bytes)));
    // A move gets here only with a count above zero; the early return took the rest.
    if (summary.GroupsLosingAll > 0)
        text += QStringLiteral("\n%1 %2 every file checked and would keep no copy.")
                    .arg(locale.toString(summary.GroupsLosingAll),
                         summary.GroupsLosingAll == 1 ? QStringLiteral("group has") : QStringLiteral("groups have"));
    return text;
}
