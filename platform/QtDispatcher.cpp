#include "platform/QtDispatcher.h"

#include <QCoreApplication>
#include <QEvent>
#include <functional>
#include <utility>

namespace {
constexpr auto kSliceLength = std::chrono::milliseconds(16);

QEvent::Type WakeEventType()
{
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

// Drains when a wake-up event arrives. A plain posted event, owned by the
// queue, rather than a queued call: a queued call's functor object is freed
// by whichever thread drops the last reference, through a count kept inside
// Qt, so the thread sanitizer cannot see that the main thread was done with it.
class TWakeReceiver : public QObject {
public:
    explicit TWakeReceiver(std::function<void()> onWake) : onWake_(std::move(onWake)) {}
    bool event(QEvent* e) override
    {
        if (e->type() != WakeEventType())
            return QObject::event(e);
        onWake_();
        return true;
    }

private:
    std::function<void()> onWake_;
};
}  // namespace

TQtDispatcher::TQtDispatcher() : receiver_(new TWakeReceiver([this] { DrainFromEventLoop(); })) {}

TQtDispatcher::~TQtDispatcher() { delete receiver_; }

void TQtDispatcher::WakeMain()
{
    if (!scheduled_.exchange(true, std::memory_order_acq_rel))
        QCoreApplication::postEvent(receiver_, new QEvent(WakeEventType()));
}

void TQtDispatcher::DrainFromEventLoop()
{
    // Cleared first: a call queued from now on posts a new event, so none is
    // left waiting once this slice ends.
    scheduled_.store(false, std::memory_order_release);
    if (Drain(nullptr, std::chrono::steady_clock::now() + kSliceLength))
        WakeMain();  // more to do after the events that queued up meanwhile
}
