#include "tests/WindowsFixture.h"

#include "app/DupesGridModel.h"
#include "app/HintRouter.h"
#include "app/ListExport.h"
#include "app/MainForm.h"
#include "app/ProgramStart.h"
#include "app/ScanController.h"
#include "app/StatusBar.h"
#include "app/WinPlatform.h"
#include "dialogs/AboutBox.h"
#include "dialogs/ExcludeForm.h"
#include "dialogs/Hint.h"
#include "dialogs/OptionForm.h"
#include "engine/FileRecord.h"
#include "engine/SharedThd.h"
#include "settings/IniFile.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCoreApplication>
#include <QDialog>
#include <QPlainTextEdit>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>
#include <ctime>
#include <memory>
#include <unistd.h>

namespace {

using TMainWindowTest = TWindowsTest;

// The window's controls, found by the object names the help and the scripts
// use, so a renamed control fails here rather than only there.
struct TWindowParts {
    explicit TWindowParts(TMainForm& f) : form(f) {}

    template <class T>
    T* Find(const char* name) const
    {
        T* found = form.findChild<T*>(QString::fromLatin1(name));
        if (!found)
            ADD_FAILURE() << "no control named " << name;
        return found;
    }

    TMainForm& form;
    QFrame* pnlToolbar = Find<QFrame>("pnlToolbar");
    QToolButton* btnExit = Find<QToolButton>("btnExit");
    QToolButton* btnOptions = Find<QToolButton>("btnOptions");
    QToolButton* btnExclude = Find<QToolButton>("btnExclude");
    QToolButton* btnScan = Find<QToolButton>("btnScan");
    QToolButton* btnAbort = Find<QToolButton>("btnAbort");
    QToolButton* btnSave = Find<QToolButton>("btnSave");
    QToolButton* btnDel = Find<QToolButton>("btnDel");
    QToolButton* btnHelp = Find<QToolButton>("btnHelp");
    QToolButton* BitBtn1 = Find<QToolButton>("BitBtn1");
    QLabel* pnlSrch = Find<QLabel>("pnlSrch");
    QTableView* sgDupes = Find<QTableView>("sgDupes");
    // The status bar has no meta-object of its own.
    TStatusBar* sbMain = dynamic_cast<TStatusBar*>(Find<QFrame>("sbMain"));
    QAction* Exit1 = Find<QAction>("Exit1");
    QAction* Options1 = Find<QAction>("Options1");
    QAction* Exclude1 = Find<QAction>("Exclude1");
    QAction* StartScan1 = Find<QAction>("StartScan1");
    QAction* Abort1 = Find<QAction>("Abort1");
    QAction* Delete1 = Find<QAction>("Delete1");
    QAction* SaveList1 = Find<QAction>("SaveList1");
    QAction* ShowUnreadable1 = Find<QAction>("ShowUnreadable1");
    QAction* HelpTopics1 = Find<QAction>("HelpTopics1");
    QAction* AboutPairsift1 = Find<QAction>("AboutPairsift1");
    QAction* CheckOne1 = Find<QAction>("CheckOne1");
    QAction* UncheckOne1 = Find<QAction>("UncheckOne1");
    QAction* CheckGroup1 = Find<QAction>("CheckGroup1");
    QAction* UncheckGroup1 = Find<QAction>("UncheckGroup1");
    QAction* CountGroup1 = Find<QAction>("CountGroup1");
};

std::vector<int> Widths(TMainForm& f)
{
    QTableView* grid = TWindowParts(f).sgDupes;
    std::vector<int> w;
    for (int c = 0; c < f.DupesModel()->ColCount(); ++c)
        w.push_back(grid->columnWidth(c));
    return w;
}

bool Enabled(const QToolButton* b, const QAction* a) { return b->isEnabled() && a->isEnabled(); }

QPoint CentreOf(const QWidget* w) { return w->mapToGlobal(w->rect().center()); }

TEST_F(TMainWindowTest, StartsWithDefaultsAndSavesThemAtExit)
{
    TProgramWindows w = CreateProgramWindows();
    TMainForm& f = *w.MainForm;
    TWindowParts p(f);
    EXPECT_EQ(f.windowTitle(), "Pairsift");
    EXPECT_EQ(f.geometry(), QRect(10, 10, 512, 300));
    EXPECT_FALSE(f.isMaximized());
    EXPECT_EQ(Widths(f), (std::vector<int>{18, 90, 210, 64, 100}));
    QStringList headers;
    for (int c = 0; c < 5; ++c)
        headers << f.DupesModel()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    EXPECT_EQ(headers, (QStringList{"", "Filename", "Pathname", "Size", "Modified"}));
    EXPECT_EQ(p.sbMain->Text(2), "Set options, then start scan");
    EXPECT_EQ(p.pnlSrch->text(), "Will seek files with same size, name.");
    EXPECT_EQ(f.WorkBase, tree.Path("DUPE$$$$"));
    // Setup and Scan on, Abort and Results off; Exit, Help and About always on.
    EXPECT_TRUE(Enabled(p.btnOptions, p.Options1) && Enabled(p.btnExclude, p.Exclude1));
    EXPECT_TRUE(Enabled(p.btnScan, p.StartScan1));
    EXPECT_FALSE(p.btnAbort->isEnabled() || p.Abort1->isEnabled());
    EXPECT_FALSE(p.btnDel->isEnabled() || p.Delete1->isEnabled() || p.btnSave->isEnabled() ||
                 p.SaveList1->isEnabled());
    EXPECT_TRUE(Enabled(p.btnExit, p.Exit1) && Enabled(p.btnHelp, p.HelpTopics1) &&
                Enabled(p.BitBtn1, p.AboutPairsift1));
    EXPECT_EQ(p.HelpTopics1->shortcut(), QKeySequence(Qt::Key_F1));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(IniText(), "[Options]\r\nFirst Time=0\r\n");

    delete w.MainForm;
    const std::string text = IniText();
    EXPECT_NE(text.find("[Column Widths]\r\n1=90\r\n2=210\r\n3=64\r\n4=100\r\n5=64\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[Main Window]\r\nMaximized=0\r\nLeft=10\r\nTop=10\r\nWidth=512\r\nHeight=300\r\n"),
              std::string::npos)
        << text;
}

TEST_F(TMainWindowTest, ControlsCarryTheirNamesAndNoPopUpTips)
{
    TProgramWindows w = CreateProgramWindows();
    std::unique_ptr<TMainForm> owner(w.MainForm);
    for (const char* name : {"pnlToolbar", "btnExit", "btnOptions", "btnExclude", "btnScan", "btnAbort", "btnSave",
                             "btnDel", "btnHelp", "BitBtn1", "pnlSrch", "sgDupes", "pbmain", "sbMain"})
        EXPECT_NE(w.MainForm->findChild<QWidget*>(name), nullptr) << name;
    for (const char* name : {"Exit1", "Options1", "Exclude1", "StartScan1", "Abort1", "N1", "Delete1", "SaveList1",
                             "HelpTopics1", "N2", "AboutPairsift1"})
        EXPECT_NE(w.MainForm->findChild<QAction*>(name), nullptr) << name;
    for (QToolButton* b : TWindowParts(*w.MainForm).pnlToolbar->findChildren<QToolButton*>()) {
        EXPECT_EQ(b->size(), QSize(25, 25)) << b->objectName().toStdString();
        EXPECT_EQ(b->y(), 4);
        EXPECT_TRUE(b->toolTip().isEmpty());
        EXPECT_FALSE(b->icon().pixmap(18, QIcon::Disabled).toImage() == b->icon().pixmap(18).toImage());
    }
    EXPECT_EQ(TWindowParts(*w.MainForm).pnlToolbar->height(), 33);
    for (const char* name : {"cbSameName", "cbVersion", "cbSameSize", "cbContents", "cbSameDate", "sgDrives",
                             "Panel1", "btnBrowse", "gbDeletion", "rbPermanent", "rbRecycle", "rbDupeFolder",
                             "gbColors", "Shape1", "Shape2", "btnColor1", "btnColor2", "btnDefault", "btnHelp",
                             "btnCancel", "btnOK", "pnlStatus"})
        EXPECT_NE(w.OptionForm->findChild<QWidget*>(name), nullptr) << name;
    for (const char* name : {"cbEnableEx", "btnFolder", "lbFolder", "btnFilename", "btnExtension", "ebFilename",
                             "ebExtension", "lbFilename", "lbExtension", "btnRemove", "btnHelp", "btnCancel",
                             "btnOk", "pnlStatus"})
        EXPECT_NE(w.ExcludeForm->findChild<QWidget*>(name), nullptr) << name;
}

TEST_F(TMainWindowTest, StoredWidthsAndPlacementComeBackWithTheirLimits)
{
    WriteIni("[Column Widths]\r\n1=120\r\n2=10\r\n5=0\r\n[Main Window]\r\nLeft=30\r\nTop=40\r\nWidth=600\r\n"
             "Height=350\r\nMaximized=1\r\n[Options]\r\nShow Version Info=1\r\n");
    TProgramWindows w = CreateProgramWindows();
    TMainForm& f = *w.MainForm;
    // Column 2 is raised to the smallest usable width; the version column,
    // shown here from the stored option, takes the same floor.
    EXPECT_EQ(Widths(f), (std::vector<int>{18, 120, 24, 64, 100, 24}));
    EXPECT_TRUE(f.isMaximized());
    EXPECT_EQ(f.normalGeometry().isValid() ? f.normalGeometry() : f.geometry(), QRect(30, 40, 600, 350));
    delete w.MainForm;
    // Keys the file already holds are updated where they stand.
    TIniFile ini(IniPath());
    const char* keys[] = {"1", "2", "3", "4", "5"};
    const int widths[] = {120, 24, 64, 100, 24};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(ini.ReadInteger("Column Widths", keys[i], -1), widths[i]) << keys[i];
    EXPECT_TRUE(ini.ReadBool("Main Window", "Maximized", false));
    EXPECT_EQ(ini.ReadInteger("Main Window", "Left", -1), 30);
    EXPECT_EQ(ini.ReadInteger("Main Window", "Top", -1), 40);
    EXPECT_EQ(ini.ReadInteger("Main Window", "Width", -1), 600);
    EXPECT_EQ(ini.ReadInteger("Main Window", "Height", -1), 350);
}

TEST_F(TMainWindowTest, CriteriaTextNamesTheComparedProperties)
{
    TProgramWindows w = CreateProgramWindows();
    std::unique_ptr<TMainForm> owner(w.MainForm);
    struct Case {
        bool name, size, date, contents;
        const char* text;
    } cases[] = {
        {true, true, false, false, "size, name"},
        {true, false, false, false, "name"},
        {false, true, false, false, "size"},
        {true, true, true, true, "size, contents, name, date"},
        {false, true, true, true, "size, contents, date"},
        {true, false, true, false, "name, date"},
    };
    TOptionForm& o = *w.OptionForm;
    for (const Case& c : cases) {
        o.cbContents->setChecked(false);
        o.cbSameName->setChecked(c.name);
        o.cbSameSize->setChecked(c.size);
        o.cbSameDate->setChecked(c.date);
        o.cbContents->setChecked(c.contents);
        w.MainForm->TakeOptions(o);
        EXPECT_EQ(w.MainForm->CriteriaText(), c.text);
        EXPECT_EQ(TWindowParts(*w.MainForm).pnlSrch->text(), QString("Will seek files with same %1.").arg(c.text));
        EXPECT_EQ(w.MainForm->Options.SameName, c.name);
        EXPECT_EQ(w.MainForm->Options.SameContents, c.contents);
    }
}

TEST_F(TMainWindowTest, StartFoldersComeFromTheCheckedRowsInOrder)
{
    WriteIni("[Checked]\r\n" + volA + "=1\r\n" + volB + "=1\r\n" + volUsb + "=0\r\n[StartDirs]\r\n" + volA +
             "=" + volA + "/work/\r\n");
    TProgramWindows w = CreateProgramWindows();
    std::unique_ptr<TMainForm> owner(w.MainForm);
    // The home folder's volume starts at the home folder; a stored folder keeps
    // no trailing "/"; the unchecked removable volume is left out.
    EXPECT_EQ(w.MainForm->Options.CheckedStartFolders(), (std::vector<std::string>{volA + "/work", home}));
    w.OptionForm->SetMark(2, "X");
    w.OptionForm->SetMark(0, "_");
    w.MainForm->TakeOptions(*w.OptionForm);
    EXPECT_EQ(w.MainForm->Options.CheckedStartFolders(), (std::vector<std::string>{home, volUsb}));
}

TEST_F(TMainWindowTest, VersionColumnComesAndGoesKeepingItsWidth)
{
    TProgramWindows w = CreateProgramWindows();
    std::unique_ptr<TMainForm> owner(w.MainForm);
    TMainForm& f = *w.MainForm;
    TWindowParts p(f);
    TDupesGridModel& m = *f.DupesModel();
    ASSERT_EQ(m.ColCount(), 5);
    w.OptionForm->cbVersion->setChecked(true);
    f.TakeOptions(*w.OptionForm);
    ASSERT_EQ(m.ColCount(), 6);
    EXPECT_EQ(m.headerData(5, Qt::Horizontal, Qt::DisplayRole).toString(), "Version");
    EXPECT_EQ(p.sgDupes->columnWidth(5), 64);
    m.AddDuplicateRow("a.dll", "/x", "0000000000000001", "2A4320A3", 1);
    m.SetVersion(1, "1.2.3.4");
    p.sgDupes->setColumnWidth(5, 77);

    w.OptionForm->cbVersion->setChecked(false);
    f.TakeOptions(*w.OptionForm);
    EXPECT_EQ(m.ColCount(), 5);
    EXPECT_EQ(f.VersionWidth, 77);

    w.OptionForm->cbVersion->setChecked(true);
    f.TakeOptions(*w.OptionForm);
    ASSERT_EQ(m.ColCount(), 6);
    EXPECT_EQ(m.Cell(5, 1), "");
    EXPECT_EQ(m.Cell(1, 1), "a.dll");
    EXPECT_EQ(p.sgDupes->columnWidth(5), 77);
    owner.reset();
    EXPECT_NE(IniText().find("5=77\r\n"), std::string::npos);
}

TEST_F(TMainWindowTest, HintsGoToTheStatusLineTheirDigitNames)
{
    TProgramWindows w = CreateProgramWindows();
    std::unique_ptr<TMainForm> owner(w.MainForm);
    TMainForm& f = *w.MainForm;
    TWindowParts p(f);
    w.OptionForm->pnlStatus->setText("before");
    w.ExcludeForm->pnlStatus->setText("before");
    f.DisplayHint("1Exit the program");
    EXPECT_EQ(p.sbMain->Text(2), " Exit the program");
    f.DisplayHint("2Restore default colors");
    EXPECT_EQ(w.OptionForm->pnlStatus->text(), " Restore default colors");
    f.DisplayHint("3");
    EXPECT_EQ(w.ExcludeForm->pnlStatus->text(), " ");
    f.DisplayHint("2");
    EXPECT_EQ(w.OptionForm->pnlStatus->text(), " ");
    f.DisplayHint("9elsewhere");
    EXPECT_EQ(p.sbMain->Text(2), " Exit the program");
    EXPECT_EQ(w.OptionForm->pnlStatus->text(), " ");
    EXPECT_EQ(w.ExcludeForm->pnlStatus->text(), " ");
    f.DisplayHint("");
    EXPECT_EQ(p.sbMain->Text(2), "Set options, then start scan");
}

TEST_F(TMainWindowTest, PointerHintsIncludeThoseOfDisabledButtons)
{
    TProgramWindows w = CreateProgramWindows();
    std::unique_ptr<TMainForm> owner(w.MainForm);
    TMainForm& f = *w.MainForm;
    TWindowParts p(f);
    THintRouter& router = *f.HintRouter();
    auto routeOver = [&](QWidget* widget) { router.RouteAt(widget, CentreOf(widget)); };

    ASSERT_FALSE(p.btnDel->isEnabled());
    routeOver(p.btnDel);
    EXPECT_EQ(p.sbMain->Text(2), " Delete checked files");
    routeOver(p.btnExit);
    EXPECT_EQ(p.sbMain->Text(2), " Exit the program");
    // Between buttons the toolbar has no hint of its own.
    router.RouteAt(p.pnlToolbar, p.pnlToolbar->mapToGlobal(QPoint(36, 16)));
    EXPECT_EQ(p.sbMain->Text(2), "Set options, then start scan");
    // Only Options, Scan, Abort and Delete are forwarded while disabled.
    TCommandStates scanning = TCommandStates::Scanning();
    scanning.Results = TCommandState::Keep;
    f.SetCommandStates(scanning);
    routeOver(p.btnOptions);
    EXPECT_EQ(p.sbMain->Text(2), " Set options for duplicate scanning");
    routeOver(p.btnExclude);
    EXPECT_EQ(p.sbMain->Text(2), "Set options, then start scan");
    routeOver(p.btnAbort);
    EXPECT_EQ(p.sbMain->Text(2), " Abort scanning process");

    // The dialogs' strips forward theirs to their own status lines.
    TOptionForm& o = *w.OptionForm;
    ASSERT_FALSE(o.btnBrowse->isEnabled());
    routeOver(o.btnBrowse);
    EXPECT_EQ(o.pnlStatus->text(), " Choose start directory for highlighted drive.");
    router.RouteAt(o.Panel1, o.Panel1->mapToGlobal(QPoint(150, 16)));
    EXPECT_EQ(o.pnlStatus->text(), " ");
    routeOver(o.lblText);  // takes the colour group's bare "2"
    EXPECT_EQ(o.pnlStatus->text(), " ");
    routeOver(o.cbSameDate);
    EXPECT_EQ(o.pnlStatus->text(), " Find files with the same last-modified date");
    TExcludeForm& x = *w.ExcludeForm;
    ASSERT_FALSE(x.btnRemove->isEnabled());
    routeOver(x.btnRemove);
    EXPECT_EQ(x.pnlStatus->text(), " Remove highlighted item in active listbox");
    routeOver(x.pnlStatus);
    EXPECT_EQ(x.pnlStatus->text(), " ");
}

TEST_F(TMainWindowTest, MainWindowHintsGoToItsOwnStatusLine)
{
    TProgramWindows w = CreateProgramWindows();
    std::unique_ptr<TMainForm> owner(w.MainForm);
    TWindowParts p(*w.MainForm);
    int hinted = 0;
    auto inDialog = [&](const QObject* o) {
        for (; o; o = o->parent())
            if (o == w.OptionForm || o == w.ExcludeForm)
                return true;
        return false;
    };
    for (const QObject* o : w.MainForm->findChildren<QObject*>()) {
        if (inDialog(o))
            continue;
        const QString hint = HintOf(o);
        if (hint.isEmpty())
            continue;
        ++hinted;
        EXPECT_EQ(hint.at(0), QChar(u'1')) << o->objectName().toStdString() << ": " << hint.toStdString();
    }
    EXPECT_GE(hinted, 22);
    EXPECT_EQ(HintOf(p.btnScan), "1Begin scanning for duplicates");
    EXPECT_EQ(HintOf(p.ShowUnreadable1), "1List the files and folders the scan could not read");
    EXPECT_EQ(HintOf(p.sbMain->Note()), "1List the files and folders the scan could not read");
    EXPECT_EQ(HintFor(THintLine::Exclusions, "x"), "3x");
}

TEST_F(TMainWindowTest, CommandStatesLeaveKeptGroupsAlone)
{
    TProgramWindows w = CreateProgramWindows();
    std::unique_ptr<TMainForm> owner(w.MainForm);
    TMainForm& f = *w.MainForm;
    TWindowParts p(f);
    f.SetCommandStates(TCommandStates::Scanning());
    EXPECT_FALSE(p.btnOptions->isEnabled() || p.Exclude1->isEnabled() || p.btnScan->isEnabled());
    EXPECT_TRUE(Enabled(p.btnAbort, p.Abort1));
    TCommandStates results;
    results.Results = TCommandState::Enable;
    f.SetCommandStates(results);
    EXPECT_FALSE(p.Options1->isEnabled());
    EXPECT_TRUE(Enabled(p.btnDel, p.Delete1) && Enabled(p.btnSave, p.SaveList1));
    EXPECT_TRUE(p.btnAbort->isEnabled());
}

TEST_F(TMainWindowTest, KeysReachTheirCommandsOnlyWhileTheCommandIsEnabled)
{
    TProgramWindows w = CreateProgramWindows();
    std::unique_ptr<TMainForm> owner(w.MainForm);
    TMainForm& f = *w.MainForm;
    TWindowParts p(f);
    // Only which command a key reaches is looked at here: the handlers stay out.
    QAction* commands[] = {p.Exit1, p.StartScan1, p.Abort1, p.Delete1, p.SaveList1, p.HelpTopics1};
    for (QAction* a : commands)
        QObject::disconnect(a, SIGNAL(triggered(bool)), &f, nullptr);
    f.show();
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    p.sgDupes->setFocus();

    struct Case {
        const char* state;
        TCommandStates states;
        QList<QKeySequence> reached, ignored;
    } cases[] = {
        {"idle", TCommandStates::Idle(), {Qt::Key_F5, Qt::CTRL | Qt::Key_Q, Qt::Key_F1},
         {Qt::Key_Escape, Qt::Key_Delete, Qt::CTRL | Qt::Key_S}},
        {"scanning", TCommandStates::Scanning(), {Qt::Key_Escape, Qt::CTRL | Qt::Key_Q, Qt::Key_F1},
         {Qt::Key_F5, Qt::Key_Delete, Qt::CTRL | Qt::Key_S}},
        {"finished", TCommandStates::Finished(), {Qt::Key_F5, Qt::Key_Delete, Qt::CTRL | Qt::Key_S},
         {Qt::Key_Escape}},
    };
    for (const Case& c : cases) {
        f.SetCommandStates(c.states);
        for (bool expected : {true, false}) {
            for (const QKeySequence& key : expected ? c.reached : c.ignored) {
                int triggered = 0;
                QAction* target = nullptr;
                for (QAction* a : commands)
                    if (a->shortcut() == key)
                        target = a;
                ASSERT_NE(target, nullptr) << key.toString().toStdString();
                auto counter = QObject::connect(target, &QAction::triggered, [&triggered] { ++triggered; });
                QTest::keySequence(p.sgDupes, key);
                QObject::disconnect(counter);
                EXPECT_EQ(triggered, expected ? 1 : 0) << c.state << " " << key.toString().toStdString();
            }
        }
    }
    f.hide();
}

TEST_F(TMainWindowTest, ToolbarButtonsAreNamedByTheirHints)
{
    TProgramWindows w = CreateProgramWindows();
    std::unique_ptr<TMainForm> owner(w.MainForm);
    TWindowParts p(*w.MainForm);
    EXPECT_EQ(p.btnScan->accessibleName(), "Begin scanning for duplicates");
    EXPECT_EQ(p.btnDel->accessibleName(), "Delete checked files");
    for (QToolButton* b : p.pnlToolbar->findChildren<QToolButton*>())
        EXPECT_FALSE(b->accessibleName().isEmpty()) << b->objectName().toStdString();
}

TEST_F(TMainWindowTest, UnsupportedPlatformLeavesOnlyHelpAboutAndExit)
{
    SetWinPlatformForTesting(0);
    WriteIni("[Column Widths]\r\n1=150\r\n");
    tree.File("DUPE$$$$.000", "x");
    TProgramWindows w = CreateProgramWindows();
    TMainForm& f = *w.MainForm;
    TWindowParts p(f);
    EXPECT_EQ(messages, QStringList{"Pairsift requires Windows 95 or Windows NT 3.51 or later"});
    EXPECT_FALSE(p.btnOptions->isEnabled() || p.Options1->isEnabled() || p.btnExclude->isEnabled() ||
                 p.btnScan->isEnabled() || p.StartScan1->isEnabled());
    EXPECT_TRUE(Enabled(p.btnExit, p.Exit1) && Enabled(p.btnHelp, p.HelpTopics1));
    // No settings read, no snapshot, no hint routing, designed widths.
    EXPECT_EQ(Widths(f), (std::vector<int>{23, 89, 108, 64, 64}));
    EXPECT_TRUE(p.pnlSrch->text().isEmpty());
    EXPECT_TRUE(f.WorkBase.empty());
    EXPECT_EQ(f.HintRouter(), nullptr);
    delete w.MainForm;
    EXPECT_NE(IniText().find("1=89\r\n"), std::string::npos);
    EXPECT_EQ(ReadWholeFile(tree.Path("DUPE$$$$.000")), "x");
}

TEST_F(TMainWindowTest, ClosingRemovesTheWorkFiles)
{
    tree.File("DUPE$$$$.000", "x");
    tree.File("DUPE$$$$.$$$", "x");
    TProgramWindows w = CreateProgramWindows();
    delete w.MainForm;
    EXPECT_FALSE(QFile::exists(QString::fromStdString(tree.Path("DUPE$$$$.000"))));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(tree.Path("DUPE$$$$.$$$"))));
}

