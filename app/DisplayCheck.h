#pragma once
// Whether Qt will find a display to open its windows on. Without one, Qt's X11
// and Wayland back ends end the process with an abort; the program checks
// first, so it can say what to do instead.
#include <string>
#include <vector>

// The environment values that decide it ("" for an unset variable) and the
// program's arguments (Qt's own "-platform NAME" counts, as it does for Qt).
struct TDisplayEnvironment {
    std::string Display;         // DISPLAY
    std::string WaylandDisplay;  // WAYLAND_DISPLAY
    std::string QpaPlatform;     // QT_QPA_PLATFORM
    std::vector<std::string> Arguments;

    static TDisplayEnvironment FromProcess(int argc, char** argv);
};

// True unless every platform Qt would try needs a display server that is
// not there: a platform that draws without one (offscreen, minimal, vnc,
// eglfs, ...) counts as a display.
bool HasDisplay(const TDisplayEnvironment& environment);

// The one line said instead of starting without a display.
extern const char* const kNoDisplayMessage;
