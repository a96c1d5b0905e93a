/*
 * Runs whole scans through TScanController on small real folder trees and checks what the user
 * would see. TWindow takes the place of the main window: it records panel texts, messages and
 * command states, and has hooks through which a test can act in the middle of a stage. A scan goes
 * through scanning, sorting where there is something to sort, comparing and, if asked for,
 * versions, while Scan() handles events until the controller has stopped. The tests make scans
 * finish, abort, fail, close early and run again, and count the work files left behind.
 */
#include "app/GridVersionAccess.h"
#include "app/ScanController.h"
#include "engine/ScanStages.h"
#include "engine/VerInfoThd.h"
#include "platform/Exceptions.h"
#include "tests/TestTree.h"
#include "tests/WaitHelpers.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// A stand-in for the main window, recording what the controller shows.
struct TWindow : IScanView {
    TTestTree work;
    TOptionSnapshot snapshot;
    TDupesGridModel grid;
    QLabel pnlSrch;
    QProgressBar pbmain;
    QTableView view;
    // Indexed by int(TStatusPanel). Panel 1 names the stage; the tests recognise a worker's
    // progress by text in panel 2 while scanning and by "... of ..." in panel 0 while comparing.
    QString panels[3];
    std::vector<QString> panel1Log;
    std::vector<QString> messages;
    std::array<int, 4> commands{1, 1, -1, -1};  // 1 enabled, -1 disabled, per group
    QString defaultStatus;
    std::vector<int64_t> unreadableReports;  // the log's count at each report
    std::function<void(const QString&)> onPanel1;
    std::function<void(int, const QString&)> onPanel;  // any panel, after it changed
    // Declared last so that it is destroyed first, while the grid and the window it reports to
    // still exist.
    std::unique_ptr<TScanController> controller;

    TWindow()
    {
        view.setModel(&grid);
        controller = std::make_unique<TScanController>(work.Path("DUPE$$$$"), snapshot, grid, *this);
        controller->SetProgressInterval(0);  // every report reaches the panels, as the hooks expect
    }

    void SetSummary(const QString& text) override { pnlSrch.setText(text); }
    void SetProgressMaximum(int maximum) override { pbmain.setMaximum(maximum); }
    void SetProgressPosition(int position) override { pbmain.setValue(position); }
    void SetStatusPanel(TStatusPanel which, const QString& text) override
    {
        const int panel = int(which);
        panels[panel] = text;
        // The hooks run inside the controller's own call, after the text is stored, so a test can
        // abort or remove a file before the controller goes on.
        if (panel == 1) {
            panel1Log.push_back(text);
            if (onPanel1)
                onPanel1(text);
        }
        if (onPanel)
            onPanel(panel, text);
    }
    void SetCommandStates(const TCommandStates& states) override
    {
        // In the order of commands. Keep leaves the earlier value in place, which is why that
        // array starts with a definite state for each group.
        const TCommandState v[4] = {states.Setup, states.Scan, states.Abort, states.Results};
        for (size_t i = 0; i < 4; ++i)
            if (v[i] != TCommandState::Keep)
                commands[i] = v[i] == TCommandState::Enable ? 1 : -1;
    }
    void SetDefaultStatus(const QString& s) override { defaultStatus = s; }
    void ShowMessageBox(const QString& s) override { messages.push_back(s); }
    void ShowUnreadable(const TUnreadableLog& log) override { unreadableReports.push_back(log.Count()); }
    void ScrollResultsHome() override { view.horizontalScrollBar()->setValue(0); }

    void Scan(const std::string& folder)
    {
        snapshot.StartFolders = {folder};
        // Only starts the scan. The loop then sleeps in WaitForMoreEvents until something arrives,
        // rather than spinning, and ends when the controller is no longer running.
        controller->btnScanClick();
        while (controller->Running())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        TThread::WaitForNoLiveThreads();
    }

    int WorkFiles() const
    {
        // rfind from position 0 can match only at the start of a name, so this counts the names
        // that begin with the work base and a dot.
        int n = 0;
        DIR* d = ::opendir(work.Root().c_str());
        while (dirent* e = ::readdir(d))
            n += std::string(e->d_name).rfind("DUPE$$$$.", 0) == 0;
        ::closedir(d);
        return n;
    }
};

