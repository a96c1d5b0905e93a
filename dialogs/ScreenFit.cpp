/*
 * Fits a window's inside into the free area of its screen, less a title bar and frame estimated
 * from the style. RectOnScreen takes its size from SizeOnScreen first, then moves the result. With
 * no screen at all, both return wanted unchanged.
 */
#include "dialogs/ScreenFit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <algorithm>

namespace {

const QScreen* ScreenOf(const QWidget* window)
{
    return window->screen() ? window->screen() : QGuiApplication::primaryScreen();
}

// The window manager's title bar and frame, as the style guesses them; the
// real ones are known only once the window is shown.
int TitleHeight(const QWidget* window)
{
    return window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window);
}

int FrameWidth(const QWidget* window)
{
    return std::max(1, window->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, window));
}

}  // namespace

QSize SizeOnScreen(const QWidget* window, const QSize& wanted)
{
    const QScreen* screen = ScreenOf(window);
    if (!screen)
        return wanted;
    const QRect avail = screen->availableGeometry();
    const int frame = FrameWidth(window);
    const QSize room(avail.width() - 2 * frame, avail.height() - TitleHeight(window) - frame);
    // The minimum is applied last, so it wins over the room: a window may still end up larger than
    // the screen.
    return wanted.boundedTo(room).expandedTo(window->minimumSizeHint());
}

QRect RectOnScreen(const QWidget* window, const QRect& wanted)
{
    const QScreen* screen = ScreenOf(window);
    if (!screen)
        return wanted;
    const QRect avail = screen->availableGeometry();
    const int title = TitleHeight(window);
    const int frame = FrameWidth(window);
    QRect r(wanted.topLeft(), SizeOnScreen(window, wanted.size()));
    // QRect's right() is left + width - 1, hence the + 1: with avail 0 to 1023, frame 4 and width
    // 600, left is at most 420. The inner max keeps clamp's bounds in order when the window is too
    // wide, pinning it to the left edge.
    r.moveLeft(std::clamp(r.left(), avail.left() + frame,
                          std::max(avail.left() + frame, avail.right() - frame - r.width() + 1)));
    r.moveTop(std::clamp(r.top(), avail.top() + title,
                         std::max(avail.top() + title, avail.bottom() - frame - r.height() + 1)));
    return r;
}
