/*
 * Drives the real main window and its dialogs through their public handlers, signals and simulated
 * keys, and checks what the user would see: texts, enabled states, grid rows, saved settings and
 * files on disk. A typical test creates the program's windows, finds the controls by object name
 * through TWindowParts, fills the grid model by hand or runs a scan, then acts and compares. The
 * fixture supplies a temporary tree and settings file and records messages, questions and dialog
 * answers. Destroying the main form matters as well, because that is when widths and placement are
 * saved and work files removed.
 */
#include "tests/WindowsFixture.h"
#include "tests/ScannedRow.h"

#include "app/DupesGridModel.h"
#include "app/FileOpener.h"
#include "app/FontSizes.h"
#include "app/Pictures.h"
#include "app/HelpViewer.h"
#include "app/HintRouter.h"
#include "app/ListExport.h"
#include "app/MainForm.h"
#include "app/PathLists.h"
#include "app/ProgramStart.h"
#include "app/ScanController.h"
#include "app/StatusBar.h"
#include "app/UndoBar.h"
#include "app/UndoRun.h"
#include "app/WinPlatform.h"
#include "dialogs/AboutBox.h"
#include "dialogs/ExcludeForm.h"
#include "dialogs/Hint.h"
#include "dialogs/OptionForm.h"
#include "engine/FileRecord.h"
#include "engine/SharedThd.h"
#include "platform/PathUtil.h"
#include "settings/IniFile.h"
#include "tests/FoundRows.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFontMetrics>
#include <QGroupBox>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QClipboard>
#include <QCoreApplication>
#include <QDialog>
#include <QPlainTextEdit>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QHelpEvent>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QToolTip>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QDir>
#include <QLocale>
#include <map>
#include <QTextBrowser>
#include <QToolButton>
#include <ctime>
#include <memory>
#include <unistd.h>

namespace {

// An undo that outlasts its grace period ends on its worker: serve the
// event loop until the window has taken its result.
void WaitForUndo(TMainForm& f)
{
    // An undo that finished within its grace period is no longer running here, so the loop is then
    // not entered. WaitForMoreEvents sleeps between events instead of spinning.
    while (f.UndoRun()->Running())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

using TMainWindowTest = TWindowsTest;

// The window's controls, found by the object names the help and the scripts
// use, so a renamed control fails here rather than only there.
struct TWindowParts {
    explicit TWindowParts(TMainForm& f) : form(f) {}

    // A missing control, or one of another type, is recorded as a failure but does not stop the
    // test: the caller gets null. Tests that go on to use a control which may be absent assert on
    // it first.
    template <class T>
    T* Find(const char* name) const
    {
        T* found = form.findChild<T*>(QString::fromLatin1(name));
        if (!found)
            ADD_FAILURE() << "no control named " << name;
        return found;
    }

    // Has to stay the first member. Members are initialised in the order they are declared, and
    // each Find below reads this reference.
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
    QAction* Undo1 = Find<QAction>("Undo1");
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

// Asks the model for the number of columns, so the result has six entries, or seven while the
// version column is shown.
std::vector<int> Widths(TMainForm& f)
{
    QTableView* grid = TWindowParts(f).sgDupes;
    std::vector<int> w;
    for (int c = 0; c < f.DupesModel()->ColCount(); ++c)
        w.push_back(grid->columnWidth(c));
    return w;
}

// True only when button and menu item are both on. Its negation would already hold with one of
// them off, so the tests for "off" check the two separately.
bool Enabled(const QToolButton* b, const QAction* a) { return b->isEnabled() && a->isEnabled(); }

// The application's font for the length of a test, as a desktop with a
// larger font would set it before the windows are made.
struct TAppFont {
    // The old font is stored by the initialiser before the body replaces it. The destructor puts
    // it back even when a failed assertion leaves the test early, so later tests do not inherit
    // the font.
    explicit TAppFont(const QFont& font) : old(QApplication::font()) { QApplication::setFont(font); }
    ~TAppFont() { QApplication::setFont(old); }
    QFont old;
};

// The ampersand marks the shortcut letter and is not drawn as a character, so it must not count
// towards the width of the text.
QString Caption(const QString& text) { return QString(text).remove(QLatin1Char('&')); }

// Falls back to the class name, so a failure still says something about a control without an
// object name.
std::string NameOf(const QWidget* w)
{
    return (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName())
        .toStdString();
}

// What a reader would see cut off or covered in a window: a text wider or
// taller than the room its control gives it, a control reaching out of its
// parent, two controls on the same spot. The scroll areas' own parts are
// Qt's, and a label that takes long texts of any length (Ignored width)
// elides them by design.
void ExpectNothingClippedOrCovered(QWidget* window, const std::string& where)
{
    // Collects the widgets that passed the filter, for the pairwise overlap check at the end.
    std::vector<QWidget*> ours;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        // isVisibleTo asks whether the widget would show if the window did, which leaves out parts
        // that are hidden on purpose. Windows of their own, such as dialogs, have their own layout
        // and are skipped too.
        if (w->isWindow() || !w->isVisibleTo(window) || qobject_cast<QAbstractScrollArea*>(w->parentWidget()) ||
            w->objectName().startsWith(QLatin1String("qt_")))
            continue;
        const std::string name = where + " " + NameOf(w);
        const QFontMetrics fm = w->fontMetrics();
        QStyleOptionButton option;
        option.initFrom(w);
        // Check boxes and radio buttons lose part of their width to the indicator, so the style is
        // asked for the rectangle that remains for the text, not for the whole control.
        QStyle::SubElement contents = QStyle::SE_PushButtonContents;
        if (qobject_cast<QCheckBox*>(w))
            contents = QStyle::SE_CheckBoxContents;
        else if (qobject_cast<QRadioButton*>(w))
            contents = QStyle::SE_RadioButtonContents;
        // A tool button is an abstract button as well, so it has to be excluded here to reach the
        // next branch, where its icon is measured and not its text.
        if (auto* b = qobject_cast<QAbstractButton*>(w); b && !qobject_cast<QToolButton*>(w)) {
            const QRect room = w->style()->subElementRect(contents, &option, w);
            EXPECT_LE(fm.horizontalAdvance(Caption(b->text())), room.width()) << name;
            EXPECT_LE(fm.height(), room.height()) << name;
        } else if (auto* t = qobject_cast<QToolButton*>(w)) {
            // Leaves at least four pixels in each direction for the frame around the icon: a
            // button 24 wide may hold an icon of up to 20.
            EXPECT_LE(t->iconSize().width(), t->width() - 4) << name;
            EXPECT_LE(t->iconSize().height(), t->height() - 4) << name;
        } else if (auto* l = qobject_cast<QLabel*>(w); l && !l->text().isEmpty() && l->textFormat() != Qt::RichText &&
                                                       l->sizePolicy().horizontalPolicy() != QSizePolicy::Ignored) {
            EXPECT_LE(fm.horizontalAdvance(l->text()), l->contentsRect().width()) << name;
            EXPECT_LE(fm.height(), l->contentsRect().height()) << name;
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            EXPECT_LE(fm.horizontalAdvance(g->title()), g->width()) << name;
        }
        // A widget's geometry is given in its parent's coordinates, so it is compared with the
        // parent's own rectangle, which starts at 0,0.
        EXPECT_TRUE(w->parentWidget()->rect().contains(w->geometry())) << name << " lies outside its parent";
        ours.push_back(w);
    }
    // Compares each pair once, and only siblings: geometries of widgets with different parents are
    // in different coordinate systems. Two controls that merely touch do not intersect.
    for (size_t i = 0; i < ours.size(); ++i)
        for (size_t j = i + 1; j < ours.size(); ++j)
            if (ours[i]->parentWidget() == ours[j]->parentWidget()) {
                EXPECT_FALSE(ours[i]->geometry().intersects(ours[j]->geometry()))
                    << where << " " << NameOf(ours[i]) << " covers " << NameOf(ours[j]);
            }
}

// In screen coordinates, which is what RouteAt is given throughout these tests.
QPoint CentreOf(const QWidget* w) { return w->mapToGlobal(w->rect().center()); }

TEST_F(TMainWindowTest, StartsWithDefaultsAndSavesThemAtExit)
{
    TProgramWindows w = CreateProgramWindows();
    TMainForm& f = *w.MainForm;
    TWindowParts p(f);
    EXPECT_EQ(f.windowTitle(), "Pairsift");
    // As near the designed corner as the screen and the title bar above it allow.
    const int title = f.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &f);
    // The title bar needs room above the client area: with a bar 24 pixels high the top is 24,
    // with one of 8 it stays at 10.
    EXPECT_EQ(f.geometry().top(), std::max(10, title));
    EXPECT_LE(f.geometry().left(), 10);
    EXPECT_GE(f.geometry().left(), 1);
    EXPECT_LE(f.geometry().right(), f.screen()->availableGeometry().right());
    EXPECT_GE(f.width(), 512);
    EXPECT_GE(f.height(), 300);
    EXPECT_FALSE(f.isMaximized());
    const std::vector<int> widths = Widths(f);
    ASSERT_EQ(widths.size(), 6u);
    EXPECT_EQ(widths[0], 18);
    // All six columns are in view without scrolling sideways.
    f.show();
    // Added up after show, because the viewport has its final width only once the window is laid
    // out.
    int total = 0;
    for (int width : widths)
        total += width;
    EXPECT_LE(total, p.sgDupes->viewport()->width());
    QStringList headers;
    for (int c = 0; c < 6; ++c)
        headers << f.DupesModel()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    EXPECT_EQ(headers, (QStringList{"", "Filename", "Pathname", "Size", "Modified", "Group"}));
    EXPECT_EQ(p.sbMain->Text(2), "Set options, then start scan");
    EXPECT_EQ(p.pnlSrch->text(), "Will seek files with same size, name.");
    EXPECT_EQ(f.WorkBase(), tree.Path("DUPE$$$$"));
    // Setup and Scan on, Abort and Results off; Exit, Help and About always on.
    EXPECT_TRUE(Enabled(p.btnOptions, p.Options1) && Enabled(p.btnExclude, p.Exclude1));
    EXPECT_TRUE(Enabled(p.btnScan, p.StartScan1));
    EXPECT_FALSE(p.btnAbort->isEnabled() || p.Abort1->isEnabled());
    // The four are joined with "or" inside the negation, so one button or menu item left on is
    // enough to fail.
    EXPECT_FALSE(p.btnDel->isEnabled() || p.Delete1->isEnabled() || p.btnSave->isEnabled() || p.SaveList1->isEnabled());
    EXPECT_TRUE(Enabled(p.btnExit, p.Exit1) && Enabled(p.btnHelp, p.HelpTopics1) &&
                Enabled(p.BitBtn1, p.AboutPairsift1));
    EXPECT_EQ(p.HelpTopics1->shortcut(), QKeySequence(Qt::Key_F1));
    EXPECT_TRUE(messages.isEmpty());
    // At start only the first-run flag has been written. Widths and placement follow when the
    // window is destroyed, as the second half of the test checks.
    EXPECT_EQ(IniText(), "[Options]\r\nFirst Time=0\r\n");

    // Both values must be read before the delete below, since they are compared with what the
    // destructor writes.
    const QRect shown = f.geometry();
    const int versionWidth = f.VersionWidth();
    delete w.MainForm;
    const std::string text = IniText();
    // Keys 1 to 4 are the grid columns of the same number. Key 5 is the width of the version
    // column, kept even while that column is hidden; the check column and the group column are not
    // stored.
    const QString columns = QStringLiteral("[Column Widths]\r\n1=%1\r\n2=%2\r\n3=%3\r\n4=%4\r\n5=%5\r\n")
                                .arg(widths[1])
                                .arg(widths[2])
                                .arg(widths[3])
                                .arg(widths[4])
                                .arg(versionWidth);
    // Searches for the section as one piece, so the order of the keys and the line ends are
    // checked along with the values.
    EXPECT_NE(text.find(columns.toStdString()), std::string::npos) << text;
    const QString window = QStringLiteral(
                               "[Main Window]\r\nMaximized=0\r\nLeft=%1\r\nTop=%2\r\nWidth=%3\r\nHeight=%4\r\n")
                               .arg(shown.left())
                               .arg(shown.top())
                               .arg(shown.width())
                               .arg(shown.height());
    EXPECT_NE(text.find(window.toStdString()), std::string::npos) << text;
}

// Object names are an interface here: the lists fail by name when a control of one of the three
// windows is renamed or dropped.
TEST_F(TMainWindowTest, ControlsCarryTheirNamesAndToolbarButtonsTheirHintsAsTips)
{
    TProgramWindows w = CreateProgramWindows();
    std::unique_ptr<TMainForm> owner(w.MainForm);
    for (const char* name :
         {"pnlToolbar", "btnExit", "btnOptions", "btnExclude", "btnScan", "btnAbort", "btnSave", "btnDel", "btnHelp",
          "BitBtn1", "pnlSrch", "pnlFolders", "sgDupes", "pbmain", "sbMain", "UndoBar"})
        EXPECT_NE(w.MainForm->findChild<QWidget*>(name), nullptr) << name;
    for (const char* name : {"Exit1", "Options1", "Exclude1", "StartScan1", "Abort1", "N1", "Delete1", "Undo1",
                             "SaveList1", "HelpTopics1", "N2", "AboutPairsift1"})
        EXPECT_NE(w.MainForm->findChild<QAction*>(name), nullptr) << name;
    w.MainForm->show();
    // The buttons stand in one row, in their designed order, each a square
    // around its glyph; wider gaps part the groups.
    int right = 0, gaps = 0;
    // The buttons come in the order in which they were added to the toolbar. Walking them with a
    // growing x therefore also checks that this order matches the one on screen.
    const QList<QToolButton*> buttons = TWindowParts(*w.MainForm).pnlToolbar->findChildren<QToolButton*>();
    ASSERT_EQ(buttons.size(), 9);
    for (QToolButton* b : buttons) {
        EXPECT_EQ(b->width(), b->height()) << b->objectName().toStdString();
        EXPECT_EQ(b->y(), buttons.first()->y());
        EXPECT_GT(b->x(), right) << b->objectName().toStdString();
        // Adds one when the space before a button exceeds half its width: for a button 24 wide, a
        // gap of 13 counts as a group break and one of 12 does not.
        gaps += b->x() - right > b->width() / 2;
        right = b->geometry().right();
        // The tip says what the status line says, without its line digit.
        EXPECT_EQ(b->toolTip(), HintOf(b).mid(1)) << b->objectName().toStdString();
        EXPECT_FALSE(b->toolTip().isEmpty());
        // The disabled picture has to differ from the normal one, or a user could not see that a
        // button is off.
        EXPECT_FALSE(b->icon().pixmap(18, QIcon::Disabled).toImage() == b->icon().pixmap(18).toImage());
    }
    EXPECT_EQ(gaps, 3);
    for (const char* name :
         {"cbSameName", "cbVersion",   "cbSameSize", "cbContents",   "cbSameDate", "sgDrives", "Panel1", "btnBrowse",
          "gbDeletion", "rbPermanent", "rbRecycle",  "rbDupeFolder", "gbColors",   "Shape1",   "Shape2", "btnColor1",
          "btnColor2",  "btnDefault",  "btnHelp",    "btnCancel",    "btnOK",      "pnlStatus"})
        EXPECT_NE(w.OptionForm->findChild<QWidget*>(name), nullptr) << name;
    for (const char* name :
         {"cbEnableEx", "btnFolder", "lbFolder", "btnFilename", "btnExtension", "ebFilename", "ebExtension",
          "lbFilename", "lbExtension", "btnRemove", "btnHelp", "btnCancel", "btnOk", "pnlStatus"})
        EXPECT_NE(w.ExcludeForm->findChild<QWidget*>(name), nullptr) << name;
}

// The stored file holds one width below the limit, one of zero and a maximised window, so loading,
// limiting and saving back are checked in a single pass.
TEST_F(TMainWindowTest, StoredWidthsAndPlacementComeBackWithTheirLimits)
{
    WriteIni(
        "[Column Widths]\r\n1=120\r\n2=10\r\n3=64\r\n4=100\r\n5=0\r\n[Main Window]\r\nLeft=30\r\nTop=40\r\nWidth=600\r\n"
        "Height=350\r\nMaximized=1\r\n[Options]\r\nShow Version Info=1\r\n");
    TProgramWindows w = CreateProgramWindows();
    TMainForm& f = *w.MainForm;
    // Column 2 is raised to the smallest usable width; the version column,
    // shown here from the stored option, takes the same floor.
    const int group = GroupColumnWidth(f.findChild<QTableView*>("sgDupes")->fontMetrics());
    // Key 2 holds 10 and key 5 holds 0; both become 24. The group column has no key and is
    // computed from the grid's font, and the version column comes last.
    EXPECT_EQ(Widths(f), (std::vector<int>{18, 120, 24, 64, 100, group, 24}));
    EXPECT_TRUE(f.isMaximized());
    // While the window is maximised its own geometry is that of the screen, so the stored
    // rectangle is looked for in the normal geometry. The plain geometry serves only when there is
    // no valid normal one.
    EXPECT_EQ(f.normalGeometry().isValid() ? f.normalGeometry() : f.geometry(), QRect(30, 40, 600, 350));
    delete w.MainForm;
    // Keys the file already holds are updated where they stand.
    TIniFile ini(IniPath());
    const char* keys[] = {"1", "2", "3", "4", "5"};
    const int widths[] = {120, 24, 64, 100, 24};
    // The default of -1 is no valid width, so a key that was lost shows up as a failure and cannot
    // pass by chance.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(ini.ReadInteger("Column Widths", keys[i], -1), widths[i]) << keys[i];
    EXPECT_TRUE(ini.ReadBool("Main Window", "Maximized", false));
    EXPECT_EQ(ini.ReadInteger("Main Window", "Left", -1), 30);
    EXPECT_EQ(ini.ReadInteger("Main Window", "Top", -1), 40);
    EXPECT_EQ(ini.ReadInteger("Main Window", "Width", -1), 600);
    EXPECT_EQ(ini.ReadInteger("Main Window", "Height", -1), 350);
}

// The text names the properties in a fixed order of size, contents, name and date, whatever the
// order in which the boxes were set.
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
        // Contents is cleared first and set last, so in each case the other three boxes are set
        // while it is off, without anything left over from the case before.
        o.cbContents->setChecked(false);
        o.cbSameName->setChecked(c.name);
        o.cbSameSize->setChecked(c.size);
        o.cbSameDate->setChecked(c.date);
        o.cbContents->setChecked(c.contents);
        // The window works on its own copy of the options, so changes in the dialog count only
        // after this call.
        w.MainForm->TakeOptions(o);
        EXPECT_EQ(w.MainForm->CriteriaText(), c.text);
        EXPECT_EQ(TWindowParts(*w.MainForm).pnlSrch->text(), QString("Will seek files with same %1.").arg(c.text));
        EXPECT_EQ(w.MainForm->Options().Criteria.SameName, c.name);
        EXPECT_EQ(w.MainForm->Options().Criteria.SameContents, c.contents);
    }
}