// File i is called f(i / copies) and lies in c(i % copies), so each run of "copies" files shares a
// name and, all holding "x", a size. With 3 copies, files 0, 1 and 2 become d0/c0/f0, d1/c1/f0 and
// d2/c2/f0, one group of three. With 1 copy no name repeats and there are no duplicates.
void MakeFiles(TTestTree& tree, int count, int copies = 1)
{
    for (int i = 0; i < count; ++i)
        tree.File("d" + std::to_string(i % 17) + "/c" + std::to_string(i % copies) + "/f" + std::to_string(i / copies),
                  "x");
}

}  // namespace

TEST(ScanController, FinishedScanFillsTheGridAndEnablesResults)
{
    TTestTree tree;
    MakeFiles(tree, 30, 3);  // ten groups of three
    TWindow w;
    w.Scan(tree.Root());
    EXPECT_EQ(w.pnlSrch.text(), "Found 30 duplicates in 10 sets based on size, name.");
    EXPECT_EQ(w.panels[1], "Done");
    EXPECT_EQ(w.commands, (std::array<int, 4>{1, 1, -1, 1}));
    EXPECT_EQ(w.defaultStatus, "Check unwanted duplicates, then delete them");
    EXPECT_EQ(w.grid.RowCount(), 31);  // the trailing empty row is gone
    EXPECT_EQ(w.grid.GroupOf(30), 10);
    EXPECT_EQ(w.WorkFiles(), 1);  // the merged run stays until the next scan or exit
    EXPECT_EQ(w.pbmain.value(), 0);
}

TEST(ScanController, ScanWithoutFilesFinishesAtOnce)
{
    TTestTree tree;
    TWindow w;
    w.Scan(tree.Root());
    EXPECT_EQ(w.pnlSrch.text(), "Found 0 duplicates in 0 sets based on size, name.");
    EXPECT_EQ(w.panel1Log, (std::vector<QString>{"Scanning", "Done"}));  // no sorting or comparing
    // An empty grid still counts two rows, the heading and one empty row; the tests below take 2
    // to mean that no results are left.
    EXPECT_EQ(w.grid.RowCount(), 2);
    EXPECT_EQ(w.commands, (std::array<int, 4>{1, 1, -1, 1}));
}

TEST(ScanController, PassesAreShownAsSortNumbers)
{
    TTestTree tree;
    // No name repeats, so nothing is a duplicate, yet the sorting stage still has work: 4097 files
    // give two runs, which one merge pass joins.
    MakeFiles(tree, 4097);
    TWindow w;
    w.Scan(tree.Root());
    EXPECT_EQ(w.controller->RunCount, 2);
    EXPECT_EQ(w.controller->PassCount, 1);
    EXPECT_EQ(w.panel1Log, (std::vector<QString>{"Scanning", "", "Sort #1 of 1", "Comparing", "Done", "Done"}));
}

TEST(ScanController, AbortInEachStageLeavesNoWorkFileAndAnEmptyGrid)
{
    TTestTree tree;
    // Enough files for more than one run; with a single run there would be no "Sort #1 of 1" to
    // abort in.
    MakeFiles(tree, 4200, 2);
    // Abort at the first report of the worker of each stage.
    for (QString stage : {"Scanning", "Sort #1 of 1", "Comparing"}) {
        TWindow w;
        bool sent = false;
        w.onPanel = [&](int panel, const QString& text) {
            // While scanning, the stage name itself is not enough: the first text in panel 2 shows
            // that the worker is busy. The merge is caught by its title in panel 1, and the
            // comparison by its first count in panel 0. The sent flag keeps later reports from
            // clicking Abort again.
            bool workerReport = (stage == "Scanning" && panel == 2 && !text.isEmpty()) ||
                                (stage == "Sort #1 of 1" && panel == 1 && text == stage) ||
                                (stage == "Comparing" && panel == 0 && text.contains(" of "));
            if (workerReport && !sent) {
                sent = true;
                w.controller->btnAbortClick();
            }
        };
        w.Scan(tree.Root());
        EXPECT_EQ(w.panels[1], "Aborted") << stage.toStdString();
        EXPECT_EQ(w.WorkFiles(), 0);
        EXPECT_EQ(w.grid.RowCount(), 2);
        EXPECT_TRUE(w.messages.empty());
        EXPECT_EQ(w.pnlSrch.text(), "Will seek files with same size, name.");
        EXPECT_EQ(w.commands, (std::array<int, 4>{1, 1, -1, -1}));
        EXPECT_EQ(std::count(w.panel1Log.begin(), w.panel1Log.end(), "Done"), 0);
    }
}

