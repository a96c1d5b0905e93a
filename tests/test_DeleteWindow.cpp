// Delete from the window: the list of files left in place, a delete long
// enough to run behind a progress dialog, and the question's choice of
// replacing the checked files by links to a kept copy.
#include "tests/WindowsFixture.h"

#include "removal/DeleteJournal.h"
#include "app/DeleteRun.h"
#include "app/DupesGridModel.h"
#include "removal/FileRemoval.h"
#include "app/MainForm.h"
#include "app/ProgramStart.h"
#include "app/UndoBar.h"
#include "app/UndoRun.h"
#include "dialogs/DeleteConfirm.h"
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
#include <QRadioButton>
#include <QToolButton>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <set>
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
    grid.AddDuplicateRow(
        FoundRow(BaseName(path), DirName(path), uint64_t(st.st_size), PackDosDateTime(st.st_mtime), group));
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

// Stands in for the removal library's replacing run: replaces every file
// but those in refuse, as the real run reports it, and touches nothing.
struct TFakeReplace {
    std::vector<TDeleteMode> Modes;  // one per run
    std::vector<std::string> Paths;  // every file it was given
    std::set<std::string> Refuse;    // left with "open for writing"
    TPlannedDeleteFn Fn()
    {
        return [this](const TDeletePlan& plan, TDeleteMode mode, TDeleteJournal*, TDeleteProgress* progress) {
            Modes.push_back(mode);
            TDeleteResult result;
            result.Checked = int(plan.Items.size());
            for (const TDeleteItem& item : plan.Items) {
                Paths.push_back(item.Path);
                if (Refuse.count(item.Path) != 0) {
                    result.NotRemoved.push_back({item.Path, "open for writing"});
                } else {
                    ++result.Replaced;
                    result.BytesFreed += item.Size;
                    result.ReplacedRows.push_back(item.Row);
                }
                if (progress)
                    progress->Done.fetch_add(1);
            }
            return result;
        };
    }
};

QString NameShown(const TDupesGridModel& m, int row)
{
    return m.data(m.index(row - 1, TDupesGridModel::colName), Qt::DisplayRole).toString();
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
    const std::string expected = tree.Path("d3/c") + "\tchanged since the scan\n" + tree.Path("d2/b") +
                                 "\tlast copy missing\n";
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
    EXPECT_EQ(made, 3);             // the file under way was finished, no other begun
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
    EXPECT_TRUE(messages[0].startsWith("Another Pairsift window is deleting or restoring files"))
        << messages[0].toStdString();
    EXPECT_TRUE(Exists(tree.Path("d1/a")));
    EXPECT_TRUE(m.IsChecked(2));
    EXPECT_FALSE(f.DeleteRun()->Running());

    messages.clear();
    f.Undo1Click();
    while (f.UndoRun()->Running())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_EQ(messages,
              QStringList{"Another Pairsift window is deleting or restoring files; try again when it is done."});
    other.EndBatch();
}

