#pragma once
// The small modal prompts of the program: message boxes with an OK button,
// the folder picker and the colour picker. Tests replace them so that no
// modal window waits for a user.
#include <QColor>
#include <QString>
#include <functional>

class QWidget;

// A plain message box with an OK button, captioned "Pairsift".
void ShowMessage(QWidget* parent, const QString& text);
// The folder-selection dialog: no "create folder", a path field the user may
// type into. Returns the chosen folder, or an empty text when cancelled.
QString PickFolder(QWidget* parent, const QString& startFolder);
// The colour dialog preset to the colour; false when cancelled.
bool PickColor(QWidget* parent, QColor& color);

void SetMessageSinkForTesting(std::function<void(const QString&)> sink);
void SetFolderPickerForTesting(std::function<QString(const QString& startFolder)> picker);
void SetColorPickerForTesting(std::function<bool(QColor&)> picker);
