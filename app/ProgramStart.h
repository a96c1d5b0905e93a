#pragma once
// The program's windows, created in start-up order: the main window, then the
// options dialog, then the exclusions dialog. Each dialog reads its settings
// and hands its state to the main window as it is created. All three live
// until the end of the run.
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

class TMainForm;
class TOptionForm;
class TExcludeForm;

struct TProgramWindows {
    TMainForm* MainForm = nullptr;
    TOptionForm* OptionForm = nullptr;
    TExcludeForm* ExcludeForm = nullptr;
};

// The dialogs are owned by the main window; deleting it ends them all and
// saves the window's settings.
TProgramWindows CreateProgramWindows();

// The folders named on the command line (the arguments after the program's
// name; "--" ends the options, and Qt has taken its own), each made absolute
// from the current folder. A name that is no folder goes to notFolders.
std::vector<std::string> FoldersFromArguments(const QStringList& arguments, QStringList& notFolders);

// Searches the folders named on the command line, once the event loop runs,
// and says which names are no folders; does nothing without arguments.
void SearchArgumentFolders(TProgramWindows& windows, const QStringList& arguments);
