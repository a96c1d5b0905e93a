#pragma once
// Sizes the main window takes from its font rather than from fixed pixels,
// so it suits the desktop's font and scale: the toolbar's glyphs, the widest
// texts the grid shows, and the default widths of the grid's columns and of
// the window itself.
#include "settings/SettingsSchema.h"

#include <QString>

class QFontMetrics;

// The side of a toolbar glyph: the designed size, larger with a large font.
int GlyphSizeFor(const QFontMetrics& fm);
// The widest modification time the grid can show in the user's locale.
QString WidestDateText(const QFontMetrics& fm);
// A file size larger than any one disk holds today, as the grid shows it.
QString LargeSizeText();
// The width a grid column needs to show text whole, cell margins included.
int ColumnWidthFor(const QFontMetrics& fm, const QString& text);
// The width of the grid's group column: a large group's figures fit whole.
int GroupColumnWidth(const QFontMetrics& fm);
// Where the window opens and how wide its columns are without settings:
// every column fits its widest likely text and the window fits the columns.
TWindowPlacement DefaultPlacement(const QFontMetrics& fm, int scrollBarExtent);
