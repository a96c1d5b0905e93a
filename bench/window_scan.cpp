// Runs a scan through the real main window (offscreen) and prints how long it
// took, how many rows the grid got, the process's peak memory, and how well
// the window kept answering while rows arrived: the largest gap between the
// ticks of a 10 ms timer (the grid scrolled to its end at every tick, as a
// user following the results would) and, with --abort-at, how long Abort took
// to end the scan. bench_window.sh compares runs of it.
#include "app/Application.h"
#include "app/DupesGridModel.h"
#include "app/MainForm.h"
#include "app/ProgramStart.h"
#include "app/ScanController.h"
#include "platform/AppFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QTableView>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

using TClock = std::chrono::steady_clock;

double MillisecondsSince(TClock::time_point start)
{
    return std::chrono::duration<double, std::milli>(TClock::now() - start).count();
}

long PeakKilobytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, 6, "VmHWM:") == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

}  // namespace

int main(int argc, char** argv)
{
    bool contents = true;
    long abortAt = -1;
    std::vector<const char*> positional;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--size-only") == 0)
            contents = false;
        else if (std::strcmp(argv[i], "--abort-at") == 0 && i + 1 < argc)
            abortAt = std::atol(argv[++i]);
        else
            positional.push_back(argv[i]);
    }
    if (positional.size() != 2) {
        std::fprintf(stderr, "usage: window_scan [--size-only] [--abort-at ROWS] SETTINGS-FOLDER FOLDER\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    SetExecutablePathForTesting(std::string(positional[0]) + "/pairsift");
    TApplication app(argc, argv);
    TProgramWindows windows = CreateProgramWindows();
    TMainForm& f = *windows.MainForm;
    if (qEnvironmentVariableIsEmpty("HIDDEN"))
        f.show();
    TOptions options = f.Options();
    options.Criteria.SameName = !contents;
    options.Criteria.SameSize = true;
    options.Criteria.SameContents = contents;
    options.Criteria.SameDate = false;
    const std::string folder = QDir(positional[1]).absolutePath().toStdString();
    options.Volumes = {{folder, folder, true}};
    f.SetOptions(options);
    TExclusions exclusions = f.Exclusions();
    exclusions.Enabled = false;
    f.SetExclusions(exclusions);
    TDupesGridModel& grid = *f.DupesModel();
    QTableView* view = f.findChild<QTableView*>();

    double maxGap = 0;
    TClock::time_point lastTick = TClock::now(), abortClicked{};
    bool aborted = false;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const TClock::time_point now = TClock::now();
        const bool rowsArriving = grid.RowCount() > 2;
        if (rowsArriving)
            maxGap = std::max(maxGap, std::chrono::duration<double, std::milli>(now - lastTick).count());
        lastTick = now;
        if (rowsArriving && view)
            view->scrollToBottom();
        if (abortAt >= 0 && !aborted && grid.RowCount() - 2 >= abortAt) {
            aborted = true;
            abortClicked = TClock::now();
            f.btnAbortClick();
        }
    });
    ticker.start();
    // After an abort the window empties its grid; the time up to that point
    // is the worker's, the emptying itself the window's.
    TClock::time_point endSeen{}, emptied{};
    QObject::connect(&grid, &QAbstractItemModel::modelAboutToBeReset, [&] {
        if (aborted && endSeen == TClock::time_point{})
            endSeen = TClock::now();
    });
    QObject::connect(&grid, &QAbstractItemModel::modelReset, [&] {
        if (aborted && emptied == TClock::time_point{})
            emptied = TClock::now();
    });

    auto start = TClock::now();
    f.btnScanClick();
    lastTick = TClock::now();
    while (f.ScanController()->Running())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double abortMs = aborted ? MillisecondsSince(abortClicked) : -1;
    const double seconds = MillisecondsSince(start) / 1000;
    ticker.stop();
    std::printf("rows %d seconds %.3f peak_kb %ld max_gap_ms %.1f", grid.RowCount() - 1, seconds, PeakKilobytes(),
                maxGap);
    if (aborted)
        std::printf(" abort_ms %.1f (worker end %.1f, emptying the grid %.1f)", abortMs,
                    std::chrono::duration<double, std::milli>(endSeen - abortClicked).count(),
                    std::chrono::duration<double, std::milli>(emptied - endSeen).count());
    std::printf("\n");
    std::fprintf(stderr, "%s\n", f.findChild<QLabel*>("pnlSrch")->text().toUtf8().constData());
    delete windows.MainForm;
    return 0;
}
