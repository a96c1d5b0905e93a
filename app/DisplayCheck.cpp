/*
 * Decides from a snapshot of environment variables and arguments whether some platform Qt may try
 * has a display to use. FromProcess takes the snapshot and HasDisplay judges it alone, so a result
 * can be had for made-up values too. PlatformNames reduces the platform list to bare names for
 * that decision.
 */
#include "app/DisplayCheck.h"

#include <cstdlib>

namespace {

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Qt takes a list of platforms to try, separated by ';', each with options after ':'.
std::vector<std::string> PlatformNames(const std::string& platforms)
{
    std::vector<std::string> names;
    size_t start = 0;
    // "wayland;xcb:opt" gives "wayland" and "xcb". Empty items are dropped, so an empty string
    // gives an empty list. The last item sets start past the size, which ends the loop.
    while (start <= platforms.size()) {
        size_t end = platforms.find(';', start);
        if (end == std::string::npos)
            end = platforms.size();
        std::string item = platforms.substr(start, end - start);
        item = item.substr(0, item.find(':'));
        if (!item.empty())
            names.push_back(item);
        start = end + 1;
    }
    return names;
}

}  // namespace

const char* const kNoDisplayMessage =
    "pairsift: no display found; Pairsift needs a graphical desktop (X11 or Wayland). Run it in a virtual "
    "display with \"xvfb-run -a pairsift\", or search without a window with \"pairsift-cli FOLDER...\".";

TDisplayEnvironment TDisplayEnvironment::FromProcess(int argc, char** argv)
{
    TDisplayEnvironment e;
    e.Display = Env("DISPLAY");
    e.WaylandDisplay = Env("WAYLAND_DISPLAY");
    e.QpaPlatform = Env("QT_QPA_PLATFORM");
    for (int i = 1; i < argc; ++i)
        e.Arguments.emplace_back(argv[i]);
    return e;
}

bool HasDisplay(const TDisplayEnvironment& e)
{
    // The last -platform with a value after it wins; one at the very end of the arguments is
    // ignored.
    std::string platforms = e.QpaPlatform;
    // The command line wins over the environment, as in Qt.
    for (size_t i = 0; i + 1 < e.Arguments.size(); ++i)
        if (e.Arguments[i] == "-platform" || e.Arguments[i] == "--platform")
            platforms = e.Arguments[i + 1];
    std::vector<std::string> names = PlatformNames(platforms);
    if (names.empty())
        return !e.Display.empty() || !e.WaylandDisplay.empty();
    for (const std::string& name : names) {
        if (name == "xcb") {
            if (!e.Display.empty())
                return true;
        } else if (name.rfind("wayland", 0) == 0) {
            // The prefix test also takes names such as "wayland-egl". A platform without its
            // display does not end the search, as a later one may still work.
            if (!e.WaylandDisplay.empty())
                return true;
        } else {
            return true;
        }
    }
    return false;
}