TEST_F(TMainWindowTest, AboutBoxShowsTheBuildsVersionAndClosesOnEscape)
{
    EXPECT_EQ(TAboutForm::VersionLine("1.0.0.0"), "Pairsift - version 1.0.0.0");
    EXPECT_EQ(TAboutForm::VersionLine(""), "Pairsift");
    EXPECT_EQ(TAboutForm::NoticeLine("(c) 1996"), TAboutForm::NoticeLine(""));
    EXPECT_EQ(TAboutForm::NoticeLine("(c) 1996 A"), "(c) 1996 A");
    TAboutForm about(nullptr);
    EXPECT_EQ(about.lblVersion->text(), "Pairsift - version 1.0.0");
    EXPECT_EQ(about.windowTitle(), "About Pairsift");
    EXPECT_EQ(about.size(), QSize(404, 144));
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
        about.show();
        ASSERT_TRUE(about.isVisible());
        QTest::keyClick(&about, key);
        EXPECT_FALSE(about.isVisible());
    }
}

}  // namespace

namespace {

TEST_F(TMainWindowTest, HelpOpensItsTopicsOrNamesTheMissingFile)
{
    {
        TProgramWindows w = CreateProgramWindows();
        std::unique_ptr<TMainForm> owner(w.MainForm);
        w.MainForm->HelpTopics1Click();
        EXPECT_EQ(messages, QStringList{QString("Cannot open the help file %1")
                                            .arg(QString::fromStdString(tree.Path("pairsift.HLP")))});
    }
    tree.File("pairsift.HLP", "<html><body><a name=\"contents\"></a>Contents<p>x</p>"
                              "<a name=\"context-6\"></a>Exclusions topic</body></html>");
    TProgramWindows w = CreateProgramWindows();
    std::unique_ptr<TMainForm> owner(w.MainForm);
    w.ExcludeForm->btnHelp->click();
    ASSERT_NE(w.MainForm->HelpViewer(), nullptr);
    EXPECT_TRUE(w.MainForm->HelpViewer()->isVisible());
    EXPECT_TRUE(w.MainForm->HelpViewer()->Browser()->toPlainText().contains("Exclusions topic"));
    EXPECT_EQ(messages.size(), 1);
}

TEST(HelpFile, ShippedHelpHasTheContentsAndBothContextTopics)
{
    const std::string text = ReadWholeFile(PAIRSIFT_HELP_SOURCE);
    for (int context : {0, 1, 6})
        EXPECT_NE(text.find("name=\"" + HelpAnchor(context).toStdString() + "\""), std::string::npos) << context;
}

}  // namespace

