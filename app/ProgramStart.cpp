/*
 * Creates the main window with its two dialogs, and turns folders from the command line into a
 * first search. The arguments are sorted into real folders, kept as absolute paths without
 * repeats, and names that are no folders, which are shown in a message. The search folders are set
 * at once, but the scan waits for the event loop.
 */
#include "app/ProgramStart.h"

#include "app/MainForm.h"
#include "dialogs/ExcludeForm.h"
#include "dialogs/OptionForm.h"
#include "dialogs/UserPrompts.h"
#include "platform/PathUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>

TProgramWindows CreateProgramWindows()
{
    TProgramWindows w;
    w.MainForm = new TMainForm;
    w.OptionForm = new TOptionForm(*w.MainForm, w.MainForm);
    w.ExcludeForm = new TExcludeForm(*w.MainForm, w.MainForm);
    return w;
}

std::vector<std::string> FoldersFromArguments(const QStringList& arguments, QStringList& notFolders)
{
    std::vector<std::string> folders;
    bool options = true;
    for (const QString& argument : arguments.mid(1)) {
        if (options && argument == QLatin1String("--")) {
            options = false;
            continue;
        }
        // A lone "-" is tested as a folder name, and so is "-x" once "--" has been seen.
        if (options && argument.startsWith(QLatin1Char('-')) && argument.size() > 1)
            continue;  // an option of Qt's or of a later build: not a folder
        const QFileInfo info(QDir::current(), argument);
        if (!info.isDir()) {
            notFolders << argument;
            continue;
        }
        // The path is cleaned before the comparison, so with /data as current folder both "a" and
        // "./a/" become "/data/a" and are listed once.
        const std::string folder = WithoutTrailingSlash(
            QFile::encodeName(QDir::cleanPath(info.absoluteFilePath())).toStdString());
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    }
    return folders;
}

void SearchArgumentFolders(TProgramWindows& windows, const QStringList& arguments)
{
    QStringList notFolders;
    const std::vector<std::string> folders = FoldersFromArguments(arguments, notFolders);
    TMainForm* form = windows.MainForm;
    if (!notFolders.isEmpty())
        ShowMessage(form, QStringLiteral("Not a folder, so not searched: ") + notFolders.join(QStringLiteral(", ")));
    // With no real folder named, the form's search folders are left alone and no scan starts.
    if (folders.empty())
        return;
    form->SetSearchFolders(folders);
    // Started from the event loop, so the window is up to show the scan.
    QTimer::singleShot(0, form, [form] { form->btnScanClick(); });
}
