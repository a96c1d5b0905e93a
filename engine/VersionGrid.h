#pragma once
// What the version stage needs of the results grid, so that the engine does
// not depend on the program's widgets. Row 0 is the title row and the last
// row the empty row the grid keeps ready for the next file; column 1 holds
// the file name, column 2 its folder and column 5 the version. The grid
// belongs to the main thread: call these only there.
#include <string>

class TVersionGrid {
public:
    static constexpr int NameColumn = 1;
    static constexpr int FolderColumn = 2;
    static constexpr int VersionColumn = 5;

    virtual ~TVersionGrid() = default;
    virtual int RowCount() const = 0;
    virtual std::string Cell(int col, int row) const = 0;
    virtual void SetCell(int col, int row, const std::string& text) = 0;
};
