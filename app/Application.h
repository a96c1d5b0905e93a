#pragma once
// The application object: an error that escapes an event handler (a refused
// settings write, say) is shown in a message box instead of ending the program.
#include "platform/QtDispatcher.h"

#include <QApplication>

class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);
    ~TApplication() override;
    bool notify(QObject* receiver, QEvent* event) override;

private:
    // Runs the workers' synchronised calls in the event loop.
    TQtDispatcher dispatcher_;
};
