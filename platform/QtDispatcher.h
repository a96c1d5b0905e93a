#pragma once
// Hands worker calls to the thread that runs Qt's event loop, where they run
// in order; a waiting call's worker waits until it has run there, a posted
// call's worker carries on. A burst of calls is run from one event,
// for at most a frame's time, so the window still repaints and takes input
// while results stream in.
#include "platform/PlatformThread.h"

#include <QObject>
#include <atomic>

class TQtDispatcher : public THandOverDispatcher {
public:
    TQtDispatcher();  // create in the main thread
    ~TQtDispatcher() override;

protected:
    void WakeMain() override;

private:
    void DrainFromEventLoop();
    QObject* receiver_;
    std::atomic<bool> scheduled_{false};
};
