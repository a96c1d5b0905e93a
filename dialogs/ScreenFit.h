#pragma once
// Sizes and places of top-level windows that keep them on a small screen:
// the window's inside, plus the title bar and frame the window manager adds,
// fits the screen's free area, so every button stays in reach and the title
// bar stays on the screen to move the window by.
#include <QRect>
#include <QSize>

class QWidget;

// wanted, made no larger than the free area of window's screen allows, and
// no smaller than the window's layout needs.
QSize SizeOnScreen(const QWidget* window, const QSize& wanted);
// wanted (the window's inside), shrunk and moved as little as it takes to lie
// on the free area with the title bar above it on the screen too.
QRect RectOnScreen(const QWidget* window, const QRect& wanted);