// The three volumes are rows 0, 1 and 2 of the dialog. The first two start checked and the
// removable one does not.
TEST_F(TMainWindowTest, StartFoldersComeFromTheCheckedRowsInOrder)
{
    WriteIni("[Checked]\r\n" + volA + "=1\r\n" + volB + "=1\r\n" + volUsb + "=0\r\n[StartDirs]\r\n" + volA + "=" +
             volA + "/work/\r\n");
    TProgramWindows w = CreateProgramWindows();
    std::unique_ptr<TMainForm> owner(w.MainForm);
    // The home folder's volume starts at the home folder; a stored folder keeps
    // no trailing "/"; the unchecked removable volume is left out.
    EXPECT_EQ(w.MainForm->Options().CheckedStartFolders(), (std::vector<std::string>{volA + "/work", home}));
    // "X" checks a row and "_" clears it. With row 2 on and row 0 off, what remains is the home
    // folder followed by the removable volume, still in row order.
    w.OptionForm->SetMark(2, "X");
    w.OptionForm->SetMark(0, "_");
    w.MainForm->TakeOptions(*w.OptionForm);
    EXPECT_EQ(w.MainForm->Options().CheckedStartFolders(), (std::vector<std::string>{home, volUsb}));
}

// Hiding the column must not lose the width the user gave it: 77 has to survive two switches and
// the final save.
TEST_F(TMainWindowTest, VersionColumnComesAndGoesKeepingItsWidth)
{
    TProgramWindows w = CreateProgramWindows();
    std::unique_ptr<TMainForm> owner(w.MainForm);
    TMainForm& f = *w.MainForm;
    TWindowParts p(f);
    TDupesGridModel& m = *f.DupesModel();
    const int v = TDupesGridModel::colVersion;
    ASSERT_EQ(m.ColCount(), 6);
    w.OptionForm->cbVersion->setChecked(true);
    f.TakeOptions(*w.OptionForm);
    ASSERT_EQ(m.ColCount(), 7);
    EXPECT_EQ(m.headerData(v, Qt::Horizontal, Qt::DisplayRole).toString(), "Version");
    // Wide enough for its title and a version.
    const QFontMetrics fm = p.sgDupes->fontMetrics();
    EXPECT_GE(p.sgDupes->columnWidth(v), fm.horizontalAdvance("Version"));
    EXPECT_GE(p.sgDupes->columnWidth(v), fm.horizontalAdvance("10.0.1904.1"));
    // The first file is grid row 1, the row whose version is set next and whose cells are read
    // after the column has come back.
    m.AddDuplicateRow(FoundRow("a.dll", "/x", 0x0000000000000001, 0x2A4320A3, 1));
    m.SetVersion(1, "1.2.3.4");
    p.sgDupes->setColumnWidth(v, 77);

    w.OptionForm->cbVersion->setChecked(false);
    f.TakeOptions(*w.OptionForm);
    EXPECT_EQ(m.ColCount(), 6);
    // The column is gone from the grid at this point, so the width can only come from what the
    // window remembered when it removed it.
    EXPECT_EQ(f.VersionWidth(), 77);

    w.OptionForm->cbVersion->setChecked(true);
    f.TakeOptions(*w.OptionForm);
    ASSERT_EQ(m.ColCount(), 7);
    // Showing the column again starts with empty versions, while the rest of the row is kept.
    EXPECT_EQ(m.Cell(v, 1), "");
    EXPECT_EQ(m.Cell(1, 1), "a.dll");
    EXPECT_EQ(p.sgDupes->columnWidth(v), 77);
    // Destroying the window writes the settings, so the file can be read only after this.
    owner.reset();
    EXPECT_NE(IniText().find("5=77\r\n"), std::string::npos);
}

