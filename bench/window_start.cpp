// Starts the real main window (offscreen) with the settings folder given and
// prints how long it took until the window was shown and its first events
// were served and whether Undo was offered; with --load also how long reading
// the whole delete journal there takes (what an undo reads first). bench_journal.sh compares
// starts with and without a large journal.
#include "app/Application.h"
#include "removal/DeleteJournal.h"
#include "app/MainForm.h"
#include "app/ProgramStart.h"
#include "platform/AppFiles.h"

#include <QAction>
#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    using TClock = std::chrono::steady_clock;
    const TClock::time_point start = TClock::now();
    const bool load = argc == 3 && std::string(argv[2]) == "--load";
    if (argc != 2 && !load) {
        std::fprintf(stderr, "usage: window_start SETTINGS-FOLDER [--load]\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    SetExecutablePathForTesting(std::string(argv[1]) + "/pairsift");
    TApplication app(argc, argv);
    TProgramWindows windows = CreateProgramWindows();
    TMainForm& f = *windows.MainForm;
    f.show();
    QCoreApplication::processEvents();
    const double startMs = std::chrono::duration<double, std::milli>(TClock::now() - start).count();
    QAction* undo = f.findChild<QAction*>("Undo1");
    const bool undoOffered = undo && undo->isEnabled();

    std::printf("start_ms %.1f undo %d", startMs, undoOffered ? 1 : 0);
    if (load) {
        const TClock::time_point loadStart = TClock::now();
        const size_t entries = TDeleteJournal(TDeleteJournal::DefaultPath()).Load().Entries.size();
        const double loadMs = std::chrono::duration<double, std::milli>(TClock::now() - loadStart).count();
        std::printf(" entries %zu load_ms %.1f", entries, loadMs);
    }
    std::printf("\n");
    delete windows.MainForm;
    return 0;
}
