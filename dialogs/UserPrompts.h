#pragma once
// The small modal prompts of the program: message boxes with an OK button,
// the folder picker, the colour picker and the save dialog. Tests replace them so that no
// modal window waits for a user.
#include <QColor>
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

// A plain message box with an OK button, captioned "Pairsift".
void ShowMessage(QWidget* parent, const QString& text);
// The folder-selection dialog: no "create folder", a path field the user may
// type into. Returns the chosen folder, or an empty text when cancelled.
QString PickFolder(QWidget* parent, const QString& startFolder);
// The colour dialog preset to the colour; false when cancelled.
bool PickColor(QWidget* parent, QColor& color);
// The desktop's save dialog, opened on startPath, offering filters (the
// first selected); it asks before overwriting. Returns the chosen path, or
// an empty text when cancelled, and sets selectedFilter to the filter in use.
QString PickSaveFile(QWidget* parent, const QString& caption, const QString& startPath, const QStringList& filters,
                     QString& selectedFilter);

// A question with an action button and Cancel, captioned "Pairsift"; Cancel is
// the default, so Enter alone never acts. True when the action was chosen.
bool ConfirmAction(QWidget* parent, const QString& text, const QString& actionButton);
// Whether a test answers ConfirmAction.
bool ConfirmActionIsHooked();

void SetMessageSinkForTesting(std::function<void(const QString&)> sink);
void SetFolderPickerForTesting(std::function<QString(const QString& startFolder)> picker);
void SetConfirmForTesting(std::function<bool(const QString& text)> answer);
void SetColorPickerForTesting(std::function<bool(QColor&)> picker);
// The picker gets the start path and the filters and returns the path and
// the filter chosen (an empty path for Cancel).
void SetSaveFilePickerForTesting(
    std::function<QString(const QString& startPath, const QStringList& filters, QString& selectedFilter)> picker);
