#pragma once
// Hands worker calls to the thread that runs Qt's event loop, as a blocking
// queued call: the worker waits until the call has run.
#include "PlatformThread.h"

#include <QObject>

class TQtDispatcher : public TMainThreadDispatcher {
public:
    TQtDispatcher();  // create in the main thread
    ~TQtDispatcher() override;
    void Invoke(const std::function<void()>& fn) override;

private:
    QObject* receiver_;
};
