// Every window and dialog on a small screen (1366 x 768 pixels as the
// windows count them), at the scale the process was started with
// (QT_SCALE_FACTOR, one process per scale) and with the desktop's font and a
// 14-point one: each fits the screen with its buttons in reach, the main
// window opens with its title bar on the screen, and a grid row is as high as
// a line of the font, not more.
#include "tests/WindowsFixture.h"

#include "app/HelpViewer.h"
#include "app/MainForm.h"
#include "app/PathLists.h"
#include "app/ProgramStart.h"
#include "dialogs/AboutBox.h"
#include "dialogs/ExcludeForm.h"
#include "dialogs/OptionForm.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QScreen>
#include <QStyle>
#include <QTableView>
#include <QTableWidget>
#include <memory>

namespace {

using TScreenFitTest = TWindowsTest;

struct TAppFont {
    explicit TAppFont(const QFont& font) : old(QApplication::font()) { QApplication::setFont(font); }
    ~TAppFont() { QApplication::setFont(old); }
    QFont old;
};

std::vector<QFont> Fonts()
{
    QFont large = QApplication::font();
    large.setPointSize(14);
    return {QApplication::font(), large};
}

// The window, shown, is no larger than the screen's free area less a title
// bar, and could not be made smaller than that area allows. A window the
// program places itself (the main window) also lies on that area with room
// above it for its title bar; the others the window manager places.
void ExpectFits(QWidget* window, const std::string& where, bool placedByUs = false)
{
    window->show();
    const QRect avail = window->screen()->availableGeometry();
    const int title = window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window);
    const QSize least = window->minimumSizeHint().expandedTo(window->minimumSize());
    EXPECT_LE(least.width(), avail.width()) << where << " cannot be narrower than " << least.width();
    EXPECT_LE(least.height() + title, avail.height()) << where << " cannot be lower than " << least.height();
    const QRect at = window->geometry();
    EXPECT_LE(at.width(), avail.width()) << where << " is " << at.width() << " wide";
    EXPECT_LE(at.height() + title, avail.height()) << where << " is " << at.height() << " high";
    if (placedByUs) {
        EXPECT_TRUE(avail.contains(at)) << where << " at " << at.x() << "," << at.y();
        EXPECT_GE(at.top() - title, avail.top()) << where << ": no room for the title bar";
    }
}

TEST_F(TScreenFitTest, TheScreenIsTheSmallOneAsked)
{
    // Guards the test's own set-up: the screens file and the scale reached Qt.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(screen.size(), QSize(1366, 768));
}

TEST_F(TScreenFitTest, EveryWindowAndDialogFitsAndRowsFollowTheFont)
{
    QFile::copy(QStringLiteral(PAIRSIFT_HELP_SOURCE), QString::fromStdString(tree.Path("pairsift.HLP")));
    const std::string scale = " at scale " + qEnvironmentVariable("QT_SCALE_FACTOR", "1").toStdString();
    for (const QFont& font : Fonts()) {
        TAppFont scoped(font);
        QFile::remove(QString::fromStdString(IniPath()));
        const std::string at = std::to_string(font.pointSize()) + " pt" + scale + ":";
        TProgramWindows w = CreateProgramWindows();
        std::unique_ptr<TMainForm> owner(w.MainForm);
        TMainForm& f = *w.MainForm;
        ExpectFits(&f, at + " main window", true);
        // A row holds one line of text and the check picture, which is
        // smaller than a line: the row grows with the font and with nothing else.
        auto* grid = f.findChild<QTableView*>("sgDupes");
        const QFontMetrics fm = grid->fontMetrics();
        const int row = grid->verticalHeader()->defaultSectionSize();
        EXPECT_GE(row, fm.height()) << at;
        EXPECT_LE(row, std::max(fm.height(), 12) + 4) << at;

        ExpectFits(w.OptionForm, at + " options");
        auto* folders = w.OptionForm->sgDrives;
        EXPECT_LE(folders->verticalHeader()->defaultSectionSize(), std::max(folders->fontMetrics().height(), 12) + 4)
            << at << " options";
        w.OptionForm->hide();
        ExpectFits(w.ExcludeForm, at + " exclusions");
        w.ExcludeForm->hide();
        f.HelpTopics1Click();
        ASSERT_NE(f.HelpViewer(), nullptr) << at;
        ExpectFits(f.HelpViewer(), at + " help");
        f.HelpViewer()->close();
        TAboutForm about(&f);
        ExpectFits(&about, at + " about box");
        about.hide();
        TPathLists pathLists(&f);
        const struct {
            const char* name;
            QDialog* dialog;
        } lists[] = {
            {"unreadable list", pathLists.Built(TPathList::Unreadable)},
            {"not removed list", pathLists.Built(TPathList::NotRemoved)},
            {"not restored list", pathLists.Built(TPathList::NotRestored)},
        };
        for (const auto& list : lists) {
            ExpectFits(list.dialog, at + " " + list.name);
            list.dialog->hide();
        }
    }
}

}  // namespace