TEST_F(TMainWindowTest, GridEventsToggleMarksAndPopupCommandsActOnTheRowUnderTheMouse)
{
    TProgramWindows w = CreateProgramWindows();
    std::unique_ptr<TMainForm> owner(w.MainForm);
    TMainForm& f = *w.MainForm;
    TWindowParts p(f);
    TDupesGridModel& m = *f.DupesModel();
    f.show();
    // Nothing to toggle or count over the empty row of a grid without results.
    f.sgDupesMouseMove(p.sgDupes->visualRect(m.index(0, 1)).center());
    EXPECT_EQ(f.MouseRow, 0);
    f.PopupMenu1Popup();
    EXPECT_FALSE(p.CountGroup1->isEnabled());
    for (int i = 0; i < 4; ++i)
        m.AddDuplicateRow("f" + std::to_string(i), "/d", "0000000000000001", "2A4320A3", 1);
    m.AddDuplicateRow("g", "/d", "0000000000000002", "2A4320A3", 2);
    m.AddDuplicateRow("g", "/e", "0000000000000002", "2A4320A3", 2);
    m.RemoveTrailingEmptyRow();

    p.sgDupes->setCurrentIndex(m.index(1, 2));  // grid row 2
    f.sgDupesDblClick();
    EXPECT_TRUE(m.IsChecked(2));
    QTest::keyClick(p.sgDupes, Qt::Key_Space);
    EXPECT_FALSE(m.IsChecked(2));
    QTest::keyClick(p.sgDupes, Qt::Key_A);  // other keys do nothing
    EXPECT_FALSE(m.IsChecked(2));

    f.sgDupesMouseMove(p.sgDupes->visualRect(m.index(2, 1)).center());  // grid row 3
    EXPECT_EQ(f.MouseRow, 3);
    f.PopupMenu1Popup();
    EXPECT_TRUE(p.CheckGroup1->isEnabled());
    EXPECT_EQ(p.sgDupes->currentIndex().row(), 2);
    f.CheckGroup1Click();
    EXPECT_EQ((std::vector<bool>{m.IsChecked(1), m.IsChecked(2), m.IsChecked(3), m.IsChecked(4), m.IsChecked(5)}),
              (std::vector<bool>{true, true, false, true, false}));
    f.CountGroup1Click();
    EXPECT_EQ(messages, QStringList{"This group contains 4 items"});
    f.UncheckGroup1Click();
    EXPECT_FALSE(m.IsChecked(1));
    // Below the last row the popup's items are disabled.
    f.sgDupesMouseMove(QPoint(5, p.sgDupes->viewport()->height() - 2));
    EXPECT_EQ(f.MouseRow, -1);
    f.PopupMenu1Popup();
    EXPECT_FALSE(p.CheckOne1->isEnabled());
    EXPECT_EQ(HintOf(p.CheckGroup1), "1Un-check clicked-on file; check all of its dupes");
}

