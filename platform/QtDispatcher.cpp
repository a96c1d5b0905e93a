#include "QtDispatcher.h"

#include <QMetaObject>
#include <QThread>

TQtDispatcher::TQtDispatcher() : receiver_(new QObject) {}

TQtDispatcher::~TQtDispatcher() { delete receiver_; }

void TQtDispatcher::Invoke(const std::function<void()>& fn)
{
    if (QThread::currentThread() == receiver_->thread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(receiver_, [&fn] { fn(); }, Qt::BlockingQueuedConnection);
}
