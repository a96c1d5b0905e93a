#include "tests/WindowsFixture.h"

#include "dialogs/DialogHost.h"
#include "dialogs/ExcludeForm.h"
#include "dialogs/OptionForm.h"
#include "platform/PathUtil.h"
#include "platform/Volumes.h"
#include "settings/IniFile.h"

#include <algorithm>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QGroupBox>
#include <QTableWidget>
#include <QTest>

namespace {

// Stands in for the main window: counts the snapshots the dialogs hand over.
class TFakeHost : public TDialogHost {
public:
    // Set this before building a form: the delete mode test gives each platform its own form. With
    // 2 the recycle choice can be used, with 3 it is disabled.
    int platform = 2;
    // Constructing a form hands over its snapshot once, so the matching counter reads 1 before
    // anything has been clicked.
    int optionsTaken = 0, exclusionsTaken = 0;
    QList<int> helpContexts;
    int WinPlatform() const override { return platform; }
    // Made on first use: a picture needs the application, which the fixture creates.
    const QPixmap& imCheck() const override { return Picture(); }
    const QPixmap& imBlank() const override { return Picture(); }
    // Both pictures are this one pixmap, kept until the process ends, and its pixels are never
    // filled. A test therefore can't tell a marked row by its image and reads Mark() instead.
    static const QPixmap& Picture()
    {
        static const QPixmap picture(14, 12);
        return picture;
    }
    void TakeOptions(TOptionForm&) override { ++optionsTaken; }
    void TakeExclusions(TExcludeForm&) override { ++exclusionsTaken; }
    void ShowHelpContext(int context) override { helpContexts << context; }
    int cacheClears = 0;
    // The answer ClearContentCache gives. The call is counted even when the answer is false, so a
    // failed attempt and its repeat add up to two.
    bool clearWorks = true;
    bool ClearContentCache() override
    {
        ++cacheClears;
        return clearWorks;
    }
};

// The test framework builds a new fixture for each test, so the host's counters start at zero
// every time. Forms are locals of the test body and are gone before the host they refer to is
// destroyed.
class TOptionFormTest : public TWindowsTest {
protected:
    // Collects the marks from the top row down, "X" for searched and "_" for not, so one
    // comparison covers every row and a stray mark elsewhere can't slip through.
    QStringList Marks(const TOptionForm& f) const
    {
        QStringList m;
        for (int r = 0; r < f.DriveRowCount(); ++r)
            m << f.Mark(r);
        return m;
    }
    TFakeHost host;
};

TEST_F(TOptionFormTest, ListsTheVolumesAndStartsWithTheDefaults)
{
    TOptionForm f(host);
    EXPECT_EQ(host.optionsTaken, 1);
    ASSERT_EQ(f.DriveRowCount(), 3);
    EXPECT_EQ(f.MountPoint(0), volA);
    EXPECT_EQ(f.MountPoint(2), volUsb);
    // Only the home folder's volume starts marked, so a first scan stays out of system folders.
    EXPECT_EQ(Marks(f), (QStringList{"_", "X", "_"}));
    // Without a stored start folder a volume starts at its mount point, except the home folder's
    // volume, which starts at the home folder itself.
    EXPECT_EQ(f.StartFolder(0), volA);
    EXPECT_EQ(f.StartFolder(1), home);
    EXPECT_EQ(f.sgDrives->horizontalHeaderItem(1)->text(), "Folders to search");
    EXPECT_EQ(f.sgDrives->columnWidth(0), 18);
    EXPECT_TRUE(f.cbSameName->isChecked() && f.cbSameSize->isChecked());
    EXPECT_FALSE(f.cbSameDate->isChecked() || f.cbContents->isChecked() || f.cbVersion->isChecked());
    EXPECT_TRUE(f.cbSameDate->isEnabled());
    EXPECT_TRUE(f.rbRecycle->isChecked());
    EXPECT_EQ(f.rbRecycle->text(), "Move to &Trash");
    // These are the same numbers that OK later writes as Color1 and Color2 when the colours are
    // left alone.
    EXPECT_EQ(RefFromColor(f.Shape1->BrushColor()), 65535);
    EXPECT_EQ(RefFromColor(f.Shape2->BrushColor()), 16776960);
    EXPECT_EQ(f.windowTitle(), "Pairsift Options");
    // At showing, the home folder's volume is current and Browse is ready.
    f.show();
    EXPECT_EQ(f.CurrentRow(), 1);
    EXPECT_TRUE(f.btnBrowse->isEnabled());
    f.reject();
}

TEST_F(TOptionFormTest, FirstRunMarksOnlyTheHomeVolumeAndStoredMarksStillWin)
{
    // A home folder on none of the listed volumes: the fixed volumes are marked instead.
    SetHomeFolderForTesting(tree.Folder("elsewhere"));
    {
        // The inner block ends this form before the home folder and the file change, so the second
        // form is built entirely from the new state.
        TOptionForm f(host);
        EXPECT_EQ(Marks(f), (QStringList{"X", "X", "_"}));
        EXPECT_TRUE(f.btnOK->isEnabled());
    }
    SetHomeFolderForTesting(home);
    // Stored marks are read as before, even where they check other volumes than home's.
    WriteIni("[Checked]\r\n" + volA + "=1\r\n" + volB + "=0\r\n");
    TOptionForm f(host);
    // volUsb has no entry under [Checked] and is not the home volume, so it comes out unmarked.
    // volB would be marked by default, but its stored 0 overrides that.
    EXPECT_EQ(Marks(f), (QStringList{"X", "_", "_"}));
    EXPECT_EQ(f.Options().CheckedStartFolders(), (std::vector<std::string>{volA}));
}

TEST_F(TOptionFormTest, StoredValuesAreReadAndRepaired)
{
    // The stored values contradict each other on purpose: contents without sizes, version without
    // names, a delete mode of 7, and a start folder for volB that lies on volA.
    WriteIni(
        "[Options]\r\nSame Size=0\r\nCompare Contents=1\r\nSame Name=0\r\nShow Version Info=1\r\n"
        "Delete Mode=7\r\nColor1=255\r\n[Checked]\r\n" +
        volA + "=0\r\n" + volUsb + "=1\r\n[StartDirs]\r\n" + volA + "=" + volA + "/work/old\r\n" + volB + "=" + volA +
        "/work\r\n");
    TOptionForm f(host);
    // Contents needs sizes and version needs names: both come back checked.
    EXPECT_TRUE(f.cbContents->isChecked() && f.cbSameSize->isChecked());
    EXPECT_TRUE(f.cbVersion->isChecked() && f.cbSameName->isChecked());
    // 7 is none of the values 0, 1 and 2 tried in the delete mode test, and it ends up on the same
    // button as 2.
    EXPECT_TRUE(f.rbDupeFolder->isChecked());
    EXPECT_EQ(RefFromColor(f.Shape1->BrushColor()), 255);
    // volB has no [Checked] entry, so the first-run rule still applies to that one row and marks
    // it as the home volume.
    EXPECT_EQ(Marks(f), (QStringList{"_", "X", "X"}));
    EXPECT_EQ(f.StartFolder(0), volA + "/work/old");
    // A folder of another volume is no start folder for this one.
    EXPECT_EQ(f.StartFolder(1), home);
}

TEST_F(TOptionFormTest, DeleteModeIsJudgedByItsLowByteAndNt351HasNoRecycleBin)
{
    // The expected button is a pointer to member, so the table can name it before a form exists;
    // it is applied to each case's own form below. 256 is 0x100, whose low byte is 0, hence
    // permanent deletion. On platform 3 a stored 1 can't mean the disabled recycle button and
    // falls to the duplicates folder, while 0 is unaffected.
    struct Case {
        int platform;
        const char* stored;
        QRadioButton* TOptionForm::*selected;
    } cases[] = {
        {2, "256", &TOptionForm::rbPermanent}, {2, "1", &TOptionForm::rbRecycle},
        {2, "2", &TOptionForm::rbDupeFolder},  {3, "1", &TOptionForm::rbDupeFolder},
        {3, "0", &TOptionForm::rbPermanent},
    };
    for (const Case& c : cases) {
        WriteIni(std::string("[Options]\r\nDelete Mode=") + c.stored + "\r\n");
        // The platform has to be in place before the constructor runs, since that is where the
        // stored mode is turned into a button.
        host.platform = c.platform;
        TOptionForm f(host);
        EXPECT_TRUE((f.*c.selected)->isChecked()) << c.stored << " on " << c.platform;
        EXPECT_EQ(f.rbRecycle->isEnabled(), c.platform != 3);
    }
}

TEST_F(TOptionFormTest, CheckBoxesKeepTheirRules)
{
    TOptionForm f(host);
    // The dependency works in both directions: clearing names clears version, and checking version
    // brings names back. Contents and sizes behave the same way below.
    f.cbVersion->setChecked(true);
    f.cbSameName->setChecked(false);
    EXPECT_FALSE(f.cbVersion->isChecked());
    f.cbVersion->setChecked(true);
    EXPECT_TRUE(f.cbSameName->isChecked());
    f.cbSameSize->setChecked(false);
    f.cbContents->setChecked(true);
    EXPECT_TRUE(f.cbSameSize->isChecked());
    f.cbSameSize->setChecked(false);
    EXPECT_FALSE(f.cbContents->isChecked());

    // OK needs a marked volume and names or sizes; the date box needs names or sizes.
    f.cbSameDate->setChecked(true);
    // Sizes were already cleared above, so clearing names leaves neither basis for a comparison.
    // That disables both the date box and OK.
    f.cbSameName->setChecked(false);
    EXPECT_FALSE(f.cbSameDate->isEnabled());
    EXPECT_FALSE(f.btnOK->isEnabled());
    // The date box is greyed but not cleared, so the choice is still there once sizes or names are
    // checked again.
    EXPECT_TRUE(f.cbSameDate->isChecked());
    f.cbSameSize->setChecked(true);
    EXPECT_TRUE(f.btnOK->isEnabled() && f.cbSameDate->isEnabled());
    for (int row = 0; row < f.DriveRowCount(); ++row)
        f.SetMark(row, "_");
    f.cbSameName->setChecked(true);  // any reaction applies the OK rule
    EXPECT_FALSE(f.btnOK->isEnabled());
    // The double-click slot works on the current row, so a row has to be made current first. Its
    // mark is the only one, which is enough to bring OK back.
    f.sgDrives->setCurrentCell(2, 1);
    f.sgDrivesDblClick();
    EXPECT_EQ(f.Mark(2), "X");
    EXPECT_TRUE(f.btnOK->isEnabled());
}

TEST_F(TOptionFormTest, MarksToggleByDoubleClickSpaceAndPopUp)
{
    TOptionForm f(host);
    // Before the form is shown no row is current, so both buttons start disabled. Calling show()
    // here would make the home volume's row current and spoil this check.
    ASSERT_FALSE(f.btnBrowse->isEnabled() || f.btnRemove->isEnabled());
    // The buttons that act on a row follow the current row.
    f.sgDrives->setCurrentCell(0, 1);
    EXPECT_TRUE(f.btnBrowse->isEnabled() && f.btnRemove->isEnabled());
    f.sgDrivesDblClick();
    EXPECT_EQ(f.Mark(0), "X");
    EXPECT_TRUE(f.btnBrowse->isEnabled());
    // The space key goes through the same toggle: the double-click took the mark from "_" to "X",
    // and this takes it back.
    QTest::keyClick(f.sgDrives, Qt::Key_Space);
    EXPECT_EQ(f.Mark(0), "_");

    // A right-click acts on the row under the pointer, not the selected one.
    f.sgDrivesMouseMove(QPoint(30, f.sgDrives->rowViewportPosition(2) + 5));
    // MouseRow is one higher than the row index used elsewhere, so index 2 reads as 3. The point's
    // x of 30 is past the first column, which is 18 wide, and so falls on the folder column.
    EXPECT_EQ(f.MouseRow(), 3);
    // Opening the menu makes the row remembered from the last mouse move the current one. The move
    // must therefore come before this call, and the menu commands then act on the current row.
    f.PopupMenu1Popup();
    EXPECT_EQ(f.CurrentRow(), 2);
    EXPECT_TRUE(f.Select1->isEnabled());
    f.Select1Click();
    EXPECT_EQ(f.Mark(2), "X");
    f.Deselect1Click();
    EXPECT_EQ(f.Mark(2), "_");
    // Below the last row nothing changes the current row.
    f.sgDrivesMouseMove(QPoint(30, f.sgDrives->rowViewportPosition(2) + 40));
    // -1 stands for no row under the pointer. The menu then keeps the row that was current, which
    // is still 2.
    EXPECT_EQ(f.MouseRow(), -1);
    f.PopupMenu1Popup();
    EXPECT_EQ(f.CurrentRow(), 2);
}

TEST_F(TOptionFormTest, BrowseTakesAnyFolderForTheRow)
{
    TOptionForm f(host);
    f.sgDrives->setCurrentCell(0, 1);
    // The cases run in order on one form, and each starts from the folder the one before it left.
    // That is why the cancelled and missing picks expect volB + "/home". The fourth pick also
    // shows that a trailing slash is dropped.
    struct Case {
        std::string picked, expected, mount;
    } cases[] = {
        {volB + "/home", volB + "/home", volB},     // another volume: the row moves there
        {"", volB + "/home", volB},                 // cancelled
        {volA + "/missing", volB + "/home", volB},  // not a folder
        {volA + "/work/old/", volA + "/work/old", volA},
        {volA, volA, volA},
    };
    for (const Case& c : cases) {
        pickedFolder = QString::fromStdString(c.picked);
        f.btnBrowseClick();
        EXPECT_EQ(f.StartFolder(0), c.expected) << c.picked;
        EXPECT_EQ(f.MountPoint(0), c.mount) << c.picked;
    }
    // The first picker opens at the row's folder of that moment, which was still the volume's own
    // mount point.
    EXPECT_EQ(pickerStarts.first(), QString::fromStdString(volA));
}

TEST_F(TOptionFormTest, FoldersAreAddedRemovedAndStoredInOrderWhateverTheirVolume)
{
    const std::string photos = tree.Folder("vol/b/home/ann/Photos");
    const std::string backup = tree.Folder("vol/b/backup");
    {
        TOptionForm f(host);
        f.show();
        // Two folders of one volume, beside the volumes' own rows.
        for (const std::string& picked : {photos, backup + "/", std::string(), volA + "/missing", photos}) {
            // The picks in turn: photos becomes row 3; backup loses its slash and becomes row 4;
            // an empty pick means cancelled; the missing folder is refused; the second photos is
            // already listed.
            pickedFolder = QString::fromStdString(picked);
            f.btnAddClick();
        }
        ASSERT_EQ(f.DriveRowCount(), 5);  // the empty, missing and repeated picks add nothing
        EXPECT_EQ(f.StartFolder(3), photos);
        EXPECT_EQ(f.StartFolder(4), backup);
        EXPECT_EQ(f.MountPoint(4), volB);
        // The volumes' rows go; a folder picked again is switched on, not listed twice.
        f.sgDrives->setCurrentCell(3, 1);
        // Unmarks photos so that picking it again further down has a visible effect. Rows added
        // through the button start marked, as backup shows by keeping its "X".
        f.Deselect1Click();
        f.sgDrives->setCurrentCell(0, 1);
        // The rows are volA, home, volUsb, photos, backup. Removing row 0 three times without
        // selecting again works only because the current row index stays at 0 while the later rows
        // move up.
        f.btnRemoveClick();
        f.btnRemoveClick();  // home: the current row stays at the same place
        f.btnRemoveClick();  // vol/usb
        ASSERT_EQ(f.DriveRowCount(), 2);
        EXPECT_EQ(Marks(f), (QStringList{"_", "X"}));
        pickedFolder = QString::fromStdString(photos);
        f.btnAddClick();
        EXPECT_EQ(Marks(f), (QStringList{"X", "X"}));
        EXPECT_EQ(f.Options().CheckedStartFolders(), (std::vector<std::string>{photos, backup}));
        f.btnOKClick();
    }
    // An older build reads one start folder a volume: the first on it.
    const std::string text = IniText();
    // Both folders lie on volB, so [Checked] and [StartDirs] hold a single line for it, with
    // photos as the earlier row. [SearchFolders] keeps both, numbered from 1 in row order.
    EXPECT_NE(text.find("[Checked]\r\n" + volB + "=1\r\n[StartDirs]\r\n" + volB + "=" + photos + "\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(
        text.find("[SearchFolders]\r\nFolder1=" + photos + "\r\nSearch1=1\r\nFolder2=" + backup + "\r\nSearch2=1\r\n"),
        std::string::npos)
        << text;
    // The stored list comes back as it was, and the volumes stay away.
    TOptionForm again(host);
    ASSERT_EQ(again.DriveRowCount(), 2);
    EXPECT_EQ(again.StartFolder(0), photos);
    EXPECT_EQ(again.MountPoint(0), volB);
    EXPECT_EQ(again.Options().CheckedStartFolders(), (std::vector<std::string>{photos, backup}));
    // Folders named on the command line replace the list until OK writes it.
    again.SetFolders({volA + "/work", home + "/"});
    // Folders set this way are marked at once and lose a trailing slash, as home + "/" shows. The
    // unchanged file text after it proves that setting them stores nothing.
    EXPECT_EQ(again.Options().CheckedStartFolders(), (std::vector<std::string>{volA + "/work", home}));
    EXPECT_EQ(IniText(), text);
    // With nothing listed, nothing can be searched.
    again.sgDrives->setCurrentCell(0, 1);
    // The second removal relies on the remaining row becoming current after the first.
    again.btnRemoveClick();
    again.btnRemoveClick();
    EXPECT_EQ(again.DriveRowCount(), 0);
    EXPECT_FALSE(again.btnOK->isEnabled());
}

TEST_F(TOptionFormTest, ALongStartFolderIsShownWholeByScrollingAndInItsTip)
{
    TOptionForm f(host);
    f.show();
    const int listWidth = f.sgDrives->viewport()->width();
    // The folder column fills at least the list's width.
    EXPECT_GE(f.sgDrives->columnWidth(0) + f.sgDrives->columnWidth(1), listWidth);

    // Two long path parts make the text wider than the list while each stays within the usual
    // limit for a single file name.
    const std::string deep = tree.Folder("vol/a/" + std::string(80, 'd') + "/" + std::string(80, 'e'));
    f.sgDrives->setCurrentCell(0, 1);
    pickedFolder = QString::fromStdString(deep);
    f.btnBrowseClick();
    ASSERT_EQ(f.StartFolder(0), deep);
    // Measured in the grid's own font, so the comparison holds whatever font the machine uses.
    const int advance = f.sgDrives->fontMetrics().horizontalAdvance(QString::fromStdString(deep));
    EXPECT_GT(advance, listWidth);
    EXPECT_GE(f.sgDrives->columnWidth(1), advance);
    // Pending layout events must be handled first, or the scroll bar's visibility may not yet
    // reflect the wider column.
    QApplication::processEvents();
    EXPECT_TRUE(f.sgDrives->horizontalScrollBar()->isVisible());
    // Scrolled to the end, the folder's last character is in view.
    f.sgDrives->horizontalScrollBar()->setValue(f.sgDrives->horizontalScrollBar()->maximum());
    // The rectangle is in viewport coordinates and its left edge turns negative once scrolled.
    // Left plus text width is where the text ends, and that must not pass the viewport's right
    // edge.
    const QRect cell = f.sgDrives->visualRect(f.sgDrives->model()->index(0, 1));
    EXPECT_LE(cell.left() + advance, f.sgDrives->viewport()->width());
    EXPECT_EQ(f.sgDrives->item(0, 1)->toolTip().toStdString(), deep);
}

TEST_F(TOptionFormTest, OkWritesTheSettingsInOrderAndCancelWritesNothing)
{
    TOptionForm f(host);
    f.show();
    const std::string before = IniText();
    f.cbSameDate->setChecked(true);
    f.SetMark(0, "X");
    f.SetMark(1, "_");
    // Cancel leaves the file alone but doesn't roll the controls back; the second half of the test
    // depends on that.
    f.reject();
    EXPECT_EQ(IniText(), before);

    // Replaces the file behind a form that has already read it. Showing the form again doesn't
    // reload it, so OK writes the form's own state over these lines.
    WriteIni(
        "[Options]\r\nFirst Time=0\r\n[Checked]\r\n/gone=1\r\n[StartDirs]\r\n/gone=/gone\r\n[Column Widths]\r\n1=90\r\n");
    f.rbPermanent->setChecked(true);
    // The defaults button touches neither the delete mode nor the date box: the expected text
    // still has Delete Mode=0 and Same Date=1.
    f.btnDefaultClick();
    f.show();
    f.btnOKClick();
    EXPECT_EQ(f.result(), QDialog::Accepted);
    // The mark made before the Cancel stays in the grid and is written now.
    EXPECT_EQ(IniText(),
              "[Options]\r\nFirst Time=0\r\nSame Name=1\r\nSame Size=1\r\nSame Date=1\r\n"
              "Compare Contents=0\r\nShow Version Info=0\r\nKeep Content Cache=1\r\n"
              "Color1=65535\r\nColor2=16776960\r\n"
              "Delete Mode=0\r\n[Column Widths]\r\n1=90\r\n[Checked]\r\n" +
                  volA + "=1\r\n" + volB + "=0\r\n" + volUsb + "=0\r\n[StartDirs]\r\n" + volA + "=" + volA + "\r\n" +
                  volB + "=" + home + "\r\n" + volUsb + "=" + volUsb + "\r\n[SearchFolders]\r\nFolder1=" + volA +
                  "\r\nSearch1=1\r\nFolder2=" + home + "\r\nSearch2=0\r\nFolder3=" + volUsb + "\r\nSearch3=0\r\n");
}

TEST_F(TOptionFormTest, TheContentCacheCanBeSwitchedOffAndCleared)
{
    TOptionForm f(host);
    EXPECT_TRUE(f.Options().KeepContentCache) << "on unless switched off";
    // Changes one field of a full copy, so SetOptions gets valid values for all the others.
    TOptions o = f.Options();
    o.KeepContentCache = false;
    f.SetOptions(o);
    EXPECT_FALSE(f.cbCache->isChecked());
    EXPECT_FALSE(f.Options().KeepContentCache);

    // Clear acts at once and greys until the dialog is set up again; a
    // clear that failed can be tried again.
    host.clearWorks = false;
    // This attempt fails, so the button has to stay enabled for the repeat.
    f.btnClearCache->click();
    EXPECT_EQ(host.cacheClears, 1);
    EXPECT_TRUE(f.btnClearCache->isEnabled());
    host.clearWorks = true;
    f.btnClearCache->click();
    EXPECT_EQ(host.cacheClears, 2);
    EXPECT_FALSE(f.btnClearCache->isEnabled());
    // Setting the options is what enables the button again after a successful clear.
    f.SetOptions(o);
    EXPECT_TRUE(f.btnClearCache->isEnabled());

    // The comparison boxes get the room their texts ask for, at any font size,
    // and none covers another.
    const QFont before = QApplication::font();
    // Tries the normal size and double that size. The form is built after the application font is
    // set, so that its layout is worked out from that font.
    for (qreal points : {before.pointSizeF(), before.pointSizeF() * 2}) {
        QFont font = before;
        font.setPointSizeF(points);
        QApplication::setFont(font);
        TOptionForm g(host);
        g.show();
        // Only direct children are taken, because a nested widget always overlaps its own parent
        // and would fail the check below.
        const QList<QWidget*> controls = g.gbComparison->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        for (QWidget* w : controls) {
            if (qobject_cast<QPushButton*>(w) || qobject_cast<QCheckBox*>(w)) {
                EXPECT_GE(w->width(), w->sizeHint().width()) << w->objectName().toStdString() << " at " << points;
            }
            EXPECT_TRUE(g.gbComparison->rect().contains(w->geometry())) << w->objectName().toStdString();
            // Compares every pair of controls, each from both sides. Geometries are relative to
            // the same group box, so they can be compared directly.
            for (QWidget* other : controls)
                if (other != w) {
                    EXPECT_FALSE(w->geometry().intersects(other->geometry()))
                        << w->objectName().toStdString() << " / " << other->objectName().toStdString();
                }
        }
        EXPECT_GT(g.cbCache->x(), g.cbContents->x()) << "under the box it belongs to";
        g.reject();
    }
    // The font belongs to the whole application and would carry over into later tests. The checks
    // above use EXPECT, which lets a failed test still reach this line.
    QApplication::setFont(before);
}

TEST_F(TOptionFormTest, HelpOpensTheOptionsTopic)
{
    TOptionForm f(host);
    f.btnHelp->click();
    // The options dialog asks for topic 1; the exclusion dialog asks for 6.
    EXPECT_EQ(host.helpContexts, QList<int>{1});
}

// Inherits the options fixture for its host and the volume set-up beneath it; the tests build
// TExcludeForm instead.
class TExcludeFormTest : public TOptionFormTest {};

TEST_F(TExcludeFormTest, FirstStartOffersItemsAndLaterStartsDoNot)
{
    {
        // With no First Time key in the file, constructing the form counts as the first start and
        // fills the lists with suggestions.
        TExcludeForm f(host);
        EXPECT_EQ(host.exclusionsTaken, 1);
        EXPECT_TRUE(f.cbEnableEx->isChecked());
        // The temporary folder differs between machines, so the expected order is worked out with
        // the same case-insensitive sort instead of being written down.
        QStringList folders{QDir::tempPath(), QString::fromStdString(tree.Root())};
        folders.sort(Qt::CaseInsensitive);
        EXPECT_EQ(TExcludeForm::Items(f.lbFolder), folders);
        EXPECT_EQ(TExcludeForm::Items(f.lbFilename), (QStringList{".DS_Store", "desktop.ini", "Thumbs.db"}));
        EXPECT_EQ(TExcludeForm::Items(f.lbExtension), (QStringList{".part", ".swp", ".tmp"}));
        // The flag is written during construction, but the suggested items are not. A user who
        // never presses OK therefore gets empty lists next time, which the second form shows.
        EXPECT_EQ(IniText(), "[Options]\r\nFirst Time=0\r\n");
    }
    TExcludeForm again(host);
    EXPECT_EQ(again.lbFolder->count() + again.lbFilename->count() + again.lbExtension->count(), 0);
}

TEST_F(TExcludeFormTest, FirstStartKeepsAListTheFileAlreadyHolds)
{
    // There is no First Time key, so this is a first start, yet one list already has a section.
    // That list gets no suggestions, while the extensions still receive their three.
    WriteIni("[Excluded Files]\r\nzeta=0\r\nAlpha=1\r\n[Options]\r\nExclusions=0\r\n");
    TExcludeForm f(host);
    EXPECT_FALSE(f.cbEnableEx->isChecked());
    // zeta=0 is listed just like Alpha=1: the key makes the entry, not its value.
    EXPECT_EQ(TExcludeForm::Items(f.lbFilename), (QStringList{"Alpha", "zeta"}));
    EXPECT_EQ(f.lbExtension->count(), 3);
}

TEST_F(TExcludeFormTest, AddingFollowsTheRules)
{
    WriteIni("[Options]\r\nFirst Time=0\r\n");
    TExcludeForm f(host);
    // The add buttons start enabled although the edit boxes are empty. They become disabled only
    // after an add has emptied the box.
    EXPECT_TRUE(f.btnFilename->isEnabled() && f.btnExtension->isEnabled());
    // A missing dot is put in front, so "tmp" is stored as ".tmp". The later ".TMP" differs only
    // in case and is dropped, yet the box is emptied all the same.
    f.ebExtension->setText("tmp");
    f.btnExtensionClick();
    f.ebExtension->setText(".TMP");
    f.btnExtensionClick();
    EXPECT_EQ(TExcludeForm::Items(f.lbExtension), QStringList{".tmp"});
    EXPECT_TRUE(f.ebExtension->text().isEmpty());
    EXPECT_FALSE(f.btnExtension->isEnabled());
    f.ebFilename->setText("b.txt");
    EXPECT_TRUE(f.btnFilename->isEnabled());
    f.btnFilenameClick();
    f.ebFilename->setText("A.TXT");
    f.btnFilenameClick();
    f.btnFilenameClick();  // empty: nothing
    EXPECT_EQ(TExcludeForm::Items(f.lbFilename), (QStringList{"A.TXT", "b.txt"}));

    // Wildcards are refused at the keyboard.
    QTest::keyClicks(f.ebFilename, "a*b?c");
    // The text is sent as key presses because the filter acts on typing: of "a*b?c" only the
    // letters arrive.
    EXPECT_EQ(f.ebFilename->text(), "abc");
    QTest::keyClicks(f.ebExtension, "?x*");
    EXPECT_EQ(f.ebExtension->text(), "x");

    const std::string work = volA + "/work";
    // Folders whose paths differ by letter case are two folders.
    const std::string upper = tree.Folder("vol/a/WORK");
    // The second pick of work is a repeat and adds nothing, while upper has the same letters in
    // another case and is kept. The missing and empty picks are skipped.
    for (const std::string& picked : {work, volA + "/missing", std::string(), work, upper})
        pickedFolder = QString::fromStdString(picked), f.btnFolderClick();
    EXPECT_EQ(TExcludeForm::Items(f.lbFolder),
              (QStringList{QString::fromStdString(work), QString::fromStdString(upper)}));
    // Unlike the browse button of the options dialog, this picker is opened without a starting
    // folder.
    EXPECT_EQ(pickerStarts.first(), QString());
}

TEST_F(TExcludeFormTest, NamesThatAreNotUtf8ComeBackByteForByte)
{
    WriteIni("[Options]\r\nFirst Time=0\r\n");
    TExcludeForm f(host);
    TExclusions given;
    // Two folders that show alike (each byte becomes a replacement mark) but
    // are different folders, and a name in Latin-1.
    given.Protected = {"/data/caf\xe9", "/data/caf\xe8", "/data/plain"};
    // Neither byte can occur in valid UTF-8, so the name survives only if its bytes are kept
    // beside the displayed text.
    given.Folders = {"/data/\xff\xfe"};
    given.Names = {"r\xe9sum\xe9.txt"};
    f.SetExclusions(given);
    // Three rows show that duplicates are judged by the stored bytes. Judged by the displayed
    // text, the two lookalikes would merge into one.
    EXPECT_EQ(f.lbProtected->count(), 3);
    const TExclusions back = f.Exclusions();
    // Sorts copies of both sides, so the comparison is about which paths come back and not about
    // their order in the list.
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    EXPECT_EQ(sorted(back.Protected), sorted(given.Protected));
    EXPECT_EQ(back.Folders, given.Folders);
    EXPECT_EQ(back.Names, given.Names);
}

TEST_F(TExcludeFormTest, RemoveActsOnTheFocusedListAndKeepsASelection)
{
    WriteIni("[Options]\r\nFirst Time=0\r\n[Excluded Extensions]\r\n.a=1\r\n.b=1\r\n.c=1\r\n");
    TExcludeForm f(host);
    f.show();
    // Keyboard focus goes only to widgets in the active window, and the remove button depends on
    // which list has it.
    QApplication::setActiveWindow(&f);
    f.lbExtension->setFocus();
    // Removing the last row moves the selection up to ".b". Removing row 0 next selects the row
    // that takes its place, again ".b". Removing that one leaves nothing to select, so the button
    // is disabled while focus stays in the list.
    f.lbExtension->setCurrentRow(2);
    EXPECT_TRUE(f.btnRemove->isEnabled());
    f.btnRemove->click();
    EXPECT_EQ(TExcludeForm::Items(f.lbExtension), (QStringList{".a", ".b"}));
    ASSERT_EQ(f.lbExtension->selectedItems().size(), 1);
    EXPECT_EQ(f.lbExtension->selectedItems().first()->text(), ".b");
    f.lbExtension->setCurrentRow(0);
    f.btnRemove->click();
    EXPECT_EQ(f.lbExtension->selectedItems().first()->text(), ".b");
    f.btnRemove->click();
    EXPECT_EQ(f.lbExtension->count(), 0);
    EXPECT_FALSE(f.btnRemove->isEnabled());
    EXPECT_EQ(f.focusWidget(), f.lbExtension);

    // Focus leaving the lists disables Remove; it does nothing without a list.
    TExcludeForm::SetItems(f.lbFolder, {"/x"});
    f.lbFolder->setFocus();
    f.lbFolder->setCurrentRow(0);
    EXPECT_TRUE(f.btnRemove->isEnabled());
    // Reports the newly entered control directly, without moving the focus, to test the slot by
    // itself. The lines after it move the real focus and check that the removal slot then leaves
    // "/x" in place.
    f.SharedEnter(f.ebFilename);
    EXPECT_FALSE(f.btnRemove->isEnabled());
    f.ebFilename->setFocus();
    f.btnRemoveClick();
    EXPECT_EQ(f.lbFolder->count(), 1);
    f.reject();
}

TEST_F(TExcludeFormTest, OkWritesTheListsAndCancelWritesNothing)
{
    WriteIni("[Options]\r\nFirst Time=0\r\n[Excluded Files]\r\nold=1\r\n[Column Widths]\r\n1=90\r\n");
    TExcludeForm f(host);
    const std::string before = IniText();
    f.show();
    // Text typed but not added is thrown away on Cancel, whereas the cleared check box keeps its
    // state until the OK below.
    f.ebFilename->setText("typed");
    f.cbEnableEx->setChecked(false);
    f.reject();
    EXPECT_EQ(IniText(), before);
    EXPECT_TRUE(f.ebFilename->text().isEmpty());

    // Given out of order on purpose: the file is expected to hold /A before /b.
    TExcludeForm::SetItems(f.lbFolder, {"/b", "/A"});
    TExcludeForm::SetItems(f.lbFilename, {});
    TExcludeForm::SetItems(f.lbExtension, {".x"});
    f.show();
    f.btnOkClick();
    EXPECT_EQ(f.result(), QDialog::Accepted);
    // An empty list leaves no section; the switch changed before the Cancel is written now.
    EXPECT_EQ(IniText(),
              "[Options]\r\nFirst Time=0\r\nExclusions=0\r\n[Column Widths]\r\n1=90\r\n"
              "[Excluded Folders]\r\n/A=1\r\n/b=1\r\n[Excluded Extensions]\r\n.x=1\r\n");
}

TEST_F(TExcludeFormTest, ProtectedFoldersAreAFourthListKeptOnOk)
{
    WriteIni("[Options]\r\nFirst Time=0\r\nExclusions=0\r\n[Protected Folders]\r\n/originals=1\r\n");
    TExcludeForm f(host);
    // Shown, and handed over, although exclusions are off.
    EXPECT_FALSE(f.cbEnableEx->isChecked());
    // The list is independent of the switch, so turning exclusions off doesn't remove the
    // protection.
    EXPECT_EQ(TExcludeForm::Items(f.lbProtected), QStringList{"/originals"});
    EXPECT_EQ(f.Exclusions().Protected, std::vector<std::string>{"/originals"});
    const std::string work = volA + "/work";
    // Only the first pick counts: its slash is dropped and it is added. The missing and the
    // cancelled pick leave the list as it was.
    for (const std::string& picked : {work + "/", volA + "/missing", std::string()})
        pickedFolder = QString::fromStdString(picked), f.btnProtectClick();
    EXPECT_EQ(TExcludeForm::Items(f.lbProtected), (QStringList{"/originals", QString::fromStdString(work)}));
    // The protect button feeds its own list; a protected folder must not also become an excluded
    // one.
    EXPECT_EQ(f.lbFolder->count(), 0);

    f.show();
    QApplication::setActiveWindow(&f);
    f.lbProtected->setFocus();
    f.lbProtected->setCurrentRow(0);
    EXPECT_TRUE(f.btnRemove->isEnabled());
    f.btnRemove->click();
    // The remove button serves this list as well. /originals was row 0, so work is left and is the
    // only entry written by OK.
    EXPECT_EQ(TExcludeForm::Items(f.lbProtected), QStringList{QString::fromStdString(work)});
    f.btnOkClick();
    EXPECT_EQ(IniText(), "[Options]\r\nFirst Time=0\r\nExclusions=0\r\n[Protected Folders]\r\n" + work + "=1\r\n");
}

// Protected folders are paths, where letter case makes another folder: both
// stay protected. The other lists still take one spelling of a text.
TEST_F(TExcludeFormTest, ProtectedFoldersThatDifferOnlyInCaseAreBothKept)
{
    WriteIni(
        "[Options]\r\nFirst Time=0\r\n[Protected Folders]\r\n/data/Photos=1\r\n/data/photos=1\r\n/data/Photos=1\r\n"
        "[Excluded Extensions]\r\n.TMP=1\r\n.tmp=1\r\n");
    TExcludeForm f(host);
    // The exact repeat of /data/Photos collapses into one entry, while the lower-case path stays.
    EXPECT_EQ(f.Exclusions().Protected, (std::vector<std::string>{"/data/Photos", "/data/photos"}));
    // Extensions ignore case, and the spelling read first wins, so ".tmp" is dropped in favour of
    // ".TMP".
    EXPECT_EQ(f.Exclusions().Extensions, std::vector<std::string>{".TMP"});
    f.btnOkClick();
    EXPECT_NE(IniText().find("[Protected Folders]\r\n/data/Photos=1\r\n/data/photos=1\r\n"), std::string::npos)
        << IniText();
}

// The dialog is laid out from the font in use: with a large font every
// control still gets the room its text asks for, and none covers another.
TEST_F(TExcludeFormTest, LayoutFollowsTheFont)
{
    WriteIni("[Options]\r\nFirst Time=0\r\n");
    const QFont before = QApplication::font();
    for (qreal points : {before.pointSizeF(), before.pointSizeF() * 2}) {
        QFont font = before;
        font.setPointSizeF(points);
        QApplication::setFont(font);
        TExcludeForm f(host);
        f.show();
        // Equal minimum and maximum sizes would mean a fixed window; this one must remain
        // resizable.
        EXPECT_NE(f.minimumSize(), f.maximumSize());
        std::vector<QWidget*> controls;
        // Child windows and hidden widgets are left out, since they take no room in the layout and
        // their geometry would give false overlaps.
        for (QWidget* w : f.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (!w->isWindow() && w->isVisible())
                controls.push_back(w);
        for (QWidget* w : controls) {
            // Makes sure the enlarged font really reached the control; otherwise the size checks
            // would pass without testing anything.
            EXPECT_EQ(w->font().pointSizeF(), points) << w->objectName().toStdString();
            if (qobject_cast<QPushButton*>(w) || qobject_cast<QCheckBox*>(w)) {
                EXPECT_TRUE(w->width() >= w->sizeHint().width() && w->height() >= w->sizeHint().height())
                    << w->objectName().toStdString() << " at " << points;
            }
            EXPECT_TRUE(f.rect().contains(w->geometry())) << w->objectName().toStdString();
            for (QWidget* other : controls) {
                if (other != w) {
                    EXPECT_FALSE(w->geometry().intersects(other->geometry()))
                        << w->objectName().toStdString() << " / " << other->objectName().toStdString();
                }
            }
        }
        f.reject();
    }
    // Puts the application-wide font back so that later tests aren't measured at double size.
    QApplication::setFont(before);
}

TEST_F(TExcludeFormTest, EnterInAnEditBoxClosesWithOkWithoutAdding)
{
    WriteIni("[Options]\r\nFirst Time=0\r\n");
    TExcludeForm f(host);
    f.show();
    QApplication::setActiveWindow(&f);
    f.ebFilename->setFocus();
    QTest::keyClicks(f.ebFilename, "keep.me");
    // Return in the edit box sets off OK and not the add button, so the typed name is never
    // listed.
    QTest::keyClick(f.ebFilename, Qt::Key_Return);
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(f.result(), QDialog::Accepted);
    EXPECT_EQ(f.lbFilename->count(), 0);
    // click() also works on a button whose window is hidden, so the closed form can still be used
    // to check the topic number.
    f.btnHelp->click();
    EXPECT_EQ(host.helpContexts, QList<int>{6});
}

}  // namespace
