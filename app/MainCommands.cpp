// The main window's commands: one row each, from which the menus, the
// toolbar's buttons and the grid's pop-up menu are built and by which each is
// enabled. The names, texts, keys and hints are those of the window's design,
// which the help, the tests and the scripts use.
#include "app/MainForm.h"

#include <QKeySequence>
#include <functional>

// The conditions capture this and read the form's flags when they are called, so the table holds
// no copy of any state. Code that changes on_, undoReady_, unreadableListed_ or mouseRow_ has to
// see that UpdateCommands runs before the user looks at the commands again. The captured pointer
// also means that the table must not be used after the form is gone.
std::unique_ptr<TCommandTable> TMainForm::BuildCommands()
{
    using F = TMainForm;
    using M = TMenuId;
    // Binds a handler without arguments to this form, so that a row below needs to name just the
    // method. The sort commands share one handler that takes an order, which is why they go
    // through sortBy instead.
    auto on = [this](void (F::*handler)()) { return std::function<void()>([this, handler] { (this->*handler)(); }); };
    auto sortBy = [this](TGroupOrder order) {
        return std::function<void()>([this, order] { SortGroupsClick(order); });
    };
    // Left empty on purpose: an empty function stands for "no condition". It has to be tested
    // before a call, since calling an empty std::function throws std::bad_function_call.
    const std::function<bool()> always;
    // This condition and the next three each read one switch of on_, which SetCommandStates sets
    // as scans, deletes and undos start and end.
    const std::function<bool()> setup = [this] { return on_.Setup; };
    const std::function<bool()> scan = [this] { return on_.Scan; };
    const std::function<bool()> abort = [this] { return on_.Abort; };
    const std::function<bool()> results = [this] { return on_.Results; };
    // Reads the worked-out flag instead of a plain switch, because undo needs two things at once:
    // a state that allows it and a journal that is not empty. RefreshUndo combines them.
    const std::function<bool()> undo = [this] { return undoReady_; };
    // Set by ShowUnreadableCount from the scan's log and independent of SetCommandStates, so the
    // list can still be opened while the other commands are held.
    const std::function<bool()> unreadable = [this] { return unreadableListed_; };
    // The pop-up menu acts on the row under the pointer; a protected file can never be checked.
    const std::function<bool()> onRow = [this] { return mouseRow_ > 0; };
    // The row is tested first, so IsProtected is not asked about -1 (pointer outside the rows) or
    // 0 (no data row).
    const std::function<bool()> checkable = [this] { return mouseRow_ > 0 && !dupesModel_->IsProtected(mouseRow_); };
    const QKeySequence none;
    // Given to the commands that are not one of a set of choices. The sort commands give the
    // number of their TGroupOrder in this place, and ShowSortOrder finds the entry to tick by
    // comparing that number with the grid's order.
    const int no = -1;

    // A row whose second menu id repeats its first stands by itself; SortGroups names Mark there
    // and so hangs below it as a submenu. The condition of Mark therefore covers sorting as well,
    // and HeadingClick, which sorts without going through the menu, has to test on_.Mark itself.
    std::vector<TMenuSpec> menus = {
        {M::File, "File1", "&File", true, M::File, always},
        {M::Action, "Action1", "&Action", true, M::Action, always},
        // Rules that set many check marks at once, and the order of the groups.
        {M::Mark, "Mark1", "&Mark", true, M::Mark, [this] { return on_.Mark; }},
        {M::SortGroups, "SortGroups1", "Sort &groups by", false, M::Mark, always},
        {M::Help, "Help1", "&Help", true, M::Help, always},
        {M::Popup, "PopupMenu1", "", false, M::Popup, always},
    };
    // The position of a row counts within its menu, because the separators divide the rows around
    // them. The second field is the name by which ToolbarButtons refers to a command, so a name
    // changed here must be changed there too. The rows of Mark and SortGroups carry no condition
    // of their own, since the Mark menu's condition governs them. The pop-up rows depend on the
    // row under the pointer instead of the switches in on_.
    std::vector<TCommand> commands = {
        {M::File, "Exit1", "E&xit", QKeySequence(Qt::CTRL | Qt::Key_Q), nullptr, on(&F::Exit1Click), always, no},
        {M::Action, "Options1", "&Options...", none, "Set scanning options", on(&F::btnOptionsClick), setup, no},
        {M::Action, "Exclude1", "&Exclusions...", none, nullptr, on(&F::Exclude1Click), setup, no},
        {M::Action, "StartScan1", "&Start Scan", Qt::Key_F5, "Scan for duplicates", on(&F::btnScanClick), scan, no},
        {M::Action, "Abort1", "&Abort Scan", Qt::Key_Escape, "Halt scanning process", on(&F::btnAbortClick), abort, no},
        Separator(M::Action, "N1"),
        {M::Action, "Delete1", "&Delete checked files", Qt::Key_Delete, "Delete files that are check-marked",
         on(&F::btnDelClick), results, no},
        {M::Action, "Replace1", "Delete or &replace checked files...", QKeySequence(Qt::SHIFT | Qt::Key_Delete),
         "Choose how the checked files go: as the options say, or replaced by links to a kept copy",
         on(&F::Replace1Click), results, no},
        {M::Action, "Undo1", "&Undo last delete", QKeySequence(Qt::CTRL | Qt::Key_Z),
         "Put the files of the last delete back where they were", on(&F::Undo1Click), undo, no},
        {M::Action, "SaveList1", "Save list to &file", QKeySequence(Qt::CTRL | Qt::Key_S),
         "Save results list to .RTF file", on(&F::SaveList1Click), results, no},
        {M::Action, "SaveListAs1", "Save &list as...", none, "Save results list as RTF, CSV or JSON",
         on(&F::SaveListAs1Click), results, no},
        {M::Action, "ShowUnreadable1", "Show u&nreadable files...", none,
         "List the files and folders the scan could not read", on(&F::ShowUnreadable1Click), unreadable, no},
        {M::Mark, "MarkNewest1", "All but &newest", none, "In every group, check all files but the newest",
         on(&F::MarkNewest1Click), always, no},
        {M::Mark, "MarkOldest1", "All but &oldest", none, "In every group, check all files but the oldest",
         on(&F::MarkOldest1Click), always, no},
        {M::Mark, "MarkShortest1", "All but &shortest path", none,
         "In every group, check all files but the one with the shortest path", on(&F::MarkShortest1Click), always, no},
        {M::Mark, "MarkFolder1", "All in &folder...", none,
         "Check the files below a folder, keeping one file of each group", on(&F::MarkFolder1Click), always, no},
        Separator(M::Mark, "N3"),
        {M::Mark, "ClearMarks1", "&Clear all marks", none, "Uncheck every file", on(&F::ClearMarks1Click), always, no},
        Separator(M::Mark, "N4"),
        {M::SortGroups, "SortFound1", "&Found order", none, "Show the groups in the order the scan found them",
         sortBy(TGroupOrder::Found), always, int(TGroupOrder::Found)},
        {M::SortGroups, "SortWasted1", "&Wasted space", none, "Show the groups that waste the most space first",
         sortBy(TGroupOrder::WastedSpace), always, int(TGroupOrder::WastedSpace)},
        {M::SortGroups, "SortSize1", "&Size", none, "Show the groups of the largest files first",
         sortBy(TGroupOrder::Size), always, int(TGroupOrder::Size)},
        {M::SortGroups, "SortName1", "&Name", none, "Show the groups in the order of their file names",
         sortBy(TGroupOrder::Name), always, int(TGroupOrder::Name)},
        {M::SortGroups, "SortFolder1", "F&older", none, "Show the groups in the order of their folders",
         sortBy(TGroupOrder::Folder), always, int(TGroupOrder::Folder)},
        {M::SortGroups, "SortDate1", "&Modified", none, "Show the groups of the newest files first",
         sortBy(TGroupOrder::Date), always, int(TGroupOrder::Date)},
        {M::Help, "HelpTopics1", "&Help Topics", Qt::Key_F1, "Invoke the Help system", on(&F::HelpTopics1Click), always,
         no},
        Separator(M::Help, "N2"),
        {M::Help, "AboutPairsift1", "&About Pairsift...", none, "View Copyright information",
         on(&F::AboutPairsift1Click), always, no},
        {M::Popup, "CheckOne1", "&Check One", none, "Check clicked-on file", on(&F::CheckOne1Click), checkable, no},
        {M::Popup, "UncheckOne1", "&Uncheck One", none, "Un-check clicked-on file", on(&F::UncheckOne1Click), onRow,
         no},
        {M::Popup, "CheckGroup1", "Check &Group (Except One)", none, "Un-check clicked-on file; check all of its dupes",
         on(&F::CheckGroup1Click), onRow, no},
        {M::Popup, "UncheckGroup1", "Uncheck G&roup", none, "Un-check clicked-on file; un-check all of its dupes",
         on(&F::UncheckGroup1Click), onRow, no},
        {M::Popup, "CountGroup1", "Coun&t Group", none, "Count the number of items in this group",
         on(&F::CountGroup1Click), onRow, no},
        Separator(M::Popup, "N5"),
        {M::Popup, "Open1", "&Open", none, "Open the file with its default application", on(&F::Open1Click), onRow, no},
        {M::Popup, "OpenFolder1", "Open containing &folder", none, "Show the file in the file manager",
         on(&F::OpenFolder1Click), onRow, no},
    };
    return std::make_unique<TCommandTable>(this, std::move(menus), std::move(commands));
}

