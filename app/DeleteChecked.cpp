#include "app/DeleteChecked.h"

#include "app/DupesGridModel.h"
#include "app/FileRemoval.h"

#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

using TFileId = std::pair<dev_t, ino_t>;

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

TDeleteResult DeleteCheckedFiles(TDupesGridModel& grid, TDeleteMode deleteMode, const TRemoveFileFn& remove)
{
    TDeleteResult result;
    TKeepers keepers;
    for (int row = grid.RowCount() - 1; row >= 1; --row) {
        if (!grid.IsChecked(row))
            continue;
        ++result.Checked;
        if (row < keepers.First || row > keepers.Last)
            keepers.Load(grid, row);
        std::string path = grid.RowPath(row);
        // A fully checked group is the user's choice to let every copy go.
        if (keepers.Any && !keepers.OtherCopyOf(path))
            continue;
        if (remove ? remove(path) : RemoveFileByMode(deleteMode, path)) {
            ++result.Removed;
            grid.ForgetFile(row);
        }
    }
    if (result.Checked > 0)
        grid.CompactAfterDeletion();
    return result;
}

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