TEST(ScanController, MergeFailureIsReportedWithItsStage)
{
    TTestTree tree;
    MakeFiles(tree, 4097);
    TWindow w;
    // The title appears before the merge has opened its runs, so the file removed here is missing
    // when it is wanted. Once open, an unlinked file would stay readable on Linux and the merge
    // would not fail.
    w.onPanel1 = [&](const QString& text) {
        if (text == "Sort #1 of 1")
            ::unlink(RunFileName(w.work.Path("DUPE$$$$"), 1).c_str());  // another program removes a run
    };
    w.Scan(tree.Root());
    EXPECT_EQ(w.messages, std::vector<QString>{"Error during sorting: File not found"});
    EXPECT_EQ(w.panels[1], "Error");
    EXPECT_EQ(w.WorkFiles(), 0);
    EXPECT_EQ(w.grid.RowCount(), 2);
    EXPECT_EQ(w.commands, (std::array<int, 4>{1, 1, -1, -1}));
}

TEST(ScanController, SecondScanStartsClean)
{
    TTestTree a, b;
    MakeFiles(a, 10, 2);
    MakeFiles(b, 4, 2);
    TWindow w;
    w.Scan(a.Root());
    EXPECT_EQ(w.grid.RowCount(), 11);
    // Sets a mark on a row that the second scan fills again, to show that marks do not pass from
    // old results to new ones.
    w.grid.SetChecked(1, true);
    w.Scan(b.Root());
    EXPECT_EQ(w.grid.RowCount(), 5);
    EXPECT_EQ(w.pnlSrch.text(), "Found 4 duplicates in 2 sets based on size, name.");
    EXPECT_FALSE(w.grid.IsChecked(1));
}

// Rows reach the window in batches while the comparison runs; Abort clicked
// while they arrive stops the worker at once and ends the scan as aborted,
// with the rows gone, rather than after the rows still to come. (How quickly
// is a matter for bench/.)
TEST(ScanController, AbortWhileRowsArriveEndsTheScanPromptly)
{
    TTestTree tree;
    MakeFiles(tree, 12000, 2);
    TWindow w;
    bool armed = true;
    QObject::connect(&w.grid, &QAbstractItemModel::dataChanged, [&] {
        // More than two rows means that a first batch has replaced the empty grid. armed is
        // cleared before the click is queued, because dataChanged comes again with later rows and
        // only one abort is wanted.
        if (armed && w.grid.RowCount() > 2) {
            armed = false;
            // The user's click arrives as an event of its own.
            QTimer::singleShot(0, [&] { w.controller->btnAbortClick(); });
        }
    });
    w.Scan(tree.Root());
    ASSERT_FALSE(armed) << "no rows arrived";
    EXPECT_EQ(w.panels[1], "Aborted");
    EXPECT_EQ(w.grid.RowCount(), 2);
    EXPECT_EQ(TThread::LiveCount(), 0);
    EXPECT_EQ(std::count(w.panel1Log.begin(), w.panel1Log.end(), QStringLiteral("Done")), 0);
}