// The first character of a hint picks the status line: 1 the main window, 2 the options dialog, 3
// the exclusions dialog. The rest is shown after one space.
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
    // A digit without text blanks the dialog's line, leaving the single space.
    f.DisplayHint("3");
    EXPECT_EQ(w.ExcludeForm->pnlStatus->text(), " ");
    f.DisplayHint("2");
    EXPECT_EQ(w.OptionForm->pnlStatus->text(), " ");
    // An unknown digit belongs to no line, so all three must keep what they showed before.
    f.DisplayHint("9elsewhere");
    EXPECT_EQ(p.sbMain->Text(2), " Exit the program");
    EXPECT_EQ(w.OptionForm->pnlStatus->text(), " ");
    EXPECT_EQ(w.ExcludeForm->pnlStatus->text(), " ");
    // A hint without even a digit ends the current one and brings the main line back to its
    // default text.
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
    // Laid out as the user sees it.
    f.show();
    // Gives the router the widget together with its centre on the screen, as if the pointer rested
    // there. No real mouse movement is needed.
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
    // Keep leaves the result commands as they are, so only the other groups change to their
    // scanning state.
    scanning.Results = TCommandState::Keep;
    f.SetCommandStates(scanning);
    routeOver(p.btnOptions);
    EXPECT_EQ(p.sbMain->Text(2), " Set options for duplicate scanning");
    // Exclude is disabled now as well, but it is not among the forwarded buttons, so the line
    // falls back to its default text and not to a hint of its own.
    routeOver(p.btnExclude);
    EXPECT_EQ(p.sbMain->Text(2), "Set options, then start scan");
    routeOver(p.btnAbort);
    EXPECT_EQ(p.sbMain->Text(2), " Abort scanning process");

    // The dialogs' strips forward theirs to their own status lines.
    TOptionForm& o = *w.OptionForm;
    // The case is meaningful only while the button is disabled, so the test stops here if it is
    // not.
    ASSERT_FALSE(o.btnBrowse->isEnabled());
    routeOver(o.btnBrowse);
    EXPECT_EQ(o.pnlStatus->text(), " Choose another folder for the highlighted row");
    // A point 20 pixels to the right of the last button lies on the bare strip, which blanks the
    // dialog's line.
    router.RouteAt(o.Panel1, o.Panel1->mapToGlobal(QPoint(o.btnRemove->geometry().right() + 20, 16)));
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

// A wrong digit would send a hint to the status line of a dialog that is not even open, so every
// hint outside the two dialogs must begin with 1.
TEST_F(TMainWindowTest, MainWindowHintsGoToItsOwnStatusLine)
{
    TProgramWindows w = CreateProgramWindows();
    std::unique_ptr<TMainForm> owner(w.MainForm);
    TWindowParts p(*w.MainForm);
    int hinted = 0;
    // Climbs the chain of parents, so controls nested at any depth in one of the dialogs are left
    // out.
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
    // A lower bound on the hints found, so the loop cannot pass merely because it met none.
    EXPECT_GE(hinted, 22);
    EXPECT_EQ(HintOf(p.btnScan), "1Begin scanning for duplicates");
    EXPECT_EQ(HintOf(p.ShowUnreadable1), "1List the files and folders the scan could not read");
    EXPECT_EQ(HintOf(p.sbMain->Note()), "1List the files and folders the scan could not read");
    // HintFor is the reverse of the routing: it puts the digit of the chosen line in front of the
    // text.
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
    // Only the results group is set here. The others must keep their scanning state, so Options
    // stays off and Abort stays on.
    TCommandStates results;
    results.Results = TCommandState::Enable;
    f.SetCommandStates(results);
    EXPECT_FALSE(p.Options1->isEnabled());
    EXPECT_TRUE(Enabled(p.btnDel, p.Delete1) && Enabled(p.btnSave, p.SaveList1));
    EXPECT_TRUE(p.btnAbort->isEnabled());
}