// Each button refers to a command of BuildCommands by name and then gives its own object name,
// picture and hint. The hints are worded separately from those of the menu: Options1 says "Set
// scanning options" there and "Set options for duplicate scanning" here, so a change of wording
// has to be made in both places. The last field is true for the four buttons that show their hint
// while disabled.
std::vector<TToolButtonSpec> TMainForm::ToolbarButtons()
{
    // The null command name is what marks a gap, so it must be tested before a command is looked
    // up. The glyph is a filler, needed because the field has no empty value here.
    const TToolButtonSpec gap = {nullptr, nullptr, TGlyph::Exit, nullptr, false};
    // Options, Scan, Abort and Delete show their hints while disabled too.
    return {
        {"Exit1", "btnExit", TGlyph::Exit, "Exit the program", false},
        gap,
        {"Options1", "btnOptions", TGlyph::Options, "Set options for duplicate scanning", true},
        {"Exclude1", "btnExclude", TGlyph::Exclude, "Exclude folders, files, or extensions", false},
        {"StartScan1", "btnScan", TGlyph::Scan, "Begin scanning for duplicates", true},
        {"Abort1", "btnAbort", TGlyph::Abort, "Abort scanning process", true},
        gap,
        {"SaveList1", "btnSave", TGlyph::Save, "Save results list to .RTF file", false},
        {"Delete1", "btnDel", TGlyph::Delete, "Delete checked files", true},
        gap,
        {"HelpTopics1", "btnHelp", TGlyph::Help, "Invoke the Help system", false},
        {"AboutPairsift1", "BitBtn1", TGlyph::About, "View Copyright information", false},
    };
}
