// Delete from the window: the list of files left in place, and a delete long
// enough to run behind a progress dialog.
#include "tests/WindowsFixture.h"

#include "removal/DeleteJournal.h"
#include "app/DeleteRun.h"
#include "app/DupesGridModel.h"
#include "removal/FileRemoval.h"
#include "app/MainForm.h"
#include "app/ProgramStart.h"
#include "app/UndoRun.h"
#include "engine/FileRecord.h"
#include "platform/PathUtil.h"
#include "tests/WaitHelpers.h"
#include "tests/FoundRows.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using TDeleteWindowTest = TWindowsTest;

// Lists the file in the grid as a scan would: its size and modified time now.
void AddScannedRow(TDupesGridModel& grid, const std::string& path, int32_t group)
{
    struct stat st;
    ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
    grid.AddDuplicateRow(FoundRow(BaseName(path), DirName(path), uint64_t(st.st_size), PackDosDateTime(st.st_mtime), group));
}

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// Serves the event loop until done(); gives up only when the wait hangs.
template <class F>
bool ServeUntil(F done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < std::chrono::milliseconds(kHangLimit).count())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// pairs groups of k/N and d/N, each d/N checked.
void FillPairs(TTestTree& tree, TDupesGridModel& grid, int pairs)
{
    for (int g = 0; g < pairs; ++g)
        for (const char* side : {"k/", "d/"})
            AddScannedRow(grid, tree.File(side + std::to_string(g), "pair " + std::to_string(g)), g + 1);
    grid.RemoveTrailingEmptyRow();
    for (int row = 2; row < grid.RowCount(); row += 2)
        grid.SetChecked(row, true);
}

}  // namespace

TEST_F(TDeleteWindowTest, FilesLeftInPlaceAreListedInACopyableWindow)
{
    TProgramWindows w = CreateProgramWindows();
    std::unique_ptr<TMainForm> owner(w.MainForm);
    TMainForm& f = *w.MainForm;
    TDupesGridModel& m = *f.DupesModel();
    for (const char* rel : {"k1/a", "d1/a", "k2/b", "d2/b", "k3/c", "d3/c"})
        AddScannedRow(m, tree.File(rel, "same"), rel[1] - '0');
    m.RemoveTrailingEmptyRow();
    for (int row : {2, 4, 6})
        m.SetChecked(row, true);
    ::unlink(tree.Path("k2/b").c_str());  // the only other copy went
    tree.File("d3/c", "grown since");     // changed after the scan
    ChangeOptions(f, [&](TOptions& o) { o.DeleteMode = dmPermanent; });
    confirmAnswer = true;
    f.btnDelClick();
    EXPECT_EQ(f.findChild<QLabel*>("pnlSrch")->text(), "1 of 3 deleted");
    EXPECT_FALSE(Exists(tree.Path("d1/a")));
    EXPECT_TRUE(Exists(tree.Path("d2/b")));
    EXPECT_TRUE(Exists(tree.Path("d3/c")));

    QDialog* list = f.NotRemovedForm();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(list->windowTitle(), "Files not removed");
    EXPECT_EQ(list->findChild<QLabel*>("lblNotRemoved")->text(), "2 checked files were not removed.");
    auto* text = list->findChild<QPlainTextEdit*>("memNotRemoved");
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isReadOnly());
    const std::string expected =
        tree.Path("d3/c") + "\tchanged since the scan\n" + tree.Path("d2/b") + "\tlast copy missing\n";
    EXPECT_EQ(text->toPlainText().toStdString(), expected);
    list->findChild<QPushButton*>("btnCopy")->click();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), expected);
    // The files left keep their rows and marks.
    EXPECT_EQ(m.RowCount() - 1, 4);
    EXPECT_TRUE(m.IsChecked(2));
    EXPECT_TRUE(m.IsChecked(4));

    // A later delete that leaves nothing behind takes the old list away.
    tree.File("k2/b", "same");
    m.SetChecked(4, false);
    f.btnDelClick();
    EXPECT_EQ(f.findChild<QLabel*>("pnlSrch")->text(), "1 of 1 deleted");
    EXPECT_FALSE(list->isVisible());
}

