#include "ProgramStart.h"

#include "MainForm.h"
#include "ExcludeForm.h"
#include "OptionForm.h"

TProgramWindows CreateProgramWindows()
{
    TProgramWindows w;
    w.MainForm = new TMainForm;
    w.OptionForm = new TOptionForm(*w.MainForm, w.MainForm);
    w.ExcludeForm = new TExcludeForm(*w.MainForm, w.MainForm);
    return w;
}
