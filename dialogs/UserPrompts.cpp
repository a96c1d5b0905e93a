/*
 * Runs each prompt as a blocking dialog unless a replacement function is set for it. The
 * replacements are process-wide and stay set until changed; setting an empty function brings the
 * real dialog back. Each prompt checks its own replacement before it creates any widget, and the
 * parent is not passed on to it.
 */
#include "dialogs/UserPrompts.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace {
std::function<void(const QString&)> g_messageSink;
std::function<QString(const QString&)> g_folderPicker;
std::function<bool(QColor&)> g_colorPicker;
std::function<QString(const QString&, const QStringList&, QString&)> g_saveFilePicker;
std::function<bool(const QString&)> g_confirm;
}  // namespace

void SetConfirmForTesting(std::function<bool(const QString&)> answer) { g_confirm = std::move(answer); }
// An empty std::function converts to false, so this reports only the ConfirmAction replacement,
// not the other four.
bool ConfirmActionIsHooked() { return bool(g_confirm); }

bool ConfirmAction(QWidget* parent, const QString& text, const QString& actionButton)
{
    if (g_confirm)
        return g_confirm(text);
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Pairsift"), text, QMessageBox::NoButton, parent);
    QPushButton* act = box.addButton(actionButton, QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(cancel);
    // Escape and closing the window count as Cancel, so both make the function return false.
    box.setEscapeButton(cancel);
    box.exec();
    // The button is compared by pointer because exec() gives no standard button value for one
    // added with custom text.
    return box.clickedButton() == act;
}

void SetMessageSinkForTesting(std::function<void(const QString&)> sink) { g_messageSink = std::move(sink); }
void SetFolderPickerForTesting(std::function<QString(const QString&)> picker) { g_folderPicker = std::move(picker); }
void SetColorPickerForTesting(std::function<bool(QColor&)> picker) { g_colorPicker = std::move(picker); }
void SetSaveFilePickerForTesting(std::function<QString(const QString&, const QStringList&, QString&)> picker)
{
    g_saveFilePicker = std::move(picker);
}

void ShowMessage(QWidget* parent, const QString& text)
{
    if (g_messageSink) {
        g_messageSink(text);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Pairsift"), text, QMessageBox::Ok, parent);
    box.exec();
}

QString PickFolder(QWidget* parent, const QString& startFolder)
{
    if (g_folderPicker)
        return g_folderPicker(startFolder);
    // Qt's own dialog: the same on every desktop, and ReadOnly takes away its
    // "create folder" button.
    QFileDialog dialog(parent, QStringLiteral("Select Directory"), startFolder);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog | QFileDialog::ReadOnly);
    // Accepted with nothing selected is treated like a cancel, which also keeps constFirst() off
    // an empty list.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

bool PickColor(QWidget* parent, QColor& color)
{
    // The replacement gets the caller's colour by reference and may change it whatever it returns.
    if (g_colorPicker)
        return g_colorPicker(color);
    QColor chosen = QColorDialog::getColor(color, parent);
    // Cancelling yields an invalid colour; returning here leaves the caller's colour as it was.
    if (!chosen.isValid())
        return false;
    color = chosen;
    return true;
}

QString PickSaveFile(QWidget* parent, const QString& caption, const QString& startPath, const QStringList& filters,
                     QString& selectedFilter)
{
    // Set before either path runs, so the replacement and the real dialog both start from the
    // first filter. value(0) gives an empty string for an empty list, where indexing would be out
    // of range.
    selectedFilter = filters.value(0);
    if (g_saveFilePicker)
        return g_saveFilePicker(startPath, filters, selectedFilter);
    // The static call lets the platform theme show the desktop's own dialog.
    return QFileDialog::getSaveFileName(parent, caption, startPath, filters.join(QStringLiteral(";;")),
                                        &selectedFilter);
}
