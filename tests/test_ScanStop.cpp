// Stopping a running scan from the window's close, when that close is itself
// delivered as a posted event while the worker keeps handing calls over.
#include "app/ScanController.h"
#include "platform/PlatformThread.h"
#include "tests/StressHelpers.h"
#include "tests/TestTree.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <gtest/gtest.h>

TEST(ScanStop, StopFromAPostedEventNeverHangs)
{
    TWatchdog watchdog("ScanStop.StopFromAPostedEventNeverHangs", std::chrono::seconds(60));
    TCpuLoad load;
    TTestTree tree, work;
    // Many small folders: the scan hands a status call over for each.
    for (int i = 0; i < 400; ++i)
        tree.File("d" + std::to_string(i) + "/f", "x");

    TOptionSnapshot snapshot;
    snapshot.StartFolders = {tree.Root()};
    TDupesGridModel grid;
    QString panel1;
    int reports = 0;
    std::function<void()> onReport;
    std::vector<QString> messages;
    // Counts the panel reports and stops at one of them through onReport.
    struct TView : IScanView {
        QString& panel1;
        int& reports;
        std::function<void()>& onReport;
        std::vector<QString>& messages;
        TView(QString& p, int& r, std::function<void()>& o, std::vector<QString>& m)
            : panel1(p), reports(r), onReport(o), messages(m)
        {
        }
        void SetSummary(const QString&) override {}
        void SetProgressMaximum(int) override {}
        void SetProgressPosition(int) override {}
        void SetStatusPanel(TStatusPanel panel, const QString& text) override
        {
            if (panel == TStatusPanel::Stage)
                panel1 = text;
            ++reports;
            if (onReport)
                onReport();
        }
        void SetCommandStates(const TCommandStates&) override {}
        void SetDefaultStatus(const QString&) override {}
        void ShowMessageBox(const QString& s) override { messages.push_back(s); }
        void ShowUnreadable(const TUnreadableLog&) override {}
        void ScrollResultsHome() override {}
    } view(panel1, reports, onReport, messages);
    TScanController controller(work.Path("DUPE$$$$"), snapshot, grid, view);
    controller.SetProgressInterval(0);
    QObject receiver;

    constexpr int kRepetitions = 300;
    int stoppedRunning = 0;
    for (int rep = 0; rep < kRepetitions; ++rep) {
        bool posted = false, stopped = false;
        reports = 0;
        // Stop at a different report each time, posted in the two ways a close arrives.
        const int stopAt = 1 + rep % 7;
        onReport = [&] {
            if (posted || reports < stopAt)
                return;
            posted = true;
            auto stop = [&] {
                stoppedRunning += controller.Running();
                controller.StopAndWait();
                EXPECT_EQ(TThread::LiveCount(), 0) << rep;
                stopped = true;
            };
            if (rep % 2)
                QTimer::singleShot(0, stop);
            else
                QMetaObject::invokeMethod(&receiver, stop, Qt::QueuedConnection);
        };
        controller.btnScanClick();
        while (!stopped || controller.Running())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        onReport = nullptr;
        ASSERT_FALSE(controller.Running());
        EXPECT_NE(panel1, "Aborted") << rep;  // a quiet stop, not an abort
        controller.CleanWorkFiles();
    }
    EXPECT_TRUE(messages.empty());
    // Some stops must have met a running worker, or the test shows nothing;
    // how many depends on how the machine shares its time, so no more is asked.
    EXPECT_GT(stoppedRunning, 0);
}
