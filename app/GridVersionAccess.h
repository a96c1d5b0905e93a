#pragma once
// The version stage reads file names and folders from the results grid and
// writes versions back; this gives it exactly that, as raw path bytes.
#include "app/DupesGridModel.h"
#include "engine/VersionGrid.h"

class TGridVersionAccess : public TVersionGrid {
public:
    explicit TGridVersionAccess(TDupesGridModel& grid) : grid_(grid) {}
    int RowCount() const override { return grid_.RowCount(); }
    std::string Cell(int col, int row) const override
    {
        if (!grid_.IsDataRow(row))
            return std::string();
        if (col == NameColumn)
            return grid_.RowName(row);
        if (col == FolderColumn)
            return grid_.RowFolder(row);
        return grid_.Cell(col, row).toStdString();
    }
    void SetCell(int col, int row, const std::string& text) override
    {
        if (col == VersionColumn)
            grid_.SetVersion(row, QString::fromUtf8(text.data(), qsizetype(text.size())));
    }

private:
    TDupesGridModel& grid_;
};
