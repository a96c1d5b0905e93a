/*
 * Builds Qt menus from the rows and keeps actions, menus and attached buttons enabled or disabled
 * as the rows' conditions say. BuildMenuBar and BuildMenu create a menu and hand it to FillMenu,
 * which adds the matching rows and recurses into submenus. The entries remember the widgets made,
 * so Action, Menu and Choices give null until the menu concerned is built, and Update skips what
 * does not exist yet.
 */
#include "app/CommandTable.h"

#include "dialogs/Hint.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>
#include <cstring>
#include <utility>

// The null text is what FillMenu tests to tell a separator. Choice is -1 because 0 would already
// mean a choice.
TCommand Separator(TMenuId menu, const char* name)
{
    return {menu, name, nullptr, QKeySequence(), nullptr, {}, {}, -1};
}

// Names and texts stay plain pointers, so the strings behind them must outlive the table.
TCommandTable::TCommandTable(QObject* owner, std::vector<TMenuSpec> menus, std::vector<TCommand> commands)
    : owner_(owner)
{
    for (TMenuSpec& m : menus)
        menus_.push_back({std::move(m), nullptr, nullptr});
    for (TCommand& c : commands)
        commands_.push_back({std::move(c), nullptr, {}});
}

TCommandTable::TMenuEntry* TCommandTable::FindMenu(TMenuId id)
{
    for (TMenuEntry& m : menus_)
        if (m.Spec.Id == id)
            return &m;
    return nullptr;
}

const TCommandTable::TMenuEntry* TCommandTable::FindMenu(TMenuId id) const
{
    return const_cast<TCommandTable*>(this)->FindMenu(id);
}

void TCommandTable::BuildMenuBar(QMenuBar* bar)
{
    for (TMenuEntry& m : menus_)
        if (m.Spec.InMenuBar) {
            m.Menu = bar->addMenu(QString::fromUtf8(m.Spec.Text));
            m.Menu->setObjectName(m.Spec.Name);
            FillMenu(m);
        }
}

QMenu* TCommandTable::BuildMenu(TMenuId id, QWidget* parent)
{
    TMenuEntry* m = FindMenu(id);
    if (!m)
        return nullptr;
    // Build a menu once: a second call would point the rows' actions at the new menu, and Update
    // would no longer reach the old ones.
    m->Menu = new QMenu(parent);
    m->Menu->setObjectName(m->Spec.Name);
    FillMenu(*m);
    return m->Menu;
}

void TCommandTable::FillMenu(TMenuEntry& entry)
{
    QMenu* menu = entry.Menu;
    for (TCommandEntry& c : commands_) {
        const TCommand& spec = c.Spec;
        if (spec.Menu != entry.Spec.Id)
            continue;
        if (!spec.Text) {
            c.Action = menu->addSeparator();
            c.Action->setObjectName(spec.Name);
            continue;
        }
        QAction* a = menu->addAction(QString::fromUtf8(spec.Text));
        c.Action = a;
        a->setObjectName(spec.Name);
        if (spec.Hint)
            SetHint(a, HintFor(THintLine::Main, QString::fromUtf8(spec.Hint)));
        // A disabled action ignores its key, so each key follows its
        // command's state: Escape reaches Abort only while a scan runs.
        if (!spec.Key.isEmpty())
            a->setShortcut(spec.Key);
        // The group is made at the first choice row and belongs to the menu. With choices 0, 1 and
        // 2, 0 starts ticked, and triggering 2 unticks it, since a QActionGroup is exclusive by
        // default.
        if (spec.Choice >= 0) {
            if (!entry.Choices)
                entry.Choices = new QActionGroup(menu);
            a->setCheckable(true);
            a->setChecked(spec.Choice == 0);
            a->setData(spec.Choice);
            entry.Choices->addAction(a);
        }
        if (spec.Run)
            QObject::connect(a, &QAction::triggered, owner_, [run = spec.Run] { run(); });
    }
    // The last test keeps a menu that names itself as Parent from being filled into itself without
    // end.
    for (TMenuEntry& sub : menus_)
        if (!sub.Spec.InMenuBar && sub.Spec.Parent == entry.Spec.Id && sub.Spec.Id != entry.Spec.Id) {
            sub.Menu = menu->addMenu(QString::fromUtf8(sub.Spec.Text));
            sub.Menu->setObjectName(sub.Spec.Name);
            FillMenu(sub);
        }
}

// The first row of that name wins; an unknown name leaves the button unconnected. The button's
// enabled state changes at the next Update, not here.
void TCommandTable::AttachButton(const char* command, QToolButton* button)
{
    for (TCommandEntry& c : commands_)
        if (std::strcmp(c.Spec.Name, command) == 0) {
            c.Buttons.push_back(button);
            if (c.Spec.Run)
                QObject::connect(button, &QToolButton::clicked, owner_, [run = c.Spec.Run] { run(); });
            return;
        }
}

void TCommandTable::Update()
{
    for (TMenuEntry& m : menus_)
        if (m.Menu && m.Spec.Enabled)
            m.Menu->menuAction()->setEnabled(m.Spec.Enabled());
    for (TCommandEntry& c : commands_) {
        if (!c.Spec.Enabled)
            continue;
        // Asked once per row, so the action and its buttons get the same answer.
        const bool on = c.Spec.Enabled();
        if (c.Action)
            c.Action->setEnabled(on);
        for (QToolButton* b : c.Buttons)
            b->setEnabled(on);
    }
}

QAction* TCommandTable::Action(const char* name) const
{
    for (const TCommandEntry& c : commands_)
        if (std::strcmp(c.Spec.Name, name) == 0)
            return c.Action;
    return nullptr;
}

QMenu* TCommandTable::Menu(TMenuId id) const
{
    const TMenuEntry* m = FindMenu(id);
    return m ? m->Menu : nullptr;
}

QActionGroup* TCommandTable::Choices(TMenuId id) const
{
    const TMenuEntry* m = FindMenu(id);
    return m ? m->Choices : nullptr;
}
