/*
 * Carries the window's rectangle and the widths of grid columns 1 to 4 between the live widgets
 * and a placement record, one function for each direction. Column 0 and the group column do not
 * take their widths from the record. The grid needs its model before ApplyPlacement, since widths
 * belong to the model's columns.
 */
#include "app/MainPlacement.h"

#include "app/DupesGridModel.h"
#include "app/FontSizes.h"
#include "dialogs/ScreenFit.h"

#include <QMainWindow>
#include <QTableView>

void ApplyPlacement(QMainWindow& window, QTableView& grid, const TWindowPlacement& placement)
{
    grid.setColumnWidth(0, 18);
    for (int n = 1; n <= 4; ++n)
        grid.setColumnWidth(n, placement.ColumnWidths[n]);
    grid.setColumnWidth(TDupesGridModel::colGroup, GroupColumnWidth(grid.fontMetrics()));
    // Starts at 1: column 0 is 18 wide, below the minimum, and would be widened to 24.
    for (int n = 1; n < grid.model()->columnCount(); ++n)
        if (grid.columnWidth(n) < kMinColumnWidth)
            grid.setColumnWidth(n, kMinColumnWidth);
    // The rectangle is set before the maximized state, so the window has it to return to.
    window.setGeometry(RectOnScreen(&window, QRect(placement.Left, placement.Top, placement.Width, placement.Height)));
    if (placement.Maximized)
        window.setWindowState(window.windowState() | Qt::WindowMaximized);
}

TWindowPlacement CurrentPlacement(const QMainWindow& window, const QTableView& grid, int versionWidth)
{
    TWindowPlacement placement;
    for (int n = 1; n <= 4; ++n)
        placement.ColumnWidths[n] = grid.columnWidth(n);
    placement.VersionWidth = versionWidth;
    // While maximized, geometry() is the enlarged rectangle, so the normal one is preferred where
    // it is valid.
    const QRect normal = window.normalGeometry().isValid() ? window.normalGeometry() : window.geometry();
    placement.Maximized = window.isMaximized();
    placement.Left = normal.left();
    placement.Top = normal.top();
    placement.Width = normal.width();
    placement.Height = normal.height();
    return placement;
}
