#include "app/Application.h"

#include "app/Pictures.h"
#include "dialogs/UserPrompts.h"

#include <exception>

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName("Pairsift");
    // Lets a Wayland compositor match the window to the installed desktop entry and its icon.
    setDesktopFileName("io.github.pairsift.Pairsift");
    setWindowIcon(ProgramIcon());
    SetMainThreadDispatcher(&dispatcher_);
}

TApplication::~TApplication() { SetMainThreadDispatcher(nullptr); }

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowMessage(activeWindow(), QString::fromLocal8Bit(e.what()));
    }
    return false;
}