TEST_F(TMainWindowTest, DeleteAndSaveListActOnTheGrid)
{
    TProgramWindows w = CreateProgramWindows();
    std::unique_ptr<TMainForm> owner(w.MainForm);
    TMainForm& f = *w.MainForm;
    TWindowParts p(f);
    TDupesGridModel& m = *f.DupesModel();
    // The files' times are the listed date: a delete leaves a file that changed since the scan.
    struct tm listed = UnpackDosDateTime(0x2A4320A3);
    for (const char* folder : {"a", "b", "c"}) {
        tree.File(std::string("data/") + folder + "/x.txt", "same");
        tree.SetTime(std::string("data/") + folder + "/x.txt", std::mktime(&listed));
        m.AddDuplicateRow("x.txt", tree.Path(std::string("data/") + folder), "0000000000000004", "2A4320A3", 1);
    }
    m.RemoveTrailingEmptyRow();
    p.pnlSrch->setText("before");
    f.Options.DeleteMode = dmPermanent;
    f.btnDelClick();  // nothing checked: nothing happens, nothing is asked
    EXPECT_EQ(p.pnlSrch->text(), "before");
    EXPECT_TRUE(questions.isEmpty());
    m.SetChecked(2, true);
    // A permanent delete is asked about first; Cancel leaves everything as it was.
    confirmAnswer = false;
    f.btnDelClick();
    EXPECT_EQ(questions, QStringList{"Delete 1 checked file (4 bytes) permanently? They cannot be restored."});
    EXPECT_EQ(p.pnlSrch->text(), "before");
    EXPECT_EQ(::access(tree.Path("data/b/x.txt").c_str(), F_OK), 0);
    EXPECT_TRUE(m.IsChecked(2));
    confirmAnswer = true;
    f.btnDelClick();
    EXPECT_EQ(questions.size(), 2);
    EXPECT_EQ(p.pnlSrch->text(), "1 of 1 deleted");
    EXPECT_EQ(::access(tree.Path("data/b/x.txt").c_str(), F_OK), -1);
    EXPECT_EQ(m.RowCount(), 3);

    f.SaveList1Click();
    EXPECT_EQ(messages, QStringList{"Duplicate list saved to " + QString::fromStdString(tree.Path("pairsift.RTF"))});
    std::string report = ReadWholeFile(tree.Path("pairsift.RTF"));
    EXPECT_EQ(report.rfind("{\\rtf1\\ansi\\widowctrl\\fs32\r\n", 0), 0u);
    EXPECT_NE(report.find("\\plain x.txt\\cell "), std::string::npos);
}

