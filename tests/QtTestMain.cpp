// main() for tests of window code: a QApplication (offscreen) whose event
// loop runs the calls workers hand to the main thread.
#include "platform/QtDispatcher.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    TQtDispatcher dispatcher;
    SetMainThreadDispatcher(&dispatcher);
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    SetMainThreadDispatcher(nullptr);
    return rc;
}
