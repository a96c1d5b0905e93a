#pragma once
// The window's commands as one table: each row names its action, its menu
// text, key, status-line hint, what it does and when it may be used. The
// menus, the toolbar's buttons and the grid's pop-up menu are built from the
// rows, and one update sets every control's enabled state from the rows'
// conditions, so a command never has two states in two places.
#include "app/Pictures.h"

#include <QKeySequence>
#include <functional>
#include <vector>

class QAction;
class QActionGroup;
class QMenu;
class QMenuBar;
class QObject;
class QToolButton;
class QWidget;

enum class TMenuId { File, Action, Mark, SortGroups, Help, Popup };

// A menu of the menu bar, or a menu inside another (Parent).
struct TMenuSpec {
    TMenuId Id;
    const char* Name;  // the menu's object name
    const char* Text;
    bool InMenuBar;  // else a submenu of Parent, added after Parent's rows so far
    TMenuId Parent;
    std::function<bool()> Enabled;  // empty: always
};

struct TCommand {
    TMenuId Menu;
    const char* Name;  // the action's object name
    const char* Text;  // null: a separator
    QKeySequence Key;
    const char* Hint;  // the status-line hint, or null
    std::function<void()> Run;
    std::function<bool()> Enabled;  // empty: always
    // 0 or more: one of its menu's exclusive choices, carried as the
    // action's data; choice 0 is ticked at first.
    int Choice;
};

// A toolbar button and the command it runs; a row without a command is the
// gap between two groups of buttons.
struct TToolButtonSpec {
    const char* Command;
    const char* Name;  // the button's object name
    TGlyph Glyph;
    const char* Hint;  // also the button's tooltip and accessible name
    // A disabled button gets no mouse moves; the toolbar shows its hint for it.
    bool HintWhenDisabled;
};

TCommand Separator(TMenuId menu, const char* name);

class TCommandTable {
public:
    // The handlers run in owner's context: connections to them are owner's.
    TCommandTable(QObject* owner, std::vector<TMenuSpec> menus, std::vector<TCommand> commands);

    // Adds the menus to the bar and their rows to them, in the table's order.
    void BuildMenuBar(QMenuBar* bar);
    // A menu of its own (the pop-up menu) with its rows.
    QMenu* BuildMenu(TMenuId id, QWidget* parent);
    // The button runs the command and follows its enabled state.
    void AttachButton(const char* command, QToolButton* button);
    // Every action, menu and button to its row's condition.
    void Update();

    QAction* Action(const char* name) const;
    QMenu* Menu(TMenuId id) const;
    // The exclusive choices of a menu, if it has any.
    QActionGroup* Choices(TMenuId id) const;

private:
    struct TMenuEntry {
        TMenuSpec Spec;
        QMenu* Menu = nullptr;
        QActionGroup* Choices = nullptr;
    };
    struct TCommandEntry {
        TCommand Spec;
        QAction* Action = nullptr;
        std::vector<QToolButton*> Buttons;
    };
    TMenuEntry* FindMenu(TMenuId id);
    const TMenuEntry* FindMenu(TMenuId id) const;
    void FillMenu(TMenuEntry& entry);

    QObject* owner_;
    std::vector<TMenuEntry> menus_;
    std::vector<TCommandEntry> commands_;
};