// The question offers the options' way and the two that keep every path,
// the options' way first; what is chosen there is what the run does.
TEST_F(TDeleteWindowTest, TheQuestionOffersTheReplacingModesAndPassesTheChosenOneOn)
{
    TProgramWindows w = CreateProgramWindows();
    std::unique_ptr<TMainForm> owner(w.MainForm);
    TMainForm& f = *w.MainForm;
    TDupesGridModel& m = *f.DupesModel();
    FillPairs(tree, m, 2);
    ChangeOptions(f, [](TOptions& o) { o.DeleteMode = dmTrash; });
    TFakeReplace fake;
    f.SetReplaceFiles(fake.Fn());
    f.SetRemoveFile([](const std::string&, std::string* whyNot) {
        *whyNot = "the fake replace should have run";
        return false;
    });

    struct TCase {
        const char* Choice;  // radio button clicked, or nullptr for the default
        bool Accept;
    };
    std::vector<TDeleteMode> defaults;
    std::vector<QString> notes, actTexts;
    bool cancelIsDefault = true;
    TCase current{nullptr, false};
    SetDeleteConfirmForTesting([&](TDeleteConfirmForm& form) {
        defaults.push_back(form.Mode());
        for (const char* name : {"rbOptionsMode", "rbHardLink", "rbReflink"})
            EXPECT_NE(form.findChild<QRadioButton*>(name), nullptr) << name;
        EXPECT_EQ(form.findChild<QRadioButton*>("rbOptionsMode")->text(),
                  f.Options().DeleteMode == dmTrash ? "Move to the &Trash" : "&Delete permanently");
        cancelIsDefault = cancelIsDefault && form.findChild<QPushButton*>("btnCancel")->isDefault() &&
                          !form.findChild<QPushButton*>("btnAct")->isDefault();
        if (current.Choice)
            form.findChild<QRadioButton*>(current.Choice)->click();
        notes.push_back(form.findChild<QLabel*>("lblModeNote")->text());
        actTexts.push_back(form.findChild<QPushButton*>("btnAct")->text());
        if (current.Accept)
            form.findChild<QPushButton*>("btnAct")->click();
        else
            form.reject();
    });

    // Cancel after choosing hard links: nothing runs.
    current = {"rbHardLink", false};
    f.Replace1Click();
    ASSERT_TRUE(ServeUntil([&] { return !f.DeleteRun()->Running(); }));
    EXPECT_TRUE(fake.Modes.empty());
    EXPECT_TRUE(m.IsChecked(2));

    // Hard links chosen: the run gets that mode, and the question said what
    // becomes of the replaced names.
    current = {"rbHardLink", true};
    f.Replace1Click();
    ASSERT_TRUE(ServeUntil([&] { return !f.DeleteRun()->Running(); }));
    ASSERT_EQ(fake.Modes, std::vector<TDeleteMode>{dmHardLink});
    EXPECT_EQ(defaults, (std::vector<TDeleteMode>{dmTrash, dmTrash}));
    EXPECT_TRUE(cancelIsDefault);
    EXPECT_TRUE(notes.back().contains("owner, mode and times")) << notes.back().toStdString();
    EXPECT_EQ(actTexts.back(), "&Replace");
    for (int row : {2, 4}) {
        EXPECT_TRUE(Exists(m.RowPath(row))) << row;
        EXPECT_FALSE(m.IsChecked(row)) << row;
        EXPECT_EQ(m.RowLink(row), TRowLink::HardLink) << row;
        EXPECT_TRUE(NameShown(m, row).endsWith("[linked]")) << NameShown(m, row).toStdString();
        EXPECT_FALSE(m.data(m.index(row - 1, TDupesGridModel::colFolder), Qt::ToolTipRole).toString().isEmpty());
    }
    EXPECT_EQ(m.RowLink(1), TRowLink::None);
    EXPECT_FALSE(NameShown(m, 1).contains("linked"));
    EXPECT_EQ(m.RowCount() - 1, 4);  // every path is still there, so is every row
    TDeleteResult expected;
    expected.Checked = 2;
    expected.Replaced = 2;
    expected.BytesFreed = 12;
    expected.ReplacedRows = {4, 2};
    EXPECT_EQ(f.findChild<QLabel*>("pnlSrch")->text(), DeleteResultText(expected, dmHardLink));
    EXPECT_TRUE(f.UndoBar()->isVisibleTo(&f));
    EXPECT_TRUE(f.UndoBar()->Text().contains("replaced with hard links")) << f.UndoBar()->Text().toStdString();

    // The default is the options' own way; the Del key's question (asked for
    // a permanent delete) offers the same choice, here reflinks.
    for (int row : {2, 4})
        m.SetChecked(row, true);
    ChangeOptions(f, [](TOptions& o) { o.DeleteMode = dmPermanent; });
    current = {"rbReflink", true};
    if (!ExtentSharingRefusal(PlanDelete(m, false)).isEmpty()) {
        // Where the test folder cannot share extents, the refusal stops the run.
        f.btnDelClick();
        ASSERT_TRUE(ServeUntil([&] { return !f.DeleteRun()->Running(); }));
        EXPECT_EQ(fake.Modes.size(), 1u);
        return;
    }
    f.btnDelClick();
    ASSERT_TRUE(ServeUntil([&] { return !f.DeleteRun()->Running(); }));
    ASSERT_EQ(fake.Modes.size(), 2u);
    EXPECT_EQ(fake.Modes.back(), dmReflink);
    EXPECT_EQ(defaults.back(), dmPermanent);
    EXPECT_EQ(m.RowLink(2), TRowLink::Reflink);
    EXPECT_TRUE(NameShown(m, 2).endsWith("[reflinked]"));
}