// Each state lists keys that must reach their command and keys that must not. Disabled actions
// ignore their shortcuts, so the second list has to count zero.
TEST_F(TMainWindowTest, KeysReachTheirCommandsOnlyWhileTheCommandIsEnabled)
{
    TProgramWindows w = CreateProgramWindows();
    std::unique_ptr<TMainForm> owner(w.MainForm);
    TMainForm& f = *w.MainForm;
    TWindowParts p(f);
    // Only which command a key reaches is looked at here: the handlers stay out.
    QAction* commands[] = {p.Exit1, p.StartScan1, p.Abort1, p.Delete1, p.SaveList1, p.HelpTopics1};
    // Cuts every connection from the action's trigger to the main form only. The counters
    // connected later still work, and pressing Ctrl+Q or F5 neither closes the window nor starts a
    // scan.
    for (QAction* a : commands)
        QObject::disconnect(a, SIGNAL(triggered(bool)), &f, nullptr);
    f.show();
    f.activateWindow();
    // Shortcuts are delivered only in the active window, so without this wait the keys could be
    // sent too early.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    p.sgDupes->setFocus();

    struct Case {
        const char* state;
        TCommandStates states;
        QList<QKeySequence> reached, ignored;
    } cases[] = {
        {"idle",
         TCommandStates::Idle(),
         {Qt::Key_F5, Qt::CTRL | Qt::Key_Q, Qt::Key_F1},
         {Qt::Key_Escape, Qt::Key_Delete, Qt::CTRL | Qt::Key_S}},
        {"scanning",
         TCommandStates::Scanning(),
         {Qt::Key_Escape, Qt::CTRL | Qt::Key_Q, Qt::Key_F1},
         {Qt::Key_F5, Qt::Key_Delete, Qt::CTRL | Qt::Key_S}},
        {"finished", TCommandStates::Finished(), {Qt::Key_F5, Qt::Key_Delete, Qt::CTRL | Qt::Key_S}, {Qt::Key_Escape}},
    };
    for (const Case& c : cases) {
        f.SetCommandStates(c.states);
        for (bool expected : {true, false}) {
            for (const QKeySequence& key : expected ? c.reached : c.ignored) {
                int triggered = 0;
                QAction* target = nullptr;
                // Looks the command up by its shortcut, so the table above needs to name only
                // keys. A key that no command carries stops the test.
                for (QAction* a : commands)
                    if (a->shortcut() == key)
                        target = a;
                ASSERT_NE(target, nullptr) << key.toString().toStdString();
                // The counter holds a reference to a local of this pass, so it is disconnected
                // again before that variable goes out of scope.
                auto counter = QObject::connect(target, &QAction::triggered, [&triggered] { ++triggered; });
                // Sent to the grid, where the focus normally is, to show that the grid does not
                // swallow the key before the shortcut sees it.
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
    // The buttons show only a glyph, so a screen reader depends on this name.
    for (QToolButton* b : p.pnlToolbar->findChildren<QToolButton*>())
        EXPECT_FALSE(b->accessibleName().isEmpty()) << b->objectName().toStdString();
}

// The stored width of 150 and the leftover work file are there to be ignored: neither may be read
// or removed on this path.
TEST_F(TMainWindowTest, UnsupportedPlatformLeavesOnlyHelpAboutAndExit)
{
    // Has to come before the windows are made, since the platform is checked while they are being
    // created.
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
    EXPECT_EQ(Widths(f), (std::vector<int>{23, 89, 108, 64, 64, GroupColumnWidth(f.fontMetrics())}));
    EXPECT_TRUE(p.pnlSrch->text().isEmpty());
    EXPECT_TRUE(f.WorkBase().empty());
    EXPECT_EQ(f.HintRouter(), nullptr);
    delete w.MainForm;
    // The widths are saved at exit all the same, so the designed 89 replaces the stored 150.
    EXPECT_NE(IniText().find("1=89\r\n"), std::string::npos);
    // Without a work base the window has no work files of its own, and the file that was there
    // before must survive.
    EXPECT_EQ(ReadWholeFile(tree.Path("DUPE$$$$.000")), "x");
}

// The counterpart of the unsupported platform: with a work base set, leftovers carrying either of
// the two extensions are gone once the window is destroyed.
TEST_F(TMainWindowTest, ClosingRemovesTheWorkFiles)
{
    tree.File("DUPE$$$$.000", "x");
    tree.File("DUPE$$$$.$$$", "x");
    TProgramWindows w = CreateProgramWindows();
    delete w.MainForm;
    EXPECT_FALSE(QFile::exists(QString::fromStdString(tree.Path("DUPE$$$$.000"))));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(tree.Path("DUPE$$$$.$$$"))));
}

// Runs the same measurements at the desktop's font and at 20 points, since a layout with fixed
// sizes would pass at one and clip at the other.
TEST_F(TMainWindowTest, EveryTextFitsItsControlAtTheDesktopsFontAndALargeOne)
{
    QFont large = QApplication::font();
    large.setPointSize(20);
    for (const QFont& font : {QApplication::font(), large}) {
        // Must come before the windows are made, because default widths and heights are worked out
        // from the font at that time. It is declared first, so it also outlives the windows of
        // this round.
        TAppFont scoped(font);
        // No settings: the widths are the defaults for this font.
        QFile::remove(QString::fromStdString(IniPath()));
        const std::string at = "at " + std::to_string(font.pointSize()) + " pt:";
        TProgramWindows w = CreateProgramWindows();
        std::unique_ptr<TMainForm> owner(w.MainForm);
        TMainForm& f = *w.MainForm;
        TWindowParts p(f);
        f.show();
        const QFontMetrics fm = p.sgDupes->fontMetrics();
        // Every column at its default width shows its title and its widest
        // text whole, the cell's margins included: for the date a worst case
        // in the user's format and the widest the format can give.
        const uint32_t lastMinuteOf2099 = (119u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5);
        // Indexed by grid column. The check column has no text, so its list is empty and the loop
        // below starts at 1. The packed date stands for 31 December 2099, 23:59, its year field
        // being 119 after 1980.
        const QStringList widest[] = {
            {},
            {"Filename"},
            {"Pathname"},
            {"Size", LargeSizeText(), TDupesGridModel::FormatSize(999'999'999'999ULL)},
            {"Modified", TDupesGridModel::FormatDosDate(lastMinuteOf2099), WidestDateText(fm)},
        };
        // The six extra pixels stand for the margins of a cell, which the column needs on top of
        // the text.
        for (int c = 1; c < 5; ++c)
            for (const QString& text : widest[c])
                EXPECT_LE(fm.horizontalAdvance(text) + 6, p.sgDupes->columnWidth(c)) << at << text.toStdString();
        EXPECT_GE(p.sgDupes->verticalHeader()->defaultSectionSize(), fm.height());
        EXPECT_GE(p.sgDupes->horizontalHeader()->height(), fm.height());
        // The status panels at their widest.
        p.sbMain->SetText(0, "1234567 of 2345678");
        p.sbMain->SetText(1, "Comparing");
        ExpectNothingClippedOrCovered(&f, at + " main window");
        // A second long stage text, for which only the status bar has to be measured again.
        p.sbMain->SetText(1, "Sort #12 of 14");
        ExpectNothingClippedOrCovered(p.sbMain, at + " status bar");

        w.OptionForm->show();
        ExpectNothingClippedOrCovered(w.OptionForm, at + " options");
        w.OptionForm->hide();

        TAboutForm about(&f);
        about.show();
        ExpectNothingClippedOrCovered(&about, at + " about box");
        EXPECT_GE(about.Image1->width(), 32);
    }
}

TEST_F(TMainWindowTest, GlyphsArePaintedForTheScreensPixelRatioAndStatusPanelsFollowTheFont)
{
    // On a screen of two device pixels per pixel a glyph is painted at twice
    // the size, not enlarged: it has more detail than the enlarged small one.
    for (TGlyph glyph : {TGlyph::Exit, TGlyph::Scan, TGlyph::Help}) {
        const QIcon icon = GlyphIcon(glyph, 18);
        // A ratio of 2 turns the 18 by 18 glyph into 36 by 36 real pixels, which the next check
        // confirms.
        const QImage sharp = icon.pixmap(QSize(18, 18), 2.0).toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(sharp.size(), QSize(36, 36));
        // The fast transformation only repeats pixels, each becoming a block of two by two. A
        // sharp image equal to this one would have been enlarged and not painted.
        const QImage enlarged = icon.pixmap(QSize(18, 18), 1.0)
                                    .toImage()
                                    .scaled(36, 36, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                                    .convertToFormat(QImage::Format_ARGB32);
        EXPECT_NE(sharp, enlarged);
        EXPECT_NE(icon.pixmap(QSize(18, 18), 2.0, QIcon::Disabled).toImage(),
                  icon.pixmap(QSize(18, 18), 2.0).toImage());
    }
    // A status panel made for a text keeps fitting it when the font grows later.
    TStatusBar bar({{QStringLiteral("1234567 of 2345678")}});
    QFont font = bar.font();
    for (int points : {9, 24}) {
        font.setPointSize(points);
        bar.setFont(font);
        const QFontMetrics fm(font);
        // The lower bound: the panel's inner width must still hold its text after the font has
        // changed.
        EXPECT_LE(fm.horizontalAdvance("1234567 of 2345678"), bar.Panel(0)->contentsRect().width()) << points;
        // The upper bound: less than twice the text's width, so a panel that is simply very wide
        // does not pass.
        EXPECT_LT(bar.Panel(0)->width(), 2 * fm.horizontalAdvance("1234567 of 2345678")) << points;
    }
}

TEST_F(TMainWindowTest, AboutBoxShowsTheBuildsVersionAndClosesOnEscape)
{
    EXPECT_EQ(TAboutForm::VersionLine("1.0.0.0"), "Pairsift - version 1.0.0.0");
    EXPECT_EQ(TAboutForm::VersionLine(""), "Pairsift");
    // A notice with only a mark and a year, without a holder, is treated like no notice at all;
    // with a holder it is shown as given.
    EXPECT_EQ(TAboutForm::NoticeLine("(c) 1996"), TAboutForm::NoticeLine(""));
    EXPECT_EQ(TAboutForm::NoticeLine("(c) 1996 A"), "(c) 1996 A");
    TAboutForm about(nullptr);
    EXPECT_EQ(about.lblVersion->text(), "Pairsift - version 1.0.0");
    EXPECT_EQ(about.windowTitle(), "About Pairsift");
    // Each key closes the box, so it has to be shown again before the next one is tried.
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
        about.show();
        ASSERT_TRUE(about.isVisible());
        QTest::keyClick(&about, key);
        EXPECT_FALSE(about.isVisible());
    }
}

}  // namespace

namespace {

// The first block has no help file and ends with its window destroyed. The second starts afresh
// with the file in place, so the two cases share nothing but the recorded messages.
TEST_F(TMainWindowTest, HelpOpensItsTopicsOrNamesTheMissingFile)
{
    {
        TProgramWindows w = CreateProgramWindows();
        std::unique_ptr<TMainForm> owner(w.MainForm);
        w.MainForm->HelpTopics1Click();
        EXPECT_EQ(messages,
                  QStringList{
                      QString("Cannot open the help file %1").arg(QString::fromStdString(tree.Path("pairsift.HLP")))});
    }
    // The page carries one anchor for the contents and one for context 6, the topic of the
    // exclusions dialog.
    tree.File("pairsift.HLP",
              "<html><body><a name=\"contents\"></a>Contents<p>x</p>"
              "<a name=\"context-6\"></a>Exclusions topic</body></html>");
    TProgramWindows w = CreateProgramWindows();
    std::unique_ptr<TMainForm> owner(w.MainForm);
    w.ExcludeForm->btnHelp->click();
    ASSERT_NE(w.MainForm->HelpViewer(), nullptr);
    EXPECT_TRUE(w.MainForm->HelpViewer()->isVisible());
    EXPECT_TRUE(w.MainForm->HelpViewer()->Browser()->toPlainText().contains("Exclusions topic"));
    // Still the one message of the first block: opening an existing file adds none.
    EXPECT_EQ(messages.size(), 1);
}

TEST(HelpFile, ShippedHelpHasTheContentsAndBothContextTopics)
{
    // Reads the help text from the path given by the build, so the real page is checked and not a
    // sample.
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
    // A grid without results answers with row 0 for its empty row, and the pop-up commands must
    // stay off there.
    EXPECT_EQ(f.MouseRow(), 0);
    f.PopupMenu1Popup();
    EXPECT_FALSE(p.CountGroup1->isEnabled());
    // Makes four files in group 1, grid rows 1 to 4, and after them two files in group 2, grid
    // rows 5 and 6.
    for (int i = 0; i < 4; ++i)
        m.AddDuplicateRow(FoundRow("f" + std::to_string(i), "/d", 0x0000000000000001, 0x2A4320A3, 1));
    m.AddDuplicateRow(FoundRow("g", "/d", 0x0000000000000002, 0x2A4320A3, 2));
    m.AddDuplicateRow(FoundRow("g", "/e", 0x0000000000000002, 0x2A4320A3, 2));
    m.RemoveTrailingEmptyRow();

    // Model indexes count from 0 but grid rows from 1, the heading being row 0. Index row 1 is
    // therefore grid row 2, the one toggled below.
    p.sgDupes->setCurrentIndex(m.index(1, 2));  // grid row 2
    f.sgDupesDblClick();
    EXPECT_TRUE(m.IsChecked(2));
    QTest::keyClick(p.sgDupes, Qt::Key_Space);
    EXPECT_FALSE(m.IsChecked(2));
    QTest::keyClick(p.sgDupes, Qt::Key_A);  // other keys do nothing
    EXPECT_FALSE(m.IsChecked(2));

    f.sgDupesMouseMove(p.sgDupes->visualRect(m.index(2, 1)).center());  // grid row 3
    EXPECT_EQ(f.MouseRow(), 3);
    f.PopupMenu1Popup();
    EXPECT_TRUE(p.CheckGroup1->isEnabled());
    // Opening the pop-up also makes the row under the mouse the current one: index 2, which is
    // grid row 3.
    EXPECT_EQ(p.sgDupes->currentIndex().row(), 2);
    f.CheckGroup1Click();
    // The row clicked on is left unchecked as the one to keep, and rows 1, 2 and 4 of its group
    // are checked. Row 5 belongs to the next group and is not touched.
    EXPECT_EQ((std::vector<bool>{m.IsChecked(1), m.IsChecked(2), m.IsChecked(3), m.IsChecked(4), m.IsChecked(5)}),
              (std::vector<bool>{true, true, false, true, false}));
    f.CountGroup1Click();
    EXPECT_EQ(messages, QStringList{"This group contains 4 items"});
    f.UncheckGroup1Click();
    EXPECT_FALSE(m.IsChecked(1));
    // Below the last row the popup's items are disabled.
    f.sgDupesMouseMove(QPoint(5, p.sgDupes->viewport()->height() - 2));
    // Over the empty space below the rows there is no row, which is told apart from row 0 by -1.
    EXPECT_EQ(f.MouseRow(), -1);
    f.PopupMenu1Popup();
    EXPECT_FALSE(p.CheckOne1->isEnabled());
    EXPECT_EQ(HintOf(p.CheckGroup1), "1Un-check clicked-on file; check all of its dupes");
}

// Goes through a delete with nothing checked, one that is cancelled and one that is confirmed,
// then saves the list of what remains.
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
        // The size given is the length of "same", so the rows agree with the files in size as well
        // as in date.
        m.AddDuplicateRow(FoundRow("x.txt", tree.Path(std::string("data/") + folder), 4, 0x2A4320A3, 1));
    }
    m.RemoveTrailingEmptyRow();
    p.pnlSrch->setText("before");
    ChangeOptions(f, [&](TOptions& o) { o.DeleteMode = dmPermanent; });
    f.btnDelClick();  // nothing checked: nothing happens, nothing is asked
    EXPECT_EQ(p.pnlSrch->text(), "before");
    EXPECT_TRUE(questions.isEmpty());
    // Row 2 is the copy in folder b, the only file that may disappear from disk.
    m.SetChecked(2, true);
    // A permanent delete is asked about first; Cancel leaves everything as it was.
    confirmAnswer = false;
    f.btnDelClick();
    EXPECT_EQ(questions, QStringList{"Delete 1 checked file (4 bytes) permanently? They cannot be restored."});
    EXPECT_EQ(p.pnlSrch->text(), "before");
    // The file must still exist after Cancel, and its row must still be checked so the user can
    // try again.
    EXPECT_EQ(::access(tree.Path("data/b/x.txt").c_str(), F_OK), 0);
    EXPECT_TRUE(m.IsChecked(2));
    confirmAnswer = true;
    f.btnDelClick();
    EXPECT_EQ(questions.size(), 2);
    EXPECT_EQ(p.pnlSrch->text(), "1 of 1 deleted");
    EXPECT_EQ(::access(tree.Path("data/b/x.txt").c_str(), F_OK), -1);
    // The count includes the heading row, so three means the two files that are left.
    EXPECT_EQ(m.RowCount(), 3);

    f.SaveList1Click();
    EXPECT_EQ(messages, QStringList{"Duplicate list saved to " + QString::fromStdString(tree.Path("pairsift.RTF"))});
    std::string report = ReadWholeFile(tree.Path("pairsift.RTF"));
    // A reverse search from position 0 can only match at the very start, which makes this a test
    // for the beginning of the report.
    EXPECT_EQ(report.rfind("{\\rtf1\\ansi\\widowctrl\\fs32\r\n", 0), 0u);
    EXPECT_NE(report.find("\\plain x.txt\\cell "), std::string::npos);
}

// Undo is on only when the journal beside the settings file holds something
// and no scan runs; it survives a restart of the window.
TEST_F(TMainWindowTest, UndoPutsTheLastDeleteBackAcrossARestart)
{
    // All three lie on the same volume of the test tree. Copy a is never checked; b and c are the
    // ones moved and brought back.
    const std::string paths[] = {tree.File("vol/a/data/a/x.txt", "same"), tree.File("vol/a/data/b/x.txt", "same"),
                                 tree.File("vol/a/data/c/x.txt", "same")};
    // Clears the grid first, so the same helper serves the new window after the restart. The rows
    // are read from the real files, which must therefore exist when it is called.
    auto fill = [&](TDupesGridModel& m) {
        m.Clear();
        for (const std::string& path : paths)
            AddScannedRow(m, path, 1);
        m.RemoveTrailingEmptyRow();
        m.SetChecked(2, true);
        m.SetChecked(3, true);
    };
    {
        TProgramWindows w = CreateProgramWindows();
        std::unique_ptr<TMainForm> owner(w.MainForm);
        TMainForm& f = *w.MainForm;
        TWindowParts p(f);
        EXPECT_EQ(p.Undo1->text(), "&Undo last delete");
        EXPECT_EQ(p.Undo1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
        EXPECT_FALSE(p.Undo1->isEnabled());
        fill(*f.DupesModel());
        ChangeOptions(f, [&](TOptions& o) { o.DeleteMode = dmDupeFolder; });
        f.btnDelClick();
        EXPECT_EQ(p.pnlSrch->text(), "2 of 2 moved to /Dupe$$$$");
        EXPECT_TRUE(p.Undo1->isEnabled());
        // Something can be undone by now, yet the command goes off while a scan runs and comes
        // back with the finished state.
        f.SetCommandStates(TCommandStates::Scanning());
        EXPECT_FALSE(p.Undo1->isEnabled());
        f.SetCommandStates(TCommandStates::Finished());
        EXPECT_TRUE(p.Undo1->isEnabled());
        // c's path is taken meanwhile: b comes back, c waits and is listed.
        tree.File("vol/a/data/c/x.txt", "new");
        p.Undo1->trigger();
        WaitForUndo(f);
        // Of the two files moved, only b had its old path free. The new file at c's path is not
        // overwritten, as the next lines check.
        EXPECT_EQ(p.sbMain->Text(2), "1 of 2 restored");
        EXPECT_EQ(ReadWholeFile(paths[1]), "same");
        EXPECT_EQ(ReadWholeFile(paths[2]), "new");
        ASSERT_NE(f.NotRestoredForm(), nullptr);
        EXPECT_TRUE(f.NotRestoredForm()->isVisible());
        // One line for each file that stayed behind: the path, a tab and the reason.
        const QString list = f.NotRestoredForm()->findChild<QPlainTextEdit*>("memNotRestored")->toPlainText();
        EXPECT_TRUE(list.startsWith(QString::fromStdString(paths[2]) + "\tanother file has its name"))
            << list.toStdString();
        EXPECT_EQ(f.DupesModel()->RowCount(), 2);  // restored files do not come back into the grid
        // One file is still waiting in the journal, so the command has to stay on for another try.
        EXPECT_TRUE(p.Undo1->isEnabled());
    }
    // Removes the file that stood in the way, so the second window can restore c to its old path.
    ASSERT_EQ(::unlink(paths[2].c_str()), 0);
    TProgramWindows w = CreateProgramWindows();
    std::unique_ptr<TMainForm> owner(w.MainForm);
    TMainForm& f = *w.MainForm;
    TWindowParts p(f);
    EXPECT_TRUE(p.Undo1->isEnabled());
    f.Undo1Click();
    WaitForUndo(f);
    // The journal held only c after the restart; b was dropped from it when it came back.
    EXPECT_EQ(p.sbMain->Text(2), "1 of 1 restored");
    EXPECT_EQ(ReadWholeFile(paths[2]), "same");
    EXPECT_FALSE(p.Undo1->isEnabled());
    EXPECT_TRUE(messages.isEmpty());

    // After a permanent delete, Undo says once that nothing can come back.
    fill(*f.DupesModel());
    ChangeOptions(f, [&](TOptions& o) { o.DeleteMode = dmPermanent; });
    f.btnDelClick();
    EXPECT_FALSE(::access(paths[2].c_str(), F_OK) == 0);
    // The command is on even though nothing can be restored. Using it gives the explanation once
    // and then turns it off.
    EXPECT_TRUE(p.Undo1->isEnabled());
    f.Undo1Click();
    WaitForUndo(f);
    EXPECT_EQ(messages, QStringList{"Files deleted permanently cannot be restored."});
    EXPECT_FALSE(p.Undo1->isEnabled());
}

TEST_F(TMainWindowTest, SaveListAsWritesTheChosenFormatWhereTheUserSays)
{
    TProgramWindows w = CreateProgramWindows();
    std::unique_ptr<TMainForm> owner(w.MainForm);
    TMainForm& f = *w.MainForm;
    TDupesGridModel& m = *f.DupesModel();
    QAction* saveAs = f.findChild<QAction*>("SaveListAs1");
    ASSERT_NE(saveAs, nullptr);
    EXPECT_EQ(saveAs->text(), "Save &list as...");
    EXPECT_FALSE(saveAs->isEnabled());  // no results yet
    QList<QAction*> items = f.findChild<QMenu*>("Action1")->actions();
    // The new command must stand directly below Save list in the Action menu.
    EXPECT_EQ(items.indexOf(saveAs), items.indexOf(TWindowParts(f).SaveList1) + 1);
    for (const char* folder : {"/a", "/b"})
        m.AddDuplicateRow(FoundRow("x,y.txt", folder, 0x0000000000000004, 0x2A4320A3, 1));
    m.RemoveTrailingEmptyRow();
    // The chosen paths lie in this folder, which has to exist before a list can be created in it.
    tree.Folder("out");

    const QString start = QString::fromStdString(home + "/pairsift.RTF");
    f.SaveListAs1Click();  // cancelled: nothing written, nothing said
    // The dialog is offered the usual report name in the home folder, and asking is recorded even
    // when the user cancels.
    EXPECT_EQ(saveStarts, QStringList{start});
    EXPECT_TRUE(messages.isEmpty());

    // What the user typed, the filter picked, the file that results and how it must begin. In the
    // third case the extension overrules the RTF filter.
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
        // Forgets the message of the case before, so exactly one message is expected each time.
        messages.clear();
        savePath = QString::fromStdString(tree.Path(c.Chosen));
        saveFilter = ListFilters()[c.Filter];
        f.SaveListAs1Click();
        EXPECT_EQ(messages, QStringList{"Duplicate list saved to " + QString::fromStdString(tree.Path(c.Written))});
        EXPECT_EQ(ReadWholeFile(tree.Path(c.Written)).rfind(c.Begins, 0), 0u) << c.Written;
    }
    // The name as typed, without an extension, must not have been created beside the two completed
    // names.
    EXPECT_EQ(::access(tree.Path("out/list").c_str(), F_OK), -1);
    EXPECT_EQ(::access(tree.Path("pairsift.RTF").c_str(), F_OK), -1);  // Save list's own file is untouched
}

namespace {

// Stands in for the last stage of a scan that could not read some of what it met.
class TUnreadableStage : public TSharedThd {
public:
    // The counts are copied when the stage is made, so a test may change its own variables later
    // without touching a running worker.
    TUnreadableStage(const std::string& workBase, TProgressEvent progress, int folders, int files)
        : TSharedThd(workBase, std::move(progress), nullptr), folders_(folders), files_(files)
    {
    }

protected:
    // Reports the folders before the files, an order the list shown to the user is expected to
    // keep. The last argument tells a folder from a file.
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

// Runs a whole scan and returns only when it is over. The event loop has to be served meanwhile,
// because the stages report back to the window through it.
void RunScan(TMainForm& f)
{
    f.btnScanClick();
    while (f.ScanController()->Running())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The controller can be done before its last thread has gone, so the threads are waited for as
    // well before the test goes on.
    TThread::WaitForNoLiveThreads();
}

}  // namespace

// The texts a scan leaves behind stay until a hint is shown. When that hint ends, the default text
// for the new state takes their place.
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
        {data, ""},                              // comparing empties it
        {empty, QString::fromStdString(empty)},  // no file: the folder entered stays
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.folder);
        // Makes the case's folder the only volume, used both as its root and as its start folder.
        ChangeOptions(f, [&](TOptions& o) { o.Volumes = {{c.folder, c.folder, true}}; });
        RunScan(f);
        EXPECT_EQ(p.sbMain->Text(1), "Done");
        EXPECT_EQ(p.sbMain->Text(2), c.panel2);
        EXPECT_EQ(f.DefaultStatus(), "Check unwanted duplicates, then delete them");
        f.DisplayHint("1Exit the program");
        f.DisplayHint("");
        EXPECT_EQ(p.sbMain->Text(2), "Check unwanted duplicates, then delete them");
    }
    // After an abort the Setup commands are back, and so is the start-up text.
    f.btnScanClick();
    // Called right after the start, before any event is served, so the abort meets a scan that has
    // only just begun.
    f.btnAbortClick();
    while (f.ScanController()->Running())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    TThread::WaitForNoLiveThreads();
    EXPECT_EQ(p.sbMain->Text(1), "Aborted");
    EXPECT_EQ(p.sbMain->Text(2), "");
    EXPECT_EQ(f.DefaultStatus(), "Set options, then start scan");
}