TEST_F(TMainWindowTest, SaveListAsWritesTheChosenFormatWhereTheUserSays)
{
    TProgramWindows w = CreateProgramWindows();
    std::unique_ptr<TMainForm> owner(w.MainForm);
    TMainForm& f = *w.MainForm;
    TDupesGridModel& m = *f.DupesModel();
    QAction* saveAs = f.findChild<QAction*>("SaveListAs1");
    ASSERT_NE(saveAs, nullptr);
    EXPECT_EQ(saveAs->text(), "Save list &as...");
    EXPECT_FALSE(saveAs->isEnabled());  // no results yet
    QList<QAction*> items = f.findChild<QMenu*>("Action1")->actions();
    EXPECT_EQ(items.indexOf(saveAs), items.indexOf(TWindowParts(f).SaveList1) + 1);
    for (const char* folder : {"/a", "/b"})
        m.AddDuplicateRow("x,y.txt", folder, "0000000000000004", "2A4320A3", 1);
    m.RemoveTrailingEmptyRow();
    tree.Folder("out");

    const QString start = QString::fromStdString(home + "/pairsift.RTF");
    f.SaveListAs1Click();  // cancelled: nothing written, nothing said
    EXPECT_EQ(saveStarts, QStringList{start});
    EXPECT_TRUE(messages.isEmpty());

    struct {
        const char* Chosen;
        int Filter;
        const char* Written;
        const char* Begins;
    } cases[] = {
        {"out/list", 1, "out/list.csv", "group,checked,name,folder,size,modified\r\n1,0,\"x,y.txt\",/a,4,"},
        {"out/list", 2, "out/list.json", "[\n  {\"group\": 1, \"files\": ["},
        {"out/mine.json", 0, "out/mine.json", "[\n"},
        {"out/report", 0, "out/report.RTF", "{\\rtf1\\ansi"},
    };
    for (const auto& c : cases) {
        messages.clear();
        savePath = QString::fromStdString(tree.Path(c.Chosen));
        saveFilter = ListFilters()[c.Filter];
        f.SaveListAs1Click();
        EXPECT_EQ(messages, QStringList{"Duplicate list saved to " + QString::fromStdString(tree.Path(c.Written))});
        EXPECT_EQ(ReadWholeFile(tree.Path(c.Written)).rfind(c.Begins, 0), 0u) << c.Written;
    }
    EXPECT_EQ(::access(tree.Path("out/list").c_str(), F_OK), -1);
    EXPECT_EQ(::access(tree.Path("pairsift.RTF").c_str(), F_OK), -1);  // Save list's own file is untouched
}

