#pragma once
// The main window's place and its grid's column widths, as the settings
// file keeps them between runs.
#include "settings/SettingsSchema.h"

class QMainWindow;
class QTableView;

// The narrowest a column of the results grid is shown.
constexpr int kMinColumnWidth = 24;

// Places the window (kept on the screen) and sizes the grid's columns as
// placement says; the check and group columns keep their own widths.
void ApplyPlacement(QMainWindow& window, QTableView& grid, const TWindowPlacement& placement);
// The window's restored rectangle, also while maximized, and the grid's
// column widths; versionWidth for the version column, shown or not.
TWindowPlacement CurrentPlacement(const QMainWindow& window, const QTableView& grid, int versionWidth);