// Covers the singular and plural of each kind and the joining of both; a kind with a count of zero
// is not mentioned.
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
        EXPECT_EQ(UnreadableText(c.folders, c.files), c.text) << c.folders << " " << c.files;
}

// Runs three scans in one window: a few unreadable entries, more than the list keeps, and none.
// Note, command and list window have to follow each of them.
TEST_F(TMainWindowTest, ScanThatCouldNotReadSomeShowsTheCountAndTheList)
{
    TProgramWindows w = CreateProgramWindows();
    std::unique_ptr<TMainForm> owner(w.MainForm);
    TMainForm& f = *w.MainForm;
    TWindowParts p(f);
    tree.File("data/a/x.txt", "same");
    tree.File("data/b/x.txt", "same");
    ChangeOptions(f, [&](TOptions& o) { o.Volumes = {{tree.Path("data"), tree.Path("data"), true}}; });
    // The worker factory below captures both by reference, so each scan gets the counts set just
    // before it.
    int folders = 0, files = 0;
    f.ScanController()->MakeVersionWorker = [&](const std::string& workBase, TProgressEvent progress) -> TSharedThd* {
        return new TUnreadableStage(workBase, std::move(progress), folders, files);
    };
    EXPECT_TRUE(p.sbMain->Note()->isHidden());
    EXPECT_FALSE(p.ShowUnreadable1->isEnabled());

    // Turns the version stage on, the one the factory above replaces. The last scan of the test
    // turns it off again and so reports nothing unreadable.
    ChangeOptions(f, [&](TOptions& o) { o.Criteria.ShowVersion = true; });
    folders = 1;
    files = 2;
    RunScan(f);
    EXPECT_EQ(p.sbMain->NoteText(), "1 folder and 2 files could not be read");
    EXPECT_FALSE(p.sbMain->Note()->isHidden());
    EXPECT_TRUE(p.ShowUnreadable1->isEnabled());
    EXPECT_EQ(p.sbMain->Text(1), "Done");
    emit p.sbMain->Note()->linkActivated("note");  // a click on the note
    QDialog* form = f.UnreadableForm();
    // The pointer is used again after the later scans, which works because the same window is
    // filled anew and not replaced.
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->findChild<QLabel*>("lblUnreadable")->text(), "1 folder and 2 files could not be read.");
    auto* list = form->findChild<QPlainTextEdit*>("memUnreadable");
    EXPECT_TRUE(list->isReadOnly());
    // Folders carry a trailing slash, which tells them apart from files, and the entries stand in
    // the order in which the stage added them.
    const QString expected =
        "/data/locked0/\tPermission denied\n/data/f0.bin\tInput/output error\n"
        "/data/f1.bin\tInput/output error\n";
    EXPECT_EQ(list->toPlainText(), expected);
    form->findChild<QPushButton*>("btnCopy")->click();
    EXPECT_EQ(QApplication::clipboard()->text(), expected);
    form->hide();

    // More than are kept: the count is whole, the list says it is not.
    folders = 0;
    // One more than the thousand entries the list keeps, the smallest number that shows the limit.
    files = 1001;
    RunScan(f);
    EXPECT_EQ(p.sbMain->NoteText(), "1001 files could not be read");
    p.ShowUnreadable1->trigger();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->findChild<QLabel*>("lblUnreadable")->text(),
              "1001 files could not be read. The first 1000 are listed.");
    // Each listed entry ends with a line feed, so counting these counts the entries.
    EXPECT_EQ(list->toPlainText().count('\n'), 1000);

    // Everything read: no note, no command, and the old list goes away.
    ChangeOptions(f, [&](TOptions& o) { o.Criteria.ShowVersion = false; });
    // A scan without unreadable entries has to take back everything the earlier ones showed,
    // including the list window left open.
    RunScan(f);
    EXPECT_EQ(p.sbMain->Text(1), "Done");
    EXPECT_TRUE(p.sbMain->Note()->isHidden());
    EXPECT_EQ(p.sbMain->NoteText(), "");
    EXPECT_FALSE(p.ShowUnreadable1->isEnabled());
    EXPECT_FALSE(form->isVisible());
}

