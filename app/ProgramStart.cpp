#include "app/ProgramStart.h"

#include "app/MainForm.h"
#include "dialogs/ExcludeForm.h"
#include "dialogs/OptionForm.h"

TProgramWindows CreateProgramWindows()
{
    TProgramWindows w;
    w.MainForm = new TMainForm;
    w.OptionForm = new TOptionForm(*w.MainForm, w.MainForm);
    w.ExcludeForm = new TExcludeForm(*w.MainForm, w.MainForm);
    return w;
}
