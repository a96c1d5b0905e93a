/*
 * Checks the display test twice: first HasDisplay alone on a table of made-up environments, then
 * the built program itself, started as a child process with no display variables.
 */
#include "app/DisplayCheck.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

TEST(DisplayCheck, OnlyXAndWaylandWithoutTheirServerCountAsNoDisplay)
{
    // A -platform argument wins over the platform variable: offscreen with "-platform xcb" and no
    // DISPLAY expects false. In a list one usable entry is enough, so "wayland;xcb" with
    // DISPLAY=:0 expects true. A trailing -platform without a value changes nothing.
    struct Case {
        const char* display;
        const char* wayland;
        const char* platform;
        std::vector<std::string> arguments;
        bool expected;
    } cases[] = {
        {"", "", "", {}, false},
        {":0", "", "", {}, true},
        {"", "wayland-0", "", {}, true},
        {"", "", "offscreen", {}, true},
        {"", "", "minimal", {}, true},
        {"", "", "vnc:size=800x600", {}, true},
        {"", "", "xcb", {}, false},
        {"", "wayland-0", "xcb", {}, false},
        {":0", "", "wayland", {}, false},
        {"", "", "wayland-egl", {}, false},
        {":0", "", "wayland;xcb", {}, true},
        {"", "", "wayland;xcb", {}, false},
        {"", "", "", {"-platform", "offscreen"}, true},
        {"", "", "offscreen", {"-platform", "xcb"}, false},
        {"", "", "", {"--platform", "minimal", "/home"}, true},
        {"", "", "", {"/data", "-platform"}, false},
    };
    for (const Case& c : cases) {
        TDisplayEnvironment e{c.display, c.wayland, c.platform, c.arguments};
        std::string args;
        for (const std::string& a : c.arguments)
            args += " " + a;
        EXPECT_EQ(HasDisplay(e), c.expected)
            << "DISPLAY=" << c.display << " WAYLAND_DISPLAY=" << c.wayland << " QT_QPA_PLATFORM=" << c.platform << args;
    }
}

TEST(DisplayCheck, ProgramWithoutADisplaySaysWhatToDoAndEndsWithOne)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child would otherwise inherit the desktop or offscreen setting of whoever runs the tests
    // and might find a display.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(PAIRSIFT_PROGRAM, {});
    // Also false when the program could not be started; the checks below need a finished process.
    ASSERT_TRUE(program.waitForFinished(20000)) << "the program did not end";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    const QString said = QString::fromUtf8(program.readAllStandardError());
    // One line feed means the whole message is a single line.
    EXPECT_EQ(said.count('\n'), 1) << said.toStdString();
    EXPECT_TRUE(said.contains("graphical desktop") && said.contains("xvfb-run") && said.contains("pairsift-cli"))
        << said.toStdString();
    EXPECT_TRUE(program.readAllStandardOutput().isEmpty());
}
