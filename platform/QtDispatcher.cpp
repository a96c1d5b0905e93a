#include "platform/QtDispatcher.h"

#include <QMetaObject>

namespace {
constexpr auto kSliceLength = std::chrono::milliseconds(16);
}

TQtDispatcher::TQtDispatcher() : receiver_(new QObject) {}

TQtDispatcher::~TQtDispatcher() { delete receiver_; }

void TQtDispatcher::WakeMain()
{
    if (!scheduled_.exchange(true, std::memory_order_acq_rel))
        QMetaObject::invokeMethod(receiver_, [this] { DrainFromEventLoop(); }, Qt::QueuedConnection);
}

void TQtDispatcher::DrainFromEventLoop()
{
    // Cleared first: a call queued from now on posts a new event, so none is
    // left waiting once this slice ends.
    scheduled_.store(false, std::memory_order_release);
    if (Drain(nullptr, std::chrono::steady_clock::now() + kSliceLength))
        WakeMain();  // more to do after the events that queued up meanwhile
}
