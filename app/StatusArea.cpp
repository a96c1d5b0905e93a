/*
 * Creates the two widgets at the foot of the window with names, sizes and starting values; the
 * caller places and updates them.
 */
#include "app/StatusArea.h"

#include "app/StatusBar.h"
#include "dialogs/Hint.h"

#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <algorithm>

QProgressBar* BuildProgressBar(const QFontMetrics& fm, QWidget* parent)
{
    auto* bar = new QProgressBar(parent);
    bar->setObjectName("pbmain");
    // Follows the font but never drops below 13: a height of 20 gives 18, one of 14 gives 13.
    bar->setFixedHeight(std::max(13, fm.height() - 2));
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    return bar;
}

// The two lists make two fixed panels; TStatusBar adds the stretching one after them.
TStatusBar* BuildMainStatusBar(const QFontMetrics& fm, QWidget* parent)
{
    // The counts and the stage words at their widest.
    auto* bar = new TStatusBar({{QStringLiteral("0000000 of 0000000")},
                                {QStringLiteral("Scanning"), QStringLiteral("Sort #00 of 00"),
                                 QStringLiteral("Comparing"), QStringLiteral("Versions"), QStringLiteral("Aborted")}},
                               parent);
    bar->setObjectName("sbMain");
    bar->setFixedHeight(fm.height() + 4);
    SetHint(bar->Note(),
            HintFor(THintLine::Main, QStringLiteral("List the files and folders the scan could not read")));
    return bar;
}
