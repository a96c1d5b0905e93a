// Runs a content scan through the real main window (offscreen) and prints how
// long it took and how many rows the grid got; bench_window.sh compares it
// with pairsift-cli on the same tree.
#include "app/Application.h"
#include "app/DupesGridModel.h"
#include "app/MainForm.h"
#include "app/ProgramStart.h"
#include "app/ScanController.h"
#include "platform/AppFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <chrono>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: window_scan SETTINGS-FOLDER FOLDER\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    SetExecutablePathForTesting(std::string(argv[1]) + "/pairsift");
    TApplication app(argc, argv);
    TProgramWindows windows = CreateProgramWindows();
    TMainForm& f = *windows.MainForm;
    if (!qEnvironmentVariableIsSet("HIDDEN")) f.show();
    f.Options.SameName = false;
    f.Options.SameSize = true;
    f.Options.SameContents = true;
    f.Options.SameDate = false;
    f.Exclusions.Enabled = false;
    const std::string folder = QDir(argv[2]).absolutePath().toStdString();
    f.Options.Volumes = {{folder, folder, true}};
    auto start = std::chrono::steady_clock::now();
    f.btnScanClick();
    while (f.ScanController()->Running())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("rows %d seconds %.3f\n", f.DupesModel()->RowCount() - 1, seconds);
    std::fprintf(stderr, "%s\n", f.findChild<QLabel*>("pnlSrch")->text().toUtf8().constData());
    delete windows.MainForm;
    return 0;
}
