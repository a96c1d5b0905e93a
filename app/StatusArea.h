#pragma once
// The foot of the main window: the progress bar and the status bar, sized
// from the font.
class QFontMetrics;
class QProgressBar;
class QWidget;
class TStatusBar;

// "pbmain": 0 to 100, no text.
QProgressBar* BuildProgressBar(const QFontMetrics& fm, QWidget* parent);
// "sbMain": the count and stage panels wide enough for their widest texts,
// then the status line; its note lists what a scan could not read.
TStatusBar* BuildMainStatusBar(const QFontMetrics& fm, QWidget* parent);
