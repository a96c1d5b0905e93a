#pragma once
// The middle of the main window: the line that says what is sought or what
// was found, and the results grid. Built here with their sizes from the
// font; the window wires their events.
class QFontMetrics;
class QLabel;
class QTableView;
class QWidget;
class TDupesGridModel;

// "pnlSrch": one line of centred plain text in a sunken panel.
QLabel* BuildSummaryLine(const QFontMetrics& fm, QWidget* parent);
// "sgDupes" over model: rows fit a line and the check picture, the designed
// column widths, single cells selected, nothing edited in place.
QTableView* BuildResultsGrid(TDupesGridModel* model, const QFontMetrics& fm, QWidget* parent);