// A volume that cannot share extents stops a reflink run before any file is
// looked at; the refusal is shown, never another kind of link made.
TEST_F(TDeleteWindowTest, AReflinkRunWhereExtentsCannotBeSharedIsRefusedBeforeAnythingHappens)
{
    TProgramWindows w = CreateProgramWindows();
    std::unique_ptr<TMainForm> owner(w.MainForm);
    TMainForm& f = *w.MainForm;
    TDupesGridModel& m = *f.DupesModel();
    FillPairs(tree, m, 3);
    const QString refusal = ExtentSharingRefusal(PlanDelete(m, false));
    if (refusal.isEmpty())
        GTEST_SKIP() << "the test folder's file system shares extents, so nothing is refused here";
    ChangeOptions(f, [](TOptions& o) { o.DeleteMode = dmTrash; });
    TFakeReplace fake;
    f.SetReplaceFiles(fake.Fn());
    bool removeCalled = false;
    f.SetRemoveFile([&](const std::string&, std::string*) { return removeCalled = true; });
    SetDeleteConfirmForTesting([](TDeleteConfirmForm& form) {
        form.SetMode(dmReflink);
        EXPECT_TRUE(TDeleteConfirmForm::ModeNote(dmReflink).contains("inode"));
        form.accept();
    });
    const std::string journalBefore = ReadWholeFile(TDeleteJournal::DefaultPath());
    f.Replace1Click();
    ASSERT_TRUE(ServeUntil([&] { return !f.DeleteRun()->Running(); }));
    EXPECT_EQ(messages, QStringList{refusal});
    EXPECT_TRUE(fake.Paths.empty());
    EXPECT_FALSE(removeCalled);
    EXPECT_FALSE(f.DeleteRun()->Running());
    EXPECT_EQ(ReadWholeFile(TDeleteJournal::DefaultPath()), journalBefore);
    for (int row : {2, 4, 6}) {
        EXPECT_TRUE(m.IsChecked(row));
        EXPECT_EQ(m.RowLink(row), TRowLink::None);
    }
    EXPECT_FALSE(f.UndoBar()->isVisibleTo(&f));
}

// A hard-linked name is the kept file now: its group wastes less, nothing
// once every other name is a link. A file the run left stays checked and is
// listed with its reason.
TEST_F(TDeleteWindowTest, ReplacedNamesShrinkTheirGroupsFiguresAndTheFilesLeftAreListed)
{
    TProgramWindows w = CreateProgramWindows();
    std::unique_ptr<TMainForm> owner(w.MainForm);
    TMainForm& f = *w.MainForm;
    TDupesGridModel& m = *f.DupesModel();
    for (const char* rel : {"k/a", "d1/a", "d2/a"})
        AddScannedRow(m, tree.File(rel, "0123456789"), 1);
    for (const char* rel : {"k/b", "d/b"})
        AddScannedRow(m, tree.File(rel, "abcd"), 2);
    m.RemoveTrailingEmptyRow();
    for (int row : {2, 3})
        m.SetChecked(row, true);
    ASSERT_EQ(m.GroupWaste(1), 20u);
    ASSERT_EQ(m.WastedBytes(), 24u);
    TFakeReplace fake;
    fake.Refuse.insert(tree.Path("d2/a"));
    f.SetReplaceFiles(fake.Fn());
    SetDeleteConfirmForTesting([](TDeleteConfirmForm& form) {
        form.SetMode(dmHardLink);
        form.accept();
    });
    f.Replace1Click();
    ASSERT_TRUE(ServeUntil([&] { return !f.DeleteRun()->Running(); }));
    EXPECT_EQ(m.RowLink(2), TRowLink::HardLink);
    EXPECT_FALSE(m.IsChecked(2));
    EXPECT_EQ(m.RowLink(3), TRowLink::None);
    EXPECT_TRUE(m.IsChecked(3));
    EXPECT_EQ(m.GroupWaste(1), 10u);
    EXPECT_EQ(m.WastedBytes(), 14u);
    EXPECT_TRUE(m.Cell(TDupesGridModel::colGroup, 1).startsWith("1: 3 files, 10 bytes wasted"))
        << m.Cell(TDupesGridModel::colGroup, 1).toStdString();
    QDialog* list = f.NotRemovedForm();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(list->findChild<QLabel*>("lblNotRemoved")->text(), "1 checked file was not replaced.");
    EXPECT_EQ(list->findChild<QPlainTextEdit*>("memNotRemoved")->toPlainText().toStdString(),
              tree.Path("d2/a") + "\topen for writing\n");
    EXPECT_TRUE(f.UndoBar()->Text().startsWith("1 file replaced with hard links")) << f.UndoBar()->Text().toStdString();

    // The last other name goes too: the group wastes nothing, and the groups
    // sorted by waste put it last.
    fake.Refuse.clear();
    f.Replace1Click();
    ASSERT_TRUE(ServeUntil([&] { return !f.DeleteRun()->Running(); }));
    EXPECT_EQ(m.RowLink(3), TRowLink::HardLink);
    EXPECT_EQ(m.GroupWaste(1), 0u);
    EXPECT_EQ(m.WastedBytes(), 4u);
    EXPECT_FALSE(list->isVisible());
    m.SortGroups(TGroupOrder::WastedSpace);
    EXPECT_EQ(m.RowPath(1), tree.Path("k/b"));
    EXPECT_EQ(m.RowLink(4), TRowLink::HardLink);
}
