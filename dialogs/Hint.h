#pragma once
// Hints are status-line texts, never pop-up tips. Each begins with the digit
// of the status line that shows it: "1" the main window, "2" the options
// dialog, "3" the exclusions dialog. They are kept on the widgets and menu
// items as a property, so Qt never shows them by itself.
#include <QString>

class QObject;

// The status line a hint's leading digit names.
enum class THintLine : char16_t { Main = u'1', Options = u'2', Exclusions = u'3' };
inline QString HintFor(THintLine line, const QString& text) { return QChar(char16_t(line)) + text; }

void SetHint(QObject* object, const QString& hint);
QString HintOf(const QObject* object);

class QWidget;
// A hint area is a widget whose own hint depends on where the pointer is over
// it (it holds buttons that may be disabled, and disabled buttons get no
// mouse moves). The hint router sends it the mouse moves over those buttons
// before it reads the hint.
void SetHintArea(QWidget* widget);
bool IsHintArea(const QWidget* widget);
