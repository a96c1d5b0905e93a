#include "app/HintRouter.h"

#include "dialogs/Hint.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

THintRouter::THintRouter(std::function<void(const QString&)> onHint, QObject* parent)
    : QObject(parent), onHint_(std::move(onHint))
{
}

void THintRouter::SetCurrentHint(const QString& hint)
{
    if (hint == current_)
        return;
    current_ = hint;
    onHint_(hint);
}

void THintRouter::RouteAt(QWidget* widget, const QPoint& globalPos)
{
    // Disabled controls receive no mouse events: the pointer counts as being
    // over the enabled control that holds them.
    while (widget && !widget->isEnabled())
        widget = widget->parentWidget();
    // Hint areas around the pointer learn where it is, also when a control
    // of theirs has it, so none keeps the hint of a place the pointer has left.
    routing_ = true;
    for (QWidget* w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        if (!IsHintArea(w))
            continue;
        const QPoint local = w->mapFromGlobal(globalPos);
        QMouseEvent move(QEvent::MouseMove, QPointF(local), QPointF(globalPos), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(w, &move);
    }
    routing_ = false;
    QString hint;
    for (; widget && hint.isEmpty(); widget = widget->isWindow() ? nullptr : widget->parentWidget())
        hint = HintOf(widget);
    SetCurrentHint(hint);
}

void THintRouter::Schedule()
{
    // Read the hint once the event has reached its widgets, which may change
    // their hints (a hint area) or the highlighted menu item on the way.
    if (pending_)
        return;
    pending_ = true;
    QTimer::singleShot(0, this, [this] { Recompute(); });
}

void THintRouter::Recompute()
{
    pending_ = false;
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        QAction* action = menu->activeAction();
        SetCurrentHint(action ? HintOf(action) : QString());
        return;
    }
    const QPoint pos = QCursor::pos();
    RouteAt(QApplication::widgetAt(pos), pos);
}

bool THintRouter::eventFilter(QObject* watched, QEvent* event)
{
    if (!routing_ && watched->isWidgetType()) {
        switch (event->type()) {
        case QEvent::MouseMove:
        case QEvent::Enter:
        case QEvent::Leave:
        case QEvent::Hide:
        case QEvent::EnabledChange:
            Schedule();
            break;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            if (qobject_cast<QMenu*>(watched))
                Schedule();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}
