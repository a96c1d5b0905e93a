#pragma once
// The program's windows, created in start-up order: the main window, then the
// options dialog, then the exclusions dialog. Each dialog reads its settings
// and hands its state to the main window as it is created. All three live
// until the end of the run.
#include <memory>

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
