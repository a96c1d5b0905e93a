// The table the window's menus, toolbar and pop-up menu are built from: the
// rows become named actions in order, the buttons and actions run their
// handler, and one update sets every control from its row's condition.
#include "tests/WindowsFixture.h"

#include "app/CommandTable.h"

#include "dialogs/Hint.h"

#include <QAction>
#include <QActionGroup>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>

namespace {

// For the application the widgets need.
using TCommandTableTest = TWindowsTest;

// A small window with four menus whose handlers and conditions read and write the fields here, so
// a test steers the table by setting open and ticked and sees what ran in runs and sorted. The
// lambdas hold this, so the fixture must stay where it was built. The table is declared after the
// window and is therefore destroyed before it.
struct TTableFixture {
    QMainWindow window;
    bool open = true, ticked = false;
    int runs = 0, sorted = -1;
    std::unique_ptr<TCommandTable> table;

    TTableFixture()
    {
        // Left empty on purpose: a row with no condition stays enabled through each update, as
        // Quit1 shows below.
        const std::function<bool()> always;
        // A row that names itself as parent stands on its own; SortGroups names Mark and so
        // becomes a submenu there.
        std::vector<TMenuSpec> menus = {
            {TMenuId::File, "File1", "&File", true, TMenuId::File, always},
            {TMenuId::Mark, "Mark1", "&Mark", true, TMenuId::Mark, [this] { return ticked; }},
            {TMenuId::SortGroups, "SortGroups1", "Sort &by", false, TMenuId::Mark, always},
            {TMenuId::Popup, "PopupMenu1", "", false, TMenuId::Popup, always},
        };
        // Open1 adds 1 and Quit1 adds 10, so the sum in runs tells which handlers ran and how
        // often. The last number is the value of a choice, 0 or 1 here, and -1 for rows that are
        // no choice.
        std::vector<TCommand> commands = {
            {TMenuId::File, "Open1", "&Open", Qt::Key_F3, "Open it", [this] { ++runs; }, [this] { return open; }, -1},
            Separator(TMenuId::File, "N1"),
            {TMenuId::File, "Quit1", "&Quit", QKeySequence(), nullptr, [this] { runs += 10; }, always, -1},
            {TMenuId::Mark, "Clear1", "&Clear", QKeySequence(), "Clear all", {}, always, -1},
            {TMenuId::SortGroups, "ByName1", "&Name", QKeySequence(), nullptr, [this] { sorted = 0; }, always, 0},
            {TMenuId::SortGroups, "BySize1", "&Size", QKeySequence(), nullptr, [this] { sorted = 1; }, always, 1},
            {TMenuId::Popup, "Check1", "&Check", QKeySequence(), "Check it", {}, [this] { return open; }, -1},
        };
        table = std::make_unique<TCommandTable>(&window, std::move(menus), std::move(commands));
        table->BuildMenuBar(window.menuBar());
        // The pop-up menu is built by its own call, with the window as parent, so that Find can
        // reach its actions too.
        table->BuildMenu(TMenuId::Popup, &window);
    }
    // Searches the window's whole object tree by object name and gives nullptr when nothing has
    // that name.
    QAction* Find(const char* name) const { return window.findChild<QAction*>(name); }
};

QStringList Names(const QMenu* menu)
{
    QStringList names;
    for (const QAction* a : menu->actions())
        names << a->objectName();
    return names;
}

TEST_F(TCommandTableTest, RowsBecomeNamedActionsInTheirMenusInOrder)
{
    TTableFixture t;
    EXPECT_EQ(Names(t.table->Menu(TMenuId::File)), (QStringList{"Open1", "N1", "Quit1"}));
    EXPECT_TRUE(t.Find("N1")->isSeparator());
    // A submenu follows its parent's own rows.
    QMenu* mark = t.table->Menu(TMenuId::Mark);
    // Clear1 and the submenu's own action; the count must hold before the second is indexed.
    ASSERT_EQ(mark->actions().size(), 2);
    EXPECT_EQ(mark->actions()[1]->menu(), t.table->Menu(TMenuId::SortGroups));
    EXPECT_EQ(t.window.findChild<QMenu*>("SortGroups1"), t.table->Menu(TMenuId::SortGroups));
    EXPECT_EQ(Names(t.table->Menu(TMenuId::Popup)), (QStringList{"Check1"}));

    QAction* open = t.Find("Open1");
    EXPECT_EQ(open->text(), "&Open");
    EXPECT_EQ(open->shortcut(), QKeySequence(Qt::Key_F3));
    EXPECT_EQ(HintOf(open), HintFor(THintLine::Main, "Open it"));
    // A row whose hint is nullptr ends up with an empty hint.
    EXPECT_EQ(HintOf(t.Find("Quit1")), "");
    EXPECT_TRUE(t.Find("Quit1")->shortcut().isEmpty());

    // Choices: exclusive, the first ticked, each carrying its value.
    QActionGroup* choices = t.table->Choices(TMenuId::SortGroups);
    ASSERT_NE(choices, nullptr);
    EXPECT_TRUE(choices->isExclusive());
    EXPECT_EQ(choices->actions(), (QList<QAction*>{t.Find("ByName1"), t.Find("BySize1")}));
    EXPECT_TRUE(t.Find("ByName1")->isChecked());
    EXPECT_FALSE(t.Find("BySize1")->isChecked());
    EXPECT_EQ(t.Find("BySize1")->data().toInt(), 1);
    EXPECT_EQ(t.table->Choices(TMenuId::File), nullptr);
}

TEST_F(TCommandTableTest, ActionsAndButtonsRunTheirRowsHandlerAsTheOwners)
{
    TTableFixture t;
    // The window owns the button and deletes it.
    auto* button = new QToolButton(&t.window);
    t.table->AttachButton("Open1", button);
    t.Find("Open1")->trigger();
    button->click();
    t.Find("Quit1")->trigger();
    // One for the action, one for the button and ten for Quit1: 1 + 1 + 10 = 12.
    EXPECT_EQ(t.runs, 12);
    t.Find("BySize1")->trigger();
    EXPECT_EQ(t.sorted, 1);
    EXPECT_TRUE(t.Find("BySize1")->isChecked());
    EXPECT_FALSE(t.Find("ByName1")->isChecked());
    // The connections are the owner's: disconnecting the owner silences them.
    QObject::disconnect(t.Find("Open1"), SIGNAL(triggered(bool)), &t.window, nullptr);
    QObject::disconnect(button, SIGNAL(clicked(bool)), &t.window, nullptr);
    t.Find("Open1")->trigger();
    button->click();
    // Still 12; a connection left on either the action or the button would have added 1.
    EXPECT_EQ(t.runs, 12);
}

TEST_F(TCommandTableTest, OneUpdateSetsEveryControlFromItsCondition)
{
    TTableFixture t;
    auto* button = new QToolButton(&t.window);
    t.table->AttachButton("Open1", button);
    QAction* markMenu = t.table->Menu(TMenuId::Mark)->menuAction();
    // The fixture starts with open true, so the passes switch the controls off, on and off again.
    // ticked is always the opposite, which shows that the Mark menu follows its own row's
    // condition and not that of Open1.
    for (bool on : {false, true, false}) {
        t.open = on;
        t.ticked = !on;
        t.table->Update();
        EXPECT_EQ(t.Find("Open1")->isEnabled(), on);
        EXPECT_EQ(button->isEnabled(), on);
        EXPECT_EQ(t.Find("Check1")->isEnabled(), on);
        EXPECT_EQ(markMenu->isEnabled(), !on);
        EXPECT_TRUE(t.Find("Quit1")->isEnabled());
    }
    EXPECT_EQ(t.table->Action("Check1"), t.Find("Check1"));
    // An unknown name gives nullptr.
    EXPECT_EQ(t.table->Action("Nothing1"), nullptr);
}

}  // namespace