namespace {

// Stands in for the last stage of a scan that could not read some of what it met.
class TUnreadableStage : public TSharedThd {
public:
    TUnreadableStage(const std::string& workBase, TProgressEvent progress, int folders, int files)
        : TSharedThd(workBase, std::move(progress), nullptr), folders_(folders), files_(files)
    {
    }

protected:
    void DoWork() override
    {
        for (int i = 0; i < folders_; ++i)
            Unreadable.Add("/data/locked" + std::to_string(i), "Permission denied", true);
        for (int i = 0; i < files_; ++i)
            Unreadable.Add("/data/f" + std::to_string(i) + ".bin", "Input/output error", false);
    }

private:
    int folders_, files_;
};

void RunScan(TMainForm& f)
{
    f.btnScanClick();
    while (f.ScanController()->Running())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    TThread::WaitForNoLiveThreads();
}

}  // namespace

TEST_F(TMainWindowTest, StatusPanelKeepsTheScansTextUntilAHintEnds)
{
    TProgramWindows w = CreateProgramWindows();
    std::unique_ptr<TMainForm> owner(w.MainForm);
    TMainForm& f = *w.MainForm;
    TWindowParts p(f);
    const std::string empty = tree.Folder("empty");
    const std::string data = tree.Folder("data");
    tree.File("data/a/x.txt", "same");
    tree.File("data/b/x.txt", "same");
    struct TCase {
        std::string folder;
        QString panel2;  // what the scan left there
    } cases[] = {
        {data, ""},  // comparing empties it
        {empty, QString::fromStdString(empty)},  // no file: the folder entered stays
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.folder);
        f.Options.Volumes = {{c.folder, c.folder, true}};
        RunScan(f);
        EXPECT_EQ(p.sbMain->Text(1), "Done");
        EXPECT_EQ(p.sbMain->Text(2), c.panel2);
        EXPECT_EQ(f.DefaultStatus, "Check unwanted duplicates, then delete them");
        f.DisplayHint("1Exit the program");
        f.DisplayHint("");
        EXPECT_EQ(p.sbMain->Text(2), "Check unwanted duplicates, then delete them");
    }
    // After an abort the Setup commands are back, and so is the start-up text.
    f.btnScanClick();
    f.btnAbortClick();
    while (f.ScanController()->Running())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    TThread::WaitForNoLiveThreads();
    EXPECT_EQ(p.sbMain->Text(1), "Aborted");
    EXPECT_EQ(p.sbMain->Text(2), "");
    EXPECT_EQ(f.DefaultStatus, "Set options, then start scan");
}