TEST(ScanController, ClosingDuringAScanStopsTheWorkerFirst)
{
    TTestTree tree;
    MakeFiles(tree, 3000);
    TWindow w;
    bool closing = false;
    w.onPanel = [&](int panel, const QString& text) {
        if (panel == 2 && !text.isEmpty() && !closing) {
            closing = true;
            // The window's close arrives as an event of its own while the scan runs.
            QTimer::singleShot(0, [&] { w.controller->StopAndWait(); });
        }
    };
    // The scan is started by hand instead of through Scan(), which would itself wait for the
    // threads. Without that wait, a live count of 0 below shows that StopAndWait really waited for
    // the worker.
    w.snapshot.StartFolders = {tree.Root()};
    w.controller->btnScanClick();
    while (w.controller->Running())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_EQ(w.panels[1], "Scanning");  // stopped quietly: no stage after it, no abort report
    EXPECT_EQ(TThread::LiveCount(), 0);
    w.controller->CleanWorkFiles();
    EXPECT_EQ(w.WorkFiles(), 0);
}

TEST(ScanController, ThrottledProgressEndsInTheSameState)
{
    TTestTree tree;
    MakeFiles(tree, 5000, 2);
    TWindow w;
    // With an interval, progress can be held back and shown later. A report shown after the end
    // would overwrite "Done", so the final state is checked both before and after the waiting
    // events are handled.
    w.controller->SetProgressInterval(50);
    w.Scan(tree.Root());
    EXPECT_EQ(w.pnlSrch.text(), "Found 5000 duplicates in 2500 sets based on size, name.");
    EXPECT_EQ(w.panels[0], "");
    EXPECT_EQ(w.panels[1], "Done");
    EXPECT_EQ(w.panels[2], "");
    EXPECT_EQ(w.pbmain.value(), 0);
    // Nothing is left that could overwrite the finished state later.
    EXPECT_FALSE(w.controller->ProgressPending());
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.controller->ProgressPending());
    EXPECT_EQ(w.panels[1], "Done");
    EXPECT_EQ(w.panels[0], "");
    EXPECT_EQ(w.pbmain.value(), 0);
}