namespace {

// A grid as a finished scan leaves it: groups of name/folder/date rows.
struct TGridFile {
    // Only the pointer is kept, so a name taken from a std::string needs that string to stay alive
    // until the grid is filled.
    const char* name;
    std::string folder;
    const char* date;
    int group;
    // Hexadecimal like the date. Rows that do not give a size have 0x400, which is 1024 bytes.
    const char* size = "0000000000000400";
};

// Empties the grid and then adds the rows in the given order, the first becoming grid row 1. Size
// and date are parsed from their hexadecimal text.
void FillGrid(TDupesGridModel& m, const std::vector<TGridFile>& files)
{
    m.Clear();
    for (const TGridFile& g : files)
        m.AddDuplicateRow(FoundRow(g.name, g.folder, std::stoull(g.size, nullptr, 16),
                                   uint32_t(std::stoul(g.date, nullptr, 16)), g.group));
    m.RemoveTrailingEmptyRow();
}

// One character for each file row, starting at 1 to leave out the heading: five rows with the
// first and third checked give "X_X__".
std::string GridMarks(const TDupesGridModel& m)
{
    std::string s;
    for (int r = 1; r < m.RowCount(); ++r)
        s += m.IsChecked(r) ? 'X' : '_';
    return s;
}

}  // namespace

TEST_F(TMainWindowTest, MarkMenuStandsBeforeHelpAndOnlyServesFinishedResults)
{
    TProgramWindows w = CreateProgramWindows();
    std::unique_ptr<TMainForm> owner(w.MainForm);
    TMainForm& f = *w.MainForm;
    auto* mark = TWindowParts(f).Find<QMenu>("Mark1");
    ASSERT_NE(mark, nullptr);
    QStringList titles;
    for (QAction* a : f.menuBar()->actions())
        titles << a->text();
    // The order matters as well: Mark has to stand before Help, which comes last.
    EXPECT_EQ(titles, (QStringList{"&File", "&Action", "&Mark", "&Help"}));
    QStringList items;
    for (QAction* a : mark->actions())
        items << a->text();
    // A separator is an action without text, so it appears in this list as an empty entry.
    EXPECT_EQ(items, (QStringList{"All but &newest", "All but &oldest", "All but &shortest path", "All in &folder...",
                                  "", "&Clear all marks", "", "Sort &groups by"}));
    QStringList sorts;
    // The star stands for the tick, so one comparison checks both the titles and which order is
    // chosen at the start.
    for (QAction* a : TWindowParts(f).Find<QMenu>("SortGroups1")->actions())
        sorts << a->text() + (a->isChecked() ? "*" : "");
    EXPECT_EQ(sorts, (QStringList{"&Found order*", "&Wasted space", "&Size", "&Name", "F&older", "&Modified"}));

    // The states are applied to one window in turn, so each must override the one before: the menu
    // goes on when a scan finishes and off again when the next one starts or fails.
    struct Case {
        const char* state;
        TCommandStates states;
        bool enabled;
    } cases[] = {
        {"start", TCommandStates::Idle(), false},        {"finished", TCommandStates::Finished(), true},
        {"scanning", TCommandStates::Scanning(), false}, {"finished again", TCommandStates::Finished(), true},
        {"failed", TCommandStates::Idle(), false},       {"unsupported", TCommandStates::None(), false},
    };
    for (const Case& c : cases) {
        f.SetCommandStates(c.states);
        EXPECT_EQ(mark->menuAction()->isEnabled(), c.enabled) << c.state;
    }
    // A window just made has no results to mark.
    TProgramWindows fresh = CreateProgramWindows();
    std::unique_ptr<TMainForm> freshOwner(fresh.MainForm);
    EXPECT_FALSE(TWindowParts(*fresh.MainForm).Find<QMenu>("Mark1")->menuAction()->isEnabled());
}

// Row 2 lies in the protected folder. It takes part in choosing which file to keep, but no rule,
// pop-up command or key may check it.
TEST_F(TMainWindowTest, MarkCommandsReportCountsAndTiesAndProtectedFoldersLockRows)
{
    TProgramWindows w = CreateProgramWindows();
    std::unique_ptr<TMainForm> owner(w.MainForm);
    TMainForm& f = *w.MainForm;
    TWindowParts p(f);
    TDupesGridModel& m = *f.DupesModel();
    // Protected folders come from the exclusions dialog, whatever its switch says.
    TExclusions e;
    // The exclusions are switched off here, yet the protected folder has to stay in force.
    e.Enabled = false;
    e.Protected = {"/orig"};
    w.ExcludeForm->SetExclusions(e);
    f.TakeExclusions(*w.ExcludeForm);
    FillGrid(m, {{"a", "/x", "2A4320A3", 1},
                 {"a", "/orig", "2A43813C", 1},
                 {"a", "/y", "2A43813C", 1},
                 {"b", "/x", "2A43813C", 2},
                 {"b", "/y", "2A43813C", 2}});
    EXPECT_TRUE(m.IsProtected(2));

    // In group 1 rows 2 and 3 share the newest time, so row 2 is kept as the first and rows 1 and
    // 3 are checked. In group 2 both times are equal, so row 4 is kept. That makes two ties.
    f.MarkNewest1Click();
    EXPECT_EQ(GridMarks(m),
              "X_X"
              "_X");
    EXPECT_EQ(p.pnlSrch->text(), "3 files checked in 2 groups");
    EXPECT_EQ(p.sbMain->Text(2), "2 groups had a tie; the first file in the grid was kept");
    f.DisplayHint("1Exit the program");
    f.DisplayHint("");
    // After a hint ends the tie message returns, so it has become the default text and was not
    // shown only once.
    EXPECT_EQ(p.sbMain->Text(2), "2 groups had a tie; the first file in the grid was kept");
    // Row 1 alone is the oldest in group 1, so there is no tie. Row 3 is checked, and row 2 stays
    // unchecked only because it is protected. Group 2 ties as before.
    f.MarkOldest1Click();
    EXPECT_EQ(GridMarks(m),
              "__X"
              "_X");
    EXPECT_EQ(p.sbMain->Text(2), "1 group had a tie; the first file in the grid was kept");

    // The folder rule asks for its folder; Cancel changes nothing.
    pickedFolder.clear();
    f.MarkFolder1Click();
    EXPECT_EQ(GridMarks(m),
              "__X"
              "_X");
    // Only rows 1 and 4 lie in this folder, one in each group, and they replace the earlier marks.
    pickedFolder = "/x";
    f.MarkFolder1Click();
    EXPECT_EQ(GridMarks(m),
              "X__"
              "X_");
    EXPECT_EQ(p.pnlSrch->text(), "2 files checked in 2 groups");
    EXPECT_EQ(p.sbMain->Text(2), "Check unwanted duplicates, then delete them");
    f.ClearMarks1Click();
    EXPECT_EQ(GridMarks(m), "_____");
    EXPECT_EQ(p.pnlSrch->text(), "0 files checked in 0 groups");

    // Over a protected row the pop-up cannot check it, and neither can the keyboard.
    f.sgDupesMouseMove(p.sgDupes->visualRect(m.index(1, 1)).center());
    f.PopupMenu1Popup();
    // Checking the row itself is refused, while unchecking it and checking the rest of its group
    // remain possible.
    EXPECT_FALSE(p.CheckOne1->isEnabled());
    EXPECT_TRUE(p.UncheckOne1->isEnabled() && p.CheckGroup1->isEnabled());
    // Row 2 is the one to keep here, so rows 1 and 3 are checked and group 2 is left alone.
    f.CheckGroup1Click();
    EXPECT_EQ(GridMarks(m),
              "X_X"
              "__");
    f.sgDupesKeyPress(QLatin1Char(' '));
    EXPECT_FALSE(m.IsChecked(2));
    // The check cell of the protected row shows a picture, so the user can see why it refuses a
    // mark.
    EXPECT_FALSE(m.data(m.index(1, 0), Qt::DecorationRole).value<QPixmap>().isNull());
}

TEST_F(TMainWindowTest, StatusBarShowsTheBytesCheckedAndWasted)
{
    TProgramWindows w = CreateProgramWindows();
    std::unique_ptr<TMainForm> owner(w.MainForm);
    TMainForm& f = *w.MainForm;
    TWindowParts p(f);
    TDupesGridModel& m = *f.DupesModel();
    QLabel* figure = p.sbMain->Figure();
    f.show();
    EXPECT_TRUE(figure->isHidden());
    // Taken while the figure is hidden, to show later that its appearance takes no room from these
    // two panels.
    const int countWidth = p.sbMain->Panel(0)->width(), stageWidth = p.sbMain->Panel(1)->width();
    FillGrid(m, {{"a", "/x", "2A4320A3", 1, "0000000000100000"},
                 {"a", "/y", "2A4320A3", 1, "0000000000100000"},
                 {"a", "/z", "2A4320A3", 1, "0000000000100000"},
                 {"b", "/x", "2A4320A3", 2},
                 {"b", "/y", "2A4320A3", 2}});
    EXPECT_FALSE(figure->isHidden());
    // Each set wastes all its copies but one: twice 1 MiB in group 1 and 1024 bytes in group 2.
    // The short text rounds this to 2.00 MiB.
    EXPECT_EQ(figure->text(), "0 bytes checked, 2.00 MiB wasted");
    m.SetChecked(1, true);
    m.SetChecked(4, true);
    EXPECT_EQ(figure->text(), "1.00 MiB checked, 2.00 MiB wasted");
    // The tip gives exact bytes: 1,048,576 + 1,024 checked, and 2 x 1,048,576 + 1,024 wasted.
    EXPECT_EQ(figure->toolTip(), "Checked files: 1,049,600 bytes. All sets waste 2,098,176 bytes.");
    f.ClearMarks1Click();
    EXPECT_EQ(figure->text(), "0 bytes checked, 2.00 MiB wasted");
    // The fixed panels keep their widths beside it.
    EXPECT_EQ(p.sbMain->Panel(0)->width(), countWidth);
    EXPECT_EQ(p.sbMain->Panel(1)->width(), stageWidth);
    m.Clear();
    // Without rows there is nothing to add up, so the figure goes away again.
    EXPECT_TRUE(figure->isHidden());
}

TEST_F(TMainWindowTest, SortingFromTheMenuReordersTheGridAndTheReport)
{
    TProgramWindows w = CreateProgramWindows();
    std::unique_ptr<TMainForm> owner(w.MainForm);
    TMainForm& f = *w.MainForm;
    TDupesGridModel& m = *f.DupesModel();
    FillGrid(m, {{"small", "/x", "2A4320A3", 1, "0000000000000001"},
                 {"small", "/y", "2A4320A3", 1, "0000000000000001"},
                 {"large", "/x", "2A4320A3", 2, "0000000000009000"},
                 {"large", "/y", "2A4320A3", 2, "0000000000009000"}});
    // Marks the second small file, to see whether the mark travels with its file when the groups
    // change places.
    m.SetChecked(2, true);
    // The small group wastes 1 byte and the large one 0x9000, which is 36864, so the large group
    // moves to the top.
    TWindowParts(f).Find<QAction>("SortWasted1")->trigger();
    EXPECT_EQ(m.RowName(1), "large");
    // The numbers follow the new order: the group found second is now number 1, and the small one
    // starts at row 3 as number 2.
    EXPECT_EQ(m.GroupOf(1), 1);
    EXPECT_EQ(m.GroupOf(3), 2);
    // The marked file has moved from row 2 to row 4 and kept its mark.
    EXPECT_TRUE(m.IsChecked(4));
    f.SaveList1Click();
    const std::string report = ReadWholeFile(tree.Path("pairsift.RTF"));
    // A checked file is struck through in the report, so the marked small file is found by that
    // prefix. Its position after the large one shows that the report follows the sorted grid.
    const size_t large = report.find("large\\cell"), small = report.find("\\strike small\\cell");
    ASSERT_NE(large, std::string::npos);
    ASSERT_NE(small, std::string::npos);
    EXPECT_LT(large, small);
    // The menu shows the grid's order, also after a new scan put it back.
    auto* mark = TWindowParts(f).Find<QMenu>("Mark1");
    // The ticks are brought up to date when the menu is about to open, so the signal is sent by
    // hand before they are read.
    emit mark->aboutToShow();
    EXPECT_TRUE(TWindowParts(f).Find<QAction>("SortWasted1")->isChecked());
    m.Clear();
    emit mark->aboutToShow();
    // Clearing the grid resets the order to the one found, and the tick has to follow.
    EXPECT_TRUE(TWindowParts(f).Find<QAction>("SortFound1")->isChecked());
}