TEST_F(TDeleteWindowTest, ALongDeleteRunsBehindAProgressDialogWithTheCommandsHeld)
{
    TProgramWindows w = CreateProgramWindows();
    std::unique_ptr<TMainForm> owner(w.MainForm);
    TMainForm& f = *w.MainForm;
    TDupesGridModel& m = *f.DupesModel();
    FillPairs(tree, m, 8);
    f.SetCommandStates(TCommandStates::Finished());
    ChangeOptions(f, [&](TOptions& o) { o.DeleteMode = dmDupeFolder; });  // asks nothing: every group keeps a copy
    std::atomic<int> calls{0};
    std::atomic<bool> release{false};
    f.SetRemoveFile([&](const std::string& path, std::string* whyNot) {
        // The first file waits until the window has been looked at.
        if (++calls == 1)
            PollUntil([&] { return release.load(); });
        return DeletePermanently(path, whyNot);
    });
    f.DeleteRun()->SetGraceMilliseconds(0);
    auto* del = f.findChild<QAction*>("Delete1");
    auto* scan = f.findChild<QToolButton*>("btnScan");
    f.findChild<QLabel*>("pnlSrch")->setText("before");
    f.btnDelClick();
    ASSERT_TRUE(f.DeleteRun()->Running());
    ASSERT_NE(f.DeleteRun()->ProgressDialog(), nullptr);
    EXPECT_TRUE(f.DeleteRun()->ProgressDialog()->isVisible());
    EXPECT_EQ(f.DeleteRun()->ProgressDialog()->windowModality(), Qt::WindowModal);
    EXPECT_FALSE(del->isEnabled());
    EXPECT_FALSE(scan->isEnabled());
    f.btnDelClick();  // a second Delete while one runs does nothing
    EXPECT_TRUE(questions.isEmpty());

    release = true;
    ASSERT_TRUE(ServeUntil([&] { return !f.DeleteRun()->Running(); }));
    EXPECT_EQ(calls.load(), 8);
    EXPECT_EQ(f.findChild<QLabel*>("pnlSrch")->text(), "8 of 8 moved to /Dupe$$$$");
    EXPECT_TRUE(del->isEnabled());
    EXPECT_TRUE(scan->isEnabled());
    EXPECT_EQ(f.DeleteRun()->ProgressDialog(), nullptr);
    EXPECT_FALSE(m.IsDataRow(1));
}

TEST_F(TDeleteWindowTest, ClosingTheWindowDuringADeleteStopsItBetweenTwoFiles)
{
    TProgramWindows w = CreateProgramWindows();
    std::unique_ptr<TMainForm> owner(w.MainForm);
    TMainForm& f = *w.MainForm;
    TDupesGridModel& m = *f.DupesModel();
    const int pairs = 40;
    FillPairs(tree, m, pairs);
    ChangeOptions(f, [&](TOptions& o) { o.DeleteMode = dmTrash; });
    std::atomic<int> calls{0};
    TDeleteRun* run = f.DeleteRun();
    f.SetRemoveFile([&](const std::string& path, std::string* whyNot) {
        // From the third file on, each waits until the window asks the run to stop.
        if (++calls >= 3)
            PollUntil([&] { return run->CancelRequested(); });
        return DeletePermanently(path, whyNot);
    });
    run->SetGraceMilliseconds(0);
    f.btnDelClick();
    ASSERT_TRUE(ServeUntil([&] { return calls.load() >= 3; }));
    f.close();
    EXPECT_FALSE(run->Running());
    const int made = calls.load();
    EXPECT_EQ(made, 3);  // the file under way was finished, no other begun
    EXPECT_EQ(calls.load(), made);  // nothing runs on after the window closed
    int gone = 0;
    for (int g = 0; g < pairs; ++g) {
        gone += !Exists(tree.Path("d/" + std::to_string(g)));
        EXPECT_TRUE(Exists(tree.Path("k/" + std::to_string(g))));
    }
    EXPECT_EQ(gone, made);
    // The grid took what was done: the groups that lost a file are gone.
    EXPECT_EQ(m.RowCount() - 1, 2 * (pairs - made));
    owner.reset();  // and the window goes without waiting on anything
}

// Two windows started from one folder share one delete journal: while one
// deletes, the other's Delete and Undo do nothing and say why.
TEST_F(TDeleteWindowTest, ASecondWindowWaitsForTheJournalInUse)
{
    TProgramWindows w = CreateProgramWindows();
    std::unique_ptr<TMainForm> owner(w.MainForm);
    TMainForm& f = *w.MainForm;
    TDupesGridModel& m = *f.DupesModel();
    for (const char* rel : {"k1/a", "d1/a"})
        AddScannedRow(m, tree.File(rel, "same"), 1);
    m.RemoveTrailingEmptyRow();
    m.SetChecked(2, true);
    ChangeOptions(f, [&](TOptions& o) { o.DeleteMode = dmDupeFolder; });

    // The other window, in the middle of its delete.
    TDeleteJournal other(TDeleteJournal::DefaultPath());
    ASSERT_TRUE(other.BeginBatch(dmTrash));
    f.btnDelClick();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("Another Pairsift window is deleting or restoring files")) << messages[0].toStdString();
    EXPECT_TRUE(Exists(tree.Path("d1/a")));
    EXPECT_TRUE(m.IsChecked(2));
    EXPECT_FALSE(f.DeleteRun()->Running());

    messages.clear();
    f.Undo1Click();
    while (f.UndoRun()->Running())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_EQ(messages, QStringList{"Another Pairsift window is deleting or restoring files; try again when it is done."});
    other.EndBatch();
}
