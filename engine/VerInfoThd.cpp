#include "engine/VerInfoThd.h"

#include "engine/VersionInfo.h"
#include "platform/PathUtil.h"

TVerInfoThd::TVerInfoThd(std::string workBase, TProgressEvent onProgress, TVersionGrid& grid)
    : TSharedThd(std::move(workBase), std::move(onProgress), nullptr), Grid(grid)
{
}

bool HasVersionExtension(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return false;
    std::string ext = path.substr(dot);
    for (char& c : ext)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return ext == ".EXE" || ext == ".DLL";
}

void TVerInfoThd::ReadRow()
{
    if (ProgressCount == -1) {
        ProgressCount = Grid.RowCount() - 2;
        return;
    }
    const int row = ProgressCount + 1;
    const std::string folder = Grid.Cell(TVersionGrid::FolderColumn, row);
    const std::string name = Grid.Cell(TVersionGrid::NameColumn, row);
    StatusText = JoinPath(folder, name);
}

void TVerInfoThd::WriteVersion() { Grid.SetCell(TVersionGrid::VersionColumn, ProgressCount + 1, StatusText); }

std::string TVerInfoThd::GetVersionText(const std::string& path) { return ::GetVersionText(path); }

void TVerInfoThd::DoWork()
{
    ProgressCount = -1;
    Synchronize([this] { ReadRow(); });
    while (ProgressCount >= 0 && !Terminated()) {
        Synchronize([this] { ReadRow(); });
        if (HasVersionExtension(StatusText)) {
            StatusText = GetVersionText(StatusText);
            if (!StatusText.empty())
                Synchronize([this] { WriteVersion(); });
        }
        --ProgressCount;
        // Every row is a waiting hand-over here anyway, so the count waits
        // too: a stop asked for when it is shown comes before the next row.
        if (ProgressCount >= 0 && ProgressCount % 32 == 0)
            Synchronize([this, count = ProgressCount] {
                if (OnProgress)
                    OnProgress(count, false);
            });
    }
}
