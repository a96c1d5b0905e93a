#include "app/FontSizes.h"

#include "app/DupesGridModel.h"
#include "app/Pictures.h"

#include <QFontMetrics>
#include <algorithm>

int GlyphSizeFor(const QFontMetrics& fm) { return std::max(kGlyphSize, (fm.height() * 6 + 2) / 5); }

QString WidestDateText(const QFontMetrics& fm)
{
    // Digits need not be equally wide, and a locale may spell months or add
    // a day period, so every month is tried with wide days and hours.
    QString widest;
    int widestAdvance = -1;
    for (uint32_t month = 1; month <= 12; ++month)
        for (uint32_t day : {8u, 22u, 28u})
            for (uint32_t hour : {0u, 8u, 11u, 20u, 23u}) {
                const uint32_t packed = (uint32_t(2088 - 1980) << 25) | (month << 21) | (day << 16) | (hour << 11) |
                                        (58u << 5);
                const QString text = TDupesGridModel::FormatDosDate(packed);
                const int advance = fm.horizontalAdvance(text);
                if (advance > widestAdvance) {
                    widest = text;
                    widestAdvance = advance;
                }
            }
    return widest;
}

QString LargeSizeText() { return TDupesGridModel::FormatSize(8'888'888'888'888ULL); }

int ColumnWidthFor(const QFontMetrics& fm, const QString& text)
{
    // The cell's margins and grid line on both sides, and a little air.
    return fm.horizontalAdvance(text) + fm.averageCharWidth() + 10;
}

int GroupColumnWidth(const QFontMetrics& fm)
{
    return std::max(ColumnWidthFor(fm, QStringLiteral("Group")),
                    ColumnWidthFor(fm, QStringLiteral("8888: 88 files, 88.8 MB wasted")));
}

TWindowPlacement DefaultPlacement(const QFontMetrics& fm, int scrollBarExtent)
{
    TWindowPlacement p;
    const int ch = fm.averageCharWidth();
    p.ColumnWidths[1] = std::max(ColumnWidthFor(fm, QStringLiteral("Filename")), 18 * ch);
    p.ColumnWidths[2] = std::max(ColumnWidthFor(fm, QStringLiteral("Pathname")), 32 * ch);
    p.ColumnWidths[3] = std::max(ColumnWidthFor(fm, QStringLiteral("Size")), ColumnWidthFor(fm, LargeSizeText()));
    p.ColumnWidths[4] = std::max(ColumnWidthFor(fm, QStringLiteral("Modified")),
                                 ColumnWidthFor(fm, WidestDateText(fm)));
    p.VersionWidth = std::max(ColumnWidthFor(fm, QStringLiteral("Version")),
                              ColumnWidthFor(fm, QStringLiteral("10.0.1904.1")));
    // The check column, the four columns, the group column (a large group's
    // figures may need more), the vertical scroll bar and the frames.
    int columns = 18 + GroupColumnWidth(fm) + scrollBarExtent + 8;
    for (int n = 1; n <= 4; ++n)
        columns += p.ColumnWidths[n];
    p.Width = std::max(p.Width, columns);
    p.Height = std::max(p.Height, 20 * fm.height());
    return p;
}