TEST_F(TMainWindowTest, OpenCommandsActOnTheRowUnderTheMouseOrTheCurrentRowFromTheKeyboard)
{
    TProgramWindows w = CreateProgramWindows();
    std::unique_ptr<TMainForm> owner(w.MainForm);
    TMainForm& f = *w.MainForm;
    TWindowParts p(f);
    TDupesGridModel& m = *f.DupesModel();
    // Records each request, so no real program is started. The value of answer plays the part of
    // the desktop accepting or refusing.
    QStringList opened;
    bool answer = true;
    // Both locals are captured by reference, so the opener has to be removed again before the test
    // ends.
    SetOpenerForTesting([&](TOpenKind kind, const QString& path) {
        opened << (kind == TOpenKind::File ? "open " : "show ") + path;
        return answer;
    });
    FillGrid(m, {{"a b,c", "/x", "2A4320A3", 1},
                 {"a b,c", "/y", "2A4320A3", 1},
                 {"d", "/z", "2A4320A3", 2},
                 {"d", "/w", "2A4320A3", 2}});
    f.show();
    f.activateWindow();
    // The keyboard part below needs the window to be active, as it goes by the focus of the grid.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    auto* open = TWindowParts(f).Find<QAction>("Open1");
    auto* show = TWindowParts(f).Find<QAction>("OpenFolder1");
    // Index row 1 is the second file, the one in /y; comma and space in its name have to reach the
    // opener unchanged.
    f.sgDupesMouseMove(p.sgDupes->visualRect(m.index(1, 1)).center());
    f.PopupMenu1Popup();
    EXPECT_TRUE(open->isEnabled() && show->isEnabled());
    open->trigger();
    show->trigger();
    EXPECT_EQ(opened, (QStringList{"open /y/a b,c", "show /y/a b,c"}));

    // From the keyboard the menu opens at the current row, whatever the mouse is over.
    p.sgDupes->setFocus();
    // Shift+F10 and the menu key are the two usual ways to open a context menu without the mouse.
    for (QKeyCombination key : {QKeyCombination(Qt::ShiftModifier, Qt::Key_F10), QKeyCombination(Qt::Key_Menu)}) {
        opened.clear();
        p.sgDupes->setCurrentIndex(m.index(2, 1));
        // The mouse is put over another row on purpose, so a command that followed it would open
        // /x and not /z.
        f.sgDupesMouseMove(p.sgDupes->visualRect(m.index(0, 1)).center());
        QMenu* shown = nullptr;
        // The key click below returns only after the menu has closed, so the work is queued
        // beforehand and runs while the menu is open. It must close the menu itself, or the click
        // would not return.
        QTimer::singleShot(0, &f, [&] {
            shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            show->trigger();
            if (shown)
                shown->close();
        });
        QTest::keyClick(p.sgDupes, key.key(), key.keyboardModifiers());
        // Proves that the queued step really met the grid's pop-up menu and that its command used
        // the current row.
        EXPECT_EQ(shown, p.form.findChild<QMenu*>("PopupMenu1"));
        EXPECT_EQ(opened, QStringList{"show /z/d"});
    }
    // A desktop that refuses is told about.
    answer = false;
    // The row chosen by the last keyboard menu still holds, so the refusal names the file in /z.
    open->trigger();
    EXPECT_EQ(messages, QStringList{"Cannot open /z/d"});
    // Puts the usual opener back, since the one set here refers to locals of this test.
    SetOpenerForTesting(nullptr);
    f.hide();
}

// A tip is given only when the column cuts the text off, so the same cell has one at a width of 60
// and none at 600.
TEST_F(TMainWindowTest, CellsTooNarrowForTheirTextShowItAsATip)
{
    TProgramWindows w = CreateProgramWindows();
    std::unique_ptr<TMainForm> owner(w.MainForm);
    TMainForm& f = *w.MainForm;
    TWindowParts p(f);
    TDupesGridModel& m = *f.DupesModel();
    // Kept in a variable of its own because the grid record below stores only a pointer to its
    // characters.
    const std::string longName = "a-name-far-too-long-for-its-column.txt";
    FillGrid(m, {{longName.c_str(), "/x", "2A4320A3", 1}, {"s", "/y", "2A4320A3", 1}});
    f.show();
    p.sgDupes->setColumnWidth(1, 60);
    // Asks for the tip at the centre of a cell, with both row and column counted from 0 as in the
    // model.
    auto tipAt = [&](int row, int col) { return f.CellTip(p.sgDupes->visualRect(m.index(row, col)).center()); };
    EXPECT_EQ(tipAt(0, 1), QString::fromStdString(longName));
    EXPECT_EQ(tipAt(1, 1), "");  // "s" fits
    EXPECT_EQ(tipAt(0, 0), "");
    // The grid shows it when asked.
    const QPoint at = p.sgDupes->visualRect(m.index(0, 1)).center();
    // Sends the event Qt uses for a resting pointer straight to the viewport, so the test does not
    // have to wait for the delay before a tip.
    QHelpEvent event(QEvent::ToolTip, at, p.sgDupes->viewport()->mapToGlobal(at));
    QApplication::sendEvent(p.sgDupes->viewport(), &event);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), QString::fromStdString(longName));
    p.sgDupes->setColumnWidth(1, 600);
    EXPECT_EQ(tipAt(0, 1), "");
    m.SetProtectedFolders({"/y"});
    // Over the check column the tip explains the protection, however wide the column is.
    EXPECT_EQ(tipAt(1, 0), "In a protected folder: never checked, never removed");
    QToolTip::hideText();
    f.hide();
}

// Alt and a letter reach one item only: two items of one menu with the same
// underlined letter leave the letter to neither.
TEST_F(TMainWindowTest, EveryMenuGivesEachItemALetterOfItsOwn)
{
    TProgramWindows w = CreateProgramWindows();
    std::unique_ptr<TMainForm> owner(w.MainForm);
    std::vector<QMenu*> menus;
    // The dialogs are searched as well, since the options dialog and others may bring pop-up menus
    // of their own.
    for (QWidget* window : std::initializer_list<QWidget*>{w.MainForm, w.OptionForm, w.ExcludeForm})
        for (QMenu* menu : window->findChildren<QMenu*>())
            menus.push_back(menu);
    // The menu bar's titles share one bar.
    QMenu bar;
    // Copies only the titles into a scratch menu, so the loop below can treat the menu bar like
    // any other menu.
    for (QAction* a : w.MainForm->menuBar()->actions())
        bar.addAction(a->text());
    menus.push_back(&bar);
    // Guards against checking too little: if menus were no longer found, the loop would pass
    // without having looked at them.
    ASSERT_GE(menus.size(), 7u);  // File, Action, Mark, Sort, Help, the two pop-ups
    bool popupSeen = false;
    for (QMenu* menu : menus) {
        const std::string name = menu->objectName().isEmpty() ? "menu bar" : menu->objectName().toStdString();
        popupSeen |= menu->objectName() == "PopupMenu1";
        // Starts empty for each menu, because the same letter may be used again in another one.
        std::map<QChar, QString> taken;
        for (QAction* a : menu->actions()) {
            if (a->isSeparator())
                continue;
            const QString text = a->text();
            const int amp = text.indexOf(QLatin1Char('&'));
            // An item without an ampersand cannot be reached by a letter at all. It is asserted
            // because the following lines use the position.
            ASSERT_GE(amp, 0) << name << ": \"" << text.toStdString() << "\" has no letter";
            ASSERT_LT(amp + 1, text.size()) << name;
            // Letters are compared in lower case, since Alt with a letter makes no difference
            // between "S" and "s".
            const QChar letter = text.at(amp + 1).toLower();
            EXPECT_FALSE(taken.count(letter)) << name << ": \"" << text.toStdString() << "\" and \""
                                              << taken[letter].toStdString() << "\" share " << letter.toLatin1();
            taken[letter] = text;
        }
    }
    // The grid's pop-up is easy to miss as it hangs on no menu bar, so it is checked by name that
    // it was among the menus.
    EXPECT_TRUE(popupSeen);
}

TEST_F(TMainWindowTest, EscapeClosesHelpAndItFitsTheScreen)
{
    tree.File("pairsift.HLP", "<html><body><a name=\"contents\"></a>Contents</body></html>");
    TProgramWindows w = CreateProgramWindows();
    std::unique_ptr<TMainForm> owner(w.MainForm);
    w.MainForm->HelpTopics1Click();
    THelpViewer* help = w.MainForm->HelpViewer();
    ASSERT_NE(help, nullptr);
    ASSERT_TRUE(help->isVisible());
    // From the page itself, where the reader's focus is.
    help->activateWindow();
    help->Browser()->setFocus();
    // The key goes to the text browser, which has the focus, and must still close the window
    // around it.
    QTest::keyClick(help->Browser(), Qt::Key_Escape);
    EXPECT_FALSE(help->isVisible());
    // Shown again from the menu, it opens again.
    w.MainForm->HelpTopics1Click();
    // The pointer from before is still used: closing only hides the viewer, and the menu command
    // shows the same one again.
    EXPECT_TRUE(help->isVisible());
    help->close();
}

