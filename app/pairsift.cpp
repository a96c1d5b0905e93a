// The program body: the windows in start-up order, then the event loop until
// the main window is closed.
#include "app/Application.h"
#include "app/DisplayCheck.h"
#include "app/MainForm.h"
#include "app/ProgramStart.h"
#include "platform/FileHandleBudget.h"

#include <cstdio>

int main(int argc, char** argv)
{
    // Checked before Qt is started: without a display Qt aborts the process
    // with a message that does not say what to do instead.
    if (!HasDisplay(TDisplayEnvironment::FromProcess(argc, argv))) {
        std::fprintf(stderr, "%s\n", kNoDisplayMessage);
        return 1;
    }
    TApplication app(argc, argv);
    // A deep scan opens many files and folders at once; the budget is sized
    // from the raised limit before any scan can start.
    FileHandleBudget::Init();
    TProgramWindows windows = CreateProgramWindows();
    windows.MainForm->show();
    SearchArgumentFolders(windows, app.arguments());
    const int rc = app.exec();
    delete windows.MainForm;
    return rc;
}