namespace {

// A grid access that fails when a version is written, as a broken grid would.
class TFailingVersionGrid : public TGridVersionAccess {
public:
    using TGridVersionAccess::TGridVersionAccess;
    // Raised while the version worker writes its first result; the controller has to turn it into
    // a message that names the stage.
    void SetCell(int, int, const std::string&) override { throw Exception("grid refused the version"); }
};

void CopyFile(const std::string& from, const std::string& to)
{
    std::string bytes = ReadWholeFile(from);
    FILE* f = std::fopen(to.c_str(), "wb");
    // ASSERT_NE leaves only this function, not the test that called it, so the test goes on
    // without the copy.
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

}  // namespace

TEST(ScanController, VersionStageFillsTheVersionColumn)
{
    TTestTree tree;
    std::string dll = std::string(PAIRSIFT_PE_FIXTURES) + "/version-x64.dll";
    tree.Folder("a");
    tree.Folder("b");
    // The two names differ only in case and must still form one group, giving two sets together
    // with the notes.
    CopyFile(dll, tree.Path("a/Lib.DLL"));
    CopyFile(dll, tree.Path("b/lib.dll"));
    tree.File("a/notes.txt", "same");
    tree.File("b/notes.txt", "same");
    for (bool fail : {false, true}) {
        TWindow w;
        w.snapshot.Criteria.ShowVersion = true;
        w.grid.SetShowVersion(true);
        TGridVersionAccess access(w.grid);
        TFailingVersionGrid failing(w.grid);
        w.controller->MakeVersionWorker = [&](const std::string& workBase, TProgressEvent progress) -> TSharedThd* {
            // The cast gives both branches of the conditional one type, since the two grids are of
            // different classes.
            return new TVerInfoThd(workBase, std::move(progress), fail ? static_cast<TVersionGrid&>(failing) : access);
        };
        w.Scan(tree.Root());
        if (!fail) {
            EXPECT_NE(std::find(w.panel1Log.begin(), w.panel1Log.end(), "Versions"), w.panel1Log.end());
            ASSERT_EQ(w.grid.RowCount(), 5);
            for (int row = 1; row <= 4; ++row) {
                // The order of the groups is not assumed: the name in column 1 decides whether a
                // version is expected in the row.
                bool isDll = w.grid.Cell(1, row).endsWith("dll", Qt::CaseInsensitive);
                EXPECT_EQ(w.grid.Cell(TDupesGridModel::colVersion, row), isDll ? "1.0.0.0" : "") << row;
            }
            EXPECT_EQ(w.pnlSrch.text(), "Found 4 duplicates in 2 sets based on size, name.");
        } else {
            EXPECT_EQ(w.messages, std::vector<QString>{"Error during version-checking: grid refused the version"});
            EXPECT_EQ(w.grid.RowCount(), 2);
            EXPECT_EQ(w.WorkFiles(), 0);
        }
    }
}

namespace {

// A last stage that could not read some files and a folder; it then ends,
// fails, or waits to be aborted.
class TUnreadableStage : public TSharedThd {
public:
    enum TEnd { Finish, Fail, AwaitAbort };
    TUnreadableStage(const std::string& workBase, TProgressEvent progress, TEnd end)
        : TSharedThd(workBase, std::move(progress), nullptr), end_(end)
    {
    }

protected:
    void DoWork() override
    {
        // Recorded before the stage finishes, fails or waits, so the same three entries must be
        // reported whichever way it ends. The last argument is true for a folder, which gives one
        // folder and two files.
        Unreadable.Add("/data/locked", "Permission denied", true);
        Unreadable.Add("/data/a.bin", "Input/output error", false);
        Unreadable.Add("/data/b.bin", "changed since the scan", false);
        if (end_ == Fail)
            throw Exception("disk gone");
        // Keeps the stage running until the abort has reached it; returning early would let the
        // scan end as "Done".
        if (end_ == AwaitAbort)
            PollUntil([this] { return Terminated(); });
    }

private:
    TEnd end_;
};

}  // namespace

TEST(ScanController, WhatTheStagesCouldNotReadIsReportedWhenTheScanEnds)
{
    TTestTree tree;
    MakeFiles(tree, 4, 2);
    using TEnd = TUnreadableStage::TEnd;
    struct TCase {
        TEnd end;
        QString panel1;
        QString defaultStatus;
    } cases[] = {
        {TEnd::Finish, "Done", "Check unwanted duplicates, then delete them"},
        {TEnd::Fail, "Error", "Set options, then start scan"},
        {TEnd::AwaitAbort, "Aborted", "Set options, then start scan"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.panel1.toStdString());
        TWindow w;
        w.snapshot.Criteria.ShowVersion = true;
        w.controller->MakeVersionWorker = [&](const std::string& workBase, TProgressEvent progress) -> TSharedThd* {
            return new TUnreadableStage(workBase, std::move(progress), c.end);
        };
        w.onPanel1 = [&](const QString& text) {
            if (text == "Versions" && c.end == TEnd::AwaitAbort)
                QTimer::singleShot(0, [&] { w.controller->btnAbortClick(); });  // once the stage runs
        };
        w.Scan(tree.Root());
        EXPECT_EQ(w.panels[1], c.panel1);
        EXPECT_EQ(w.defaultStatus, c.defaultStatus);
        // Emptied as the scan starts, reported once more as it ends.
        EXPECT_EQ(w.unreadableReports, (std::vector<int64_t>{0, 3}));
        const TUnreadableLog& log = w.controller->Unreadable();
        EXPECT_EQ(log.FolderCount(), 1);
        EXPECT_EQ(log.FileCount(), 2);
        ASSERT_EQ(log.Kept().size(), 3u);
        EXPECT_EQ(log.Kept()[0].Path, "/data/locked");
        EXPECT_EQ(log.Kept()[2].Reason, "changed since the scan");

        // The next scan starts from an empty log and, reading everything, ends with one.
        w.snapshot.Criteria.ShowVersion = false;
        // The window's list grows from scan to scan, so the first scan's reports are dropped here.
        // With ShowVersion off the fake stage does not run, although MakeVersionWorker is still
        // set, and nothing unreadable is added.
        w.unreadableReports.clear();
        w.Scan(tree.Root());
        EXPECT_EQ(w.panels[1], "Done");
        EXPECT_EQ(w.unreadableReports, (std::vector<int64_t>{0, 0}));
        EXPECT_EQ(w.controller->Unreadable().Count(), 0);
        EXPECT_TRUE(w.controller->Unreadable().Kept().empty());
    }
}