// A delete that moved files leaves a bar saying what went where, with an
// Undo button that stays until the next scan or delete and, once used, says
// what came back; a permanent delete leaves none.
TEST_F(TMainWindowTest, UndoBarFollowsTheLastDeleteUntilTheNextScan)
{
    // Each file holds 1536 bytes, so the two that get moved make 3072, the amount the bar has to
    // name.
    const std::string paths[] = {tree.File("vol/a/data/a/x.txt", std::string(1536, 'x')),
                                 tree.File("vol/a/data/b/x.txt", std::string(1536, 'x')),
                                 tree.File("vol/a/data/c/x.txt", std::string(1536, 'x'))};
    TProgramWindows w = CreateProgramWindows();
    std::unique_ptr<TMainForm> owner(w.MainForm);
    TMainForm& f = *w.MainForm;
    TWindowParts p(f);
    TDupesGridModel& m = *f.DupesModel();
    // Writes the files again before listing them, because the delete before has taken them away,
    // and then checks the copies in b and c.
    auto fill = [&] {
        m.Clear();
        for (const std::string& path : paths) {
            // tree.File wants a path relative to the tree. The length of the root with its slash
            // is that of Path("x") less one character, and cutting that much leaves
            // "vol/a/data/a/x.txt".
            tree.File(path.substr(tree.Path("x").size() - 1), std::string(1536, 'x'));
            AddScannedRow(m, path, 1);
        }
        m.RemoveTrailingEmptyRow();
        m.SetChecked(2, true);
        m.SetChecked(3, true);
    };
    f.show();
    TUndoBar* bar = f.UndoBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->isVisible());
    fill();
    ChangeOptions(f, [&](TOptions& o) { o.DeleteMode = dmDupeFolder; });
    f.btnDelClick();
    ASSERT_TRUE(bar->isVisible());
    // The size is formatted with the user's locale here too, so the test does not depend on the
    // decimal sign or unit names of the machine.
    EXPECT_EQ(bar->Text(), "2 files (" + QLocale().formattedDataSize(3072) + ") moved to the Dupe$$$$ folder");
    EXPECT_TRUE(bar->UndoButton()->isVisible() && bar->UndoButton()->isEnabled());
    // It stays through other commands, and its button is off while a scan could run.
    f.ClearMarks1Click();
    EXPECT_TRUE(bar->isVisible());
    bar->UndoButton()->click();
    EXPECT_EQ(ReadWholeFile(paths[1]), std::string(1536, 'x'));
    EXPECT_EQ(ReadWholeFile(paths[2]), std::string(1536, 'x'));
    // The line under the toolbar no longer says the files are gone.
    EXPECT_EQ(p.pnlSrch->text(), "2 of 2 restored");
    EXPECT_EQ(bar->Text(), "2 of 2 restored");
    // The undo has been used, so the bar keeps its text but offers no button any more.
    EXPECT_FALSE(bar->UndoButton()->isVisible());

    // The permanent delete comes first, so the bar left from the undo has to disappear; the move
    // after it brings the bar back with a new text.
    struct Case {
        const char* what;
        TDeleteMode mode;
        bool shown;
        const char* text;
    } cases[] = {
        {"permanent", dmPermanent, false, ""},
        {"Dupe$$$$ again", dmDupeFolder, true, "moved to the Dupe$$$$ folder"},
    };
    for (const Case& c : cases) {
        // Puts files, rows and marks back, so each case deletes the same two files.
        fill();
        ChangeOptions(f, [&](TOptions& o) { o.DeleteMode = c.mode; });
        f.btnDelClick();
        EXPECT_EQ(bar->isVisible(), c.shown) << c.what;
        EXPECT_TRUE(bar->Text().endsWith(QString::fromLatin1(c.text))) << c.what;
    }
    // A new scan starts from a clean slate.
    f.btnScanClick();
    EXPECT_FALSE(bar->isVisible());
    f.btnAbortClick();
    // The scan was started only to hide the bar. It has to be over before the window and the test
    // tree go away.
    f.ScanController()->StopAndWait();
}

TEST(UndoBarText, NamesTheCountTheBytesAndTheirPlace)
{
    // 367001600 bytes are exactly 350 MiB, so rounding does not matter; the expected text is
    // formatted the same way as the bar's.
    const QString mib = QLocale().formattedDataSize(367001600);
    EXPECT_EQ(TUndoBar::MovedText(457, 367001600, dmTrash), "457 files (" + mib + ") moved to the Trash");
    // One file takes the singular, and a size of zero is still written out.
    EXPECT_EQ(TUndoBar::MovedText(1, 0, dmDupeFolder),
              "1 file (" + QLocale().formattedDataSize(0) + ") moved to the Dupe$$$$ folder");
}

// Each group's number, count and waste stand on its first row; a click on a
// heading sorts the groups as the Sort menu does and marks the heading.
TEST_F(TMainWindowTest, GroupColumnAndHeadingClicksSortTheGroups)
{
    TProgramWindows w = CreateProgramWindows();
    std::unique_ptr<TMainForm> owner(w.MainForm);
    TMainForm& f = *w.MainForm;
    TWindowParts p(f);
    TDupesGridModel& m = *f.DupesModel();
    // Two groups that differ in every sort key: b has two files of 1024 bytes, a has three files
    // of 1 byte with a later date.
    FillGrid(m, {{"b", "/y", "2A4320A3", 1, "0000000000000400"},
                 {"b", "/z", "2A4320A3", 1, "0000000000000400"},
                 {"a", "/z", "2C4320A3", 2, "0000000000000001"},
                 {"a", "/x", "2C4320A3", 2, "0000000000000001"},
                 {"a", "/w", "2C4320A3", 2, "0000000000000001"}});
    f.SetCommandStates(TCommandStates::Finished());
    const int g = TDupesGridModel::colGroup;
    EXPECT_EQ(m.headerData(g, Qt::Horizontal, Qt::DisplayRole).toString(), "Group");
    // Waste is the size times the copies beyond the first: 1 x 1024 for b and 2 x 1 for a.
    EXPECT_EQ(m.Cell(g, 1), "1: 2 files, " + QLocale().formattedDataSize(1024) + " wasted");
    EXPECT_EQ(m.Cell(g, 2), "");
    // Row 3 is the first row of the second group, the next place where a summary stands.
    EXPECT_EQ(m.Cell(g, 3), "2: 3 files, " + QLocale().formattedDataSize(2) + " wasted");
    QHeaderView* header = p.sgDupes->horizontalHeader();
    // Each case gives the heading clicked and the first row expected. Within a group the files
    // keep their order, so a always begins with /z. By folder b comes first, as its first row is
    // in /y, although a also holds /x and /w.
    struct Case {
        int column;
        const char* firstName;
        const char* firstFolder;
        int arrow;  // the heading marked, -1 for none
    } cases[] = {
        {TDupesGridModel::colName, "a", "/z", TDupesGridModel::colName},
        {TDupesGridModel::colSize, "b", "/y", TDupesGridModel::colSize},
        {TDupesGridModel::colDate, "a", "/z", TDupesGridModel::colDate},  // the newer group first
        {TDupesGridModel::colFolder, "b", "/y", TDupesGridModel::colFolder},
        {g, "b", "/y", g},
        {TDupesGridModel::colCheck, "b", "/y", -1},  // found order
    };
    for (const Case& c : cases) {
        // Sends the heading's signal directly, which does the same as a click without needing its
        // position.
        emit header->sectionClicked(c.column);
        EXPECT_EQ(m.RowName(1), c.firstName) << c.column;
        EXPECT_EQ(m.RowFolder(1), c.firstFolder) << c.column;
        EXPECT_EQ(m.Cell(g, 1).left(2), "1:") << c.column;  // renumbered in the new order
        // Turns a hidden arrow into -1, so the found order, which marks no heading, fits into the
        // same table.
        EXPECT_EQ(header->isSortIndicatorShown() ? header->sortIndicatorSection() : -1, c.arrow) << c.column;
    }
    // The Sort menu ticks what the heading chose.
    emit header->sectionClicked(TDupesGridModel::colName);
    EXPECT_TRUE(p.Find<QAction>("SortName1")->isChecked());
    // While a scan runs the grid is not sorted.
    f.SetCommandStates(TCommandStates::Scanning());
    // A click on the size heading would bring b to the top, but the order chosen by name before
    // has to remain.
    emit header->sectionClicked(TDupesGridModel::colSize);
    EXPECT_EQ(m.GroupOrder(), TGroupOrder::Name);
}

// The row Space and Del act on is framed across the whole grid, not only in
// its one focused cell.
TEST_F(TMainWindowTest, TheCurrentRowIsFramedAcrossTheGrid)
{
    TProgramWindows w = CreateProgramWindows();
    std::unique_ptr<TMainForm> owner(w.MainForm);
    TMainForm& f = *w.MainForm;
    TWindowParts p(f);
    TDupesGridModel& m = *f.DupesModel();
    FillGrid(m, {{"a", "/x", "2A4320A3", 1},
                 {"a", "/y", "2A4320A3", 1},
                 {"b", "/x", "2A4320A3", 2},
                 {"b", "/y", "2A4320A3", 2}});
    f.show();
    // The frame is expected in the active highlight colour of the palette, so the test works with
    // any theme.
    const QColor frame = p.sgDupes->palette().color(QPalette::Active, QPalette::Highlight);
    // How many of a row's cells, away from the focused one, show the frame
    // colour along their top edge.
    auto framedCells = [&](int row) {
        const QImage image = p.sgDupes->viewport()->grab().toImage();
        const qreal ratio = image.devicePixelRatio();
        int framed = 0;
        // Covers the folder, size, date and group columns, four in all. The name column is left
        // out because it holds the focus and has a frame of its own.
        for (int col = TDupesGridModel::colFolder; col <= TDupesGridModel::colGroup; ++col) {
            const QRect cell = p.sgDupes->visualRect(m.index(row, col));
            // The picture is in device pixels while the cell is in logical ones, hence the ratio.
            // The point lies one pixel below the cell's top edge, in the middle of its width.
            const QPoint at(qRound((cell.center().x()) * ratio), qRound((cell.top() + 1) * ratio));
            framed += image.pixelColor(at) == frame;
        }
        return framed;
    };
    p.sgDupes->setCurrentIndex(m.index(1, TDupesGridModel::colName));
    EXPECT_EQ(framedCells(1), 4);
    EXPECT_EQ(framedCells(2), 0);
    // Moving down one row must take the whole frame along: the old row loses all four marks and
    // the new one gains them.
    QTest::keyClick(p.sgDupes, Qt::Key_Down);
    EXPECT_EQ(framedCells(1), 0);
    EXPECT_EQ(framedCells(2), 4);
}

TEST_F(TMainWindowTest, FoldersNamedOnTheCommandLineAreTheNextScansAndShown)
{
    // The first folder is named on the command line by a relative path with a trailing slash, and
    // the second both in full and by a relative name.
    const std::string photos = tree.Folder("vol/b/home/ann/Photos");
    const std::string backup = tree.Folder("vol/b/backup");
    tree.File("vol/b/file.txt", "x");
    // The current folder belongs to the whole process, so it is remembered and put back right
    // after the call.
    const QString cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(volB)));
    QStringList notFolders;
    // The first entry is the program's own name and is skipped. The style option is ignored, while
    // "-odd" after the "--" is looked up as a folder and reported because there is none.
    const std::vector<std::string> folders = FoldersFromArguments(
        QStringList{"pairsift", "home/ann/Photos/", "-style=fusion", QString::fromStdString(backup), "file.txt",
                    "missing", "--", "-odd", "backup"},
        notFolders);
    QDir::setCurrent(cwd);
    // Relative names from the current folder, each folder once; after "--" a
    // dash is part of a name.
    EXPECT_EQ(folders, (std::vector<std::string>{photos, backup}));
    // A file and a missing name are handed back as they were typed, in the order given.
    EXPECT_EQ(notFolders, (QStringList{"file.txt", "missing", "-odd"}));

    TProgramWindows w = CreateProgramWindows();
    std::unique_ptr<TMainForm> owner(w.MainForm);
    TMainForm& f = *w.MainForm;
    auto* shown = TWindowParts(f).Find<QLabel>("pnlFolders");
    ASSERT_NE(shown, nullptr);
    // Before any folder is named the label shows the default search, which is the home folder.
    EXPECT_EQ(shown->text(), "Search: " + QString::fromStdString(home));
    f.SetSearchFolders(folders);
    // The named folders replace the checked ones altogether: the home folder is no longer part of
    // the next scan.
    EXPECT_EQ(f.Options().CheckedStartFolders(), folders);
    EXPECT_EQ(shown->text(), QString::fromStdString("Search: " + photos + ", " + backup));
    // The label joins the folders with commas on one line, and the tip gives each its own line,
    // for when the label is cut short.
    EXPECT_EQ(shown->toolTip(), QString::fromStdString(photos + "\n" + backup));
    // Nothing is written until the options dialog's OK.
    EXPECT_EQ(IniText().find("SearchFolders"), std::string::npos);
}