TEST_F(TMainWindowTest, UnreadableCountIsWordedByKind)
{
    struct {
        int64_t folders, files;
        const char* text;
    } cases[] = {
        {0, 0, ""},
        {0, 1, "1 file could not be read"},
        {0, 3, "3 files could not be read"},
        {1, 0, "1 folder could not be read"},
        {2, 0, "2 folders could not be read"},
        {1, 1, "1 folder and 1 file could not be read"},
        {2, 1500, "2 folders and 1500 files could not be read"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TMainForm::UnreadableText(c.folders, c.files), c.text) << c.folders << " " << c.files;
}

TEST_F(TMainWindowTest, ScanThatCouldNotReadSomeShowsTheCountAndTheList)
{
    TProgramWindows w = CreateProgramWindows();
    std::unique_ptr<TMainForm> owner(w.MainForm);
    TMainForm& f = *w.MainForm;
    TWindowParts p(f);
    tree.File("data/a/x.txt", "same");
    tree.File("data/b/x.txt", "same");
    f.Options.Volumes = {{tree.Path("data"), tree.Path("data"), true}};
    int folders = 0, files = 0;
    f.ScanController()->MakeVersionWorker = [&](const std::string& workBase, TProgressEvent progress) -> TSharedThd* {
        return new TUnreadableStage(workBase, std::move(progress), folders, files);
    };
    EXPECT_TRUE(p.sbMain->Note()->isHidden());
    EXPECT_FALSE(p.ShowUnreadable1->isEnabled());

    f.Options.ShowVersion = true;
    folders = 1;
    files = 2;
    RunScan(f);
    EXPECT_EQ(p.sbMain->NoteText(), "1 folder and 2 files could not be read");
    EXPECT_FALSE(p.sbMain->Note()->isHidden());
    EXPECT_TRUE(p.ShowUnreadable1->isEnabled());
    EXPECT_EQ(p.sbMain->Text(1), "Done");
    emit p.sbMain->Note()->linkActivated("note");  // a click on the note
    QDialog* form = f.UnreadableForm();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->findChild<QLabel*>("lblUnreadable")->text(), "1 folder and 2 files could not be read.");
    auto* list = form->findChild<QPlainTextEdit*>("memUnreadable");
    EXPECT_TRUE(list->isReadOnly());
    const QString expected = "/data/locked0/\tPermission denied\n/data/f0.bin\tInput/output error\n"
                             "/data/f1.bin\tInput/output error\n";
    EXPECT_EQ(list->toPlainText(), expected);
    form->findChild<QPushButton*>("btnCopy")->click();
    EXPECT_EQ(QApplication::clipboard()->text(), expected);
    form->hide();

    // More than are kept: the count is whole, the list says it is not.
    folders = 0;
    files = 1001;
    RunScan(f);
    EXPECT_EQ(p.sbMain->NoteText(), "1001 files could not be read");
    p.ShowUnreadable1->trigger();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->findChild<QLabel*>("lblUnreadable")->text(), "1001 files could not be read. The first 1000 are listed.");
    EXPECT_EQ(list->toPlainText().count('\n'), 1000);

    // Everything read: no note, no command, and the old list goes away.
    f.Options.ShowVersion = false;
    RunScan(f);
    EXPECT_EQ(p.sbMain->Text(1), "Done");
    EXPECT_TRUE(p.sbMain->Note()->isHidden());
    EXPECT_EQ(p.sbMain->NoteText(), "");
    EXPECT_FALSE(p.ShowUnreadable1->isEnabled());
    EXPECT_FALSE(form->isVisible());
}
