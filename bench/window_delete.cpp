// Scans a folder by name and size through the real main window (offscreen),
// checks every file below FOLDER/c/, deletes them permanently with the
// window's Delete command and prints how long the delete alone took;
// bench_delete.sh compares it with xargs rm on the same files.
#include "app/Application.h"
#include "app/DeleteRun.h"
#include "app/DupesGridModel.h"
#include "app/MainForm.h"
#include "app/ProgramStart.h"
#include "app/ScanController.h"
#include "dialogs/UserPrompts.h"
#include "platform/AppFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <chrono>
#include <cstdio>

// The files below FOLDER/c/ are really deleted, so each run needs a freshly filled FOLDER.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: window_delete SETTINGS-FOLDER FOLDER\n");
        return 2;
    }
    // Qt picks its platform plugin when the application object is built, so this must come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    SetExecutablePathForTesting(std::string(argv[1]) + "/pairsift");
    TApplication app(argc, argv);
    TProgramWindows windows = CreateProgramWindows();
    TMainForm& f = *windows.MainForm;
    f.show();
    TOptions options = f.Options();
    options.Criteria.SameName = true;
    options.Criteria.SameSize = true;
    // Name and size alone decide a match, so the scan need not compare contents.
    options.Criteria.SameContents = false;
    options.Criteria.SameDate = false;
    options.DeleteMode = dmPermanent;
    const std::string folder = QDir(argv[2]).absolutePath().toStdString();
    options.Volumes = {{folder, folder, true}};
    f.SetOptions(options);
    TExclusions exclusions = f.Exclusions();
    exclusions.Enabled = false;
    f.SetExclusions(exclusions);
    f.btnScanClick();
    // WaitForMoreEvents sleeps until something arrives, so the loop handles the window's events
    // without spinning.
    while (f.ScanController()->Running())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    TDupesGridModel& grid = *f.DupesModel();
    // The slash on both sides makes the prefix end at a whole folder name: with FOLDER /t, rows in
    // /t/c and /t/c/x match /t/c/, but /t/cd does not.
    const std::string checkedFolder = folder + "/c/";
    int checked = 0;
    for (int row = 1; row < grid.RowCount(); ++row)
        if (grid.IsDataRow(row) && (grid.RowFolder(row) + "/").compare(0, checkedFolder.size(), checkedFolder) == 0) {
            grid.SetChecked(row, true);
            ++checked;
        }
    // Confirmations are answered yes at once, so no prompt waits for a user during the timed part.
    SetConfirmForTesting([](const QString&) { return true; });
    // The clock starts after the scan and the checking, and covers the Delete command until its
    // run has ended.
    auto start = std::chrono::steady_clock::now();
    f.btnDelClick();
    while (f.DeleteRun()->Running())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("checked %d seconds %.3f\n", checked, seconds);
    std::fprintf(stderr, "%s\n", f.findChild<QLabel*>("pnlSrch")->text().toUtf8().constData());
    // The window has to go before app, which is destroyed when main returns.
    delete windows.MainForm;
    return 0;
}
