/*
 * Edits four sorted lists of what a scan ignores or protects, plus a switch, and moves them
 * between the settings file and the list boxes. The constructor builds the controls, fills them
 * from the settings and only then hands the form to the host, so the host sees a complete state.
 * Entries from files, pickers and edit boxes all pass through AddItemBytes, which keeps each list
 * sorted and refuses duplicates. Each item carries its exact bytes beside its visible text, and
 * saving reads the bytes. One Remove button serves all four lists, so it follows both the focus
 * and the selection.
 */
#include "dialogs/ExcludeForm.h"

#include "dialogs/DialogHost.h"
#include "dialogs/Hint.h"
#include "dialogs/ScreenFit.h"
#include "dialogs/UserPrompts.h"
#include "platform/AppFiles.h"
#include "platform/Exceptions.h"
#include "platform/PathUtil.h"
#include "settings/SettingsSchema.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// A list whose items are told apart by letter case too.
const char* const kCaseSensitiveList = "caseSensitiveItems";

// The bytes an item stands for, kept beside its text, which may have lost
// some (a name that is not UTF-8).
constexpr int kBytesRole = Qt::UserRole + 1;

// An item without stored bytes gives an invalid QVariant and falls back to its text as UTF-8. An
// empty byte array is still a valid value and is returned as it is.
QByteArray BytesOf(const QListWidgetItem* item)
{
    const QVariant bytes = item->data(kBytesRole);
    return bytes.isValid() ? bytes.toByteArray() : item->text().toUtf8();
}

}  // namespace

// The host is called back before this constructor has returned, so it must work with the form it
// is passed rather than with a pointer it is about to receive.
TExcludeForm::TExcludeForm(TDialogHost& host, QWidget* parent) : QDialog(parent), host_(host)
{
    BuildControls();
    ReadSettings();
    host_.TakeExclusions(*this);
}

// Runs before ReadSettings, which writes straight into the widgets made here. The signals are
// connected at the end, once every control a handler touches exists.
void TExcludeForm::BuildControls()
{
    setObjectName("ExcludeForm");
    setWindowTitle("Pairsift Exclusions");
    SetHint(this, "3");
    setMouseTracking(true);
    SetHintArea(this);

    auto named = [](QWidget* w, const char* name, const char* hint) {
        w->setObjectName(name);
        SetHint(w, hint);
    };
    cbEnableEx = new QCheckBox("&Enable Exclusions", this);
    named(cbEnableEx, "cbEnableEx", "3Enable/disable without changing lists");
    btnFolder = new QPushButton("Add f&older", this);
    named(btnFolder, "btnFolder", "3Browse to choose a new excluded folder");
    lbFolder = new QListWidget(this);
    named(lbFolder, "lbFolder", "3Files in these folders will be ignored");
    btnFilename = new QPushButton("Add &filename", this);
    named(btnFilename, "btnFilename", "3Exclude a particular filename");
    btnExtension = new QPushButton("Add e&xtension", this);
    named(btnExtension, "btnExtension", "3Exclude files with this extension");
    ebFilename = new QLineEdit(this);
    named(ebFilename, "ebFilename", "3Enter filename to exclude (no wildcards)");
    ebExtension = new QLineEdit(this);
    named(ebExtension, "ebExtension", "3Enter extension to ignore (no wildcards)");
    lbFilename = new QListWidget(this);
    named(lbFilename, "lbFilename", "3These filenames will be ignored");
    lbExtension = new QListWidget(this);
    named(lbExtension, "lbExtension", "3Files with these extensions will be ignored");
    lblProtected = new QLabel("Protected folders", this);
    lblProtected->setObjectName("lblProtected");
    btnProtect = new QPushButton("Add &protected folder", this);
    named(btnProtect, "btnProtect", "3Browse to choose a folder whose files are never checked");
    lbProtected = new QListWidget(this);
    named(lbProtected, "lbProtected", "3Files in these folders are shown but never checked or removed");
    lblProtected->setBuddy(lbProtected);
    // Folders that differ only in letter case are different folders here, and
    // dropping one would leave it unprotected.
    lbProtected->setProperty(kCaseSensitiveList, true);
    // AddItemBytes reads this property, so a caller that adds a folder without passing paths =
    // true, as the first-run items do, still gets the exact comparison.
    lbFolder->setProperty(kCaseSensitiveList, true);
    btnRemove = new QPushButton("&Remove highlighted item", this);
    named(btnRemove, "btnRemove", "3Remove highlighted item in active listbox");
    // The list box with the focus must stay the active control while Remove is clicked.
    btnRemove->setFocusPolicy(Qt::NoFocus);
    // Nothing is selected yet; lbSharedClick and SharedEnter turn the button on when a list has a
    // highlighted item.
    btnRemove->setEnabled(false);
    btnHelp = new QPushButton("&Help", this);
    named(btnHelp, "btnHelp", "3Display help for Exclusions dialog");
    btnCancel = new QPushButton("Cancel", this);
    named(btnCancel, "btnCancel", "3Close this dialog without changing options.");
    btnOk = new QPushButton("OK", this);
    named(btnOk, "btnOk", "3Close this dialog and accept changes.");
    btnOk->setDefault(true);
    pnlStatus = new QLabel(this);
    pnlStatus->setObjectName("pnlStatus");
    pnlStatus->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pnlStatus->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Hint texts are shown letter for letter, so a "<" in one is not taken for markup.
    pnlStatus->setTextFormat(Qt::PlainText);
    // One line of text always fits, whatever the font.
    pnlStatus->setMinimumHeight(pnlStatus->fontMetrics().height() + 8);

    // Every size comes from the desktop's font through the layouts; the
    // widgets stay children of the dialog itself, so their geometry is the
    // dialog's coordinates, as the pointer hints expect.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* body = new QVBoxLayout;
    const int gap = fontMetrics().height() / 2;
    body->setContentsMargins(gap, gap, gap, gap);
    body->addWidget(cbEnableEx);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(btnFolder);
    folderRow->addStretch(1);
    body->addLayout(folderRow);
    body->addWidget(lbFolder, 1);
    auto* lists = new QGridLayout;
    lists->addWidget(btnFilename, 0, 0, Qt::AlignLeft);
    lists->addWidget(btnExtension, 0, 1);
    lists->addWidget(ebFilename, 1, 0);
    lists->addWidget(ebExtension, 1, 1);
    lists->addWidget(lbFilename, 2, 0);
    lists->addWidget(lbExtension, 2, 1);
    // Spare width is shared two to one, as file names run longer than extensions.
    lists->setColumnStretch(0, 2);
    lists->setColumnStretch(1, 1);
    body->addSpacing(gap);
    body->addLayout(lists, 1);
    body->addSpacing(gap);
    auto* protectRow = new QHBoxLayout;
    protectRow->addWidget(lblProtected);
    protectRow->addStretch(1);
    protectRow->addWidget(btnProtect);
    body->addLayout(protectRow);
    body->addWidget(lbProtected, 1);
    body->addWidget(btnRemove);
    body->addSpacing(gap);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnHelp);
    buttons->addStretch(1);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnOk);
    body->addLayout(buttons);
    outer->addLayout(body, 1);
    outer->addWidget(pnlStatus);
    // Lists of a few lines each by default, in lines of the font in use.
    const int line = fontMetrics().height();
    for (QListWidget* list : {lbFolder, lbFilename, lbExtension, lbProtected})
        list->setMinimumHeight(line * 4);
    // With a font 16 pixels high this asks for 416 x 576, and each list above gets at least 64
    // pixels; SizeOnScreen has the last word on the size.
    resize(SizeOnScreen(this, QSize(line * 26, line * 36)));
    // Places the controls now, so their places are known before the first show.
    outer->activate();

    for (QListWidget* list : {lbFolder, lbFilename, lbExtension, lbProtected}) {
        list->setUniformItemSizes(true);
        connect(list, &QListWidget::itemSelectionChanged, this, [this, list] { lbSharedClick(list); });
    }
    QWidget* order[] = {cbEnableEx,  btnFolder,   lbFolder,   btnFilename, ebFilename, lbFilename, btnExtension,
                        ebExtension, lbExtension, btnProtect, lbProtected, btnHelp,    btnCancel,  btnOk};
    // Links neighbours in pairs, 13 calls for the 14 controls; the bound i + 1 keeps the last pair
    // inside the array. Remove is left out because it takes no focus.
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);
    // The filter sees the focus arrive at each of these controls, which is how Remove is switched
    // off when the user leaves the lists.
    for (QWidget* w : order)
        w->installEventFilter(this);

    connect(btnFolder, &QPushButton::clicked, this, [this] { btnFolderClick(); });
    connect(btnProtect, &QPushButton::clicked, this, [this] { btnProtectClick(); });
    connect(btnFilename, &QPushButton::clicked, this, [this] { btnFilenameClick(); });
    connect(btnExtension, &QPushButton::clicked, this, [this] { btnExtensionClick(); });
    connect(ebFilename, &QLineEdit::textChanged, this, [this] { ebFilenameChange(); });
    connect(ebExtension, &QLineEdit::textChanged, this, [this] { ebExtensionChange(); });
    connect(btnRemove, &QPushButton::clicked, this, [this] { btnRemoveClick(); });
    connect(btnHelp, &QPushButton::clicked, this, [this] { btnHelpClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
}

// Fills the dialog from the settings file and, on a first start, adds suggested items to the lists
// that came back empty. A list that already holds something is left alone, so the suggestions
// never mix with stored entries.
void TExcludeForm::ReadSettings()
{
    TIniFile ini = ProgramSettingsFile();
    // Asked before MarkStarted works on the same settings, so that the mark cannot change the
    // answer the rest of this method depends on.
    const bool firstTime = IsFirstStart(ini);
    try {
        MarkStarted(ini);
    } catch (const Exception& e) {
        // A mark that cannot be stored is reported but does not stop the start: the lists are
        // still loaded and filled below.
        ShowMessage(this, QString::fromStdString(e.Message()));
    }
    const TExclusions stored = LoadExclusions(ini);
    // The switch is set here because SetExclusions deliberately leaves it as it stands.
    cbEnableEx->setChecked(stored.Enabled);
    SetExclusions(stored);
    if (firstTime && lbFolder->count() == 0) {
        // Scratch files come and go there, and the work files of a scan live
        // beside the program. There is no Windows folder here, so the
        // Windows 95 backup folder has no counterpart.
        const QString temp = WithoutTrailingSlash(QDir::tempPath());
        if (!temp.isEmpty())
            AddItem(lbFolder, temp);
        const QString exe = QFile::decodeName(QByteArray::fromStdString(ExecutablePath()));
        // If the program lies in the temporary folder itself, AddItem finds the same path already
        // there and the list keeps one entry.
        AddItem(lbFolder, WithoutTrailingSlash(QFileInfo(exe).absolutePath()));
    }
    if (firstTime && lbFilename->count() == 0) {
        // Folder-view caches that file managers of other systems leave on
        // shared drives: identical everywhere and never worth keeping twice.
        for (const char* name : {".DS_Store", "Thumbs.db", "desktop.ini"})
            AddItem(lbFilename, name);
    }
    if (firstTime && lbExtension->count() == 0) {
        // Temporary, editor swap and half-downloaded files.
        for (const char* ext : {".tmp", ".swp", ".part"})
            AddItem(lbExtension, ext);
    }
}

// Takes a snapshot by value: later edits in the dialog do not reach a copy handed out earlier. The
// lists are given even when the switch is off, which is what lets it be turned on again without
// losing them.
TExclusions TExcludeForm::Exclusions() const
{
    TExclusions e;
    e.Enabled = cbEnableEx->isChecked();
    e.Folders = ItemBytes(lbFolder);
    e.Names = ItemBytes(lbFilename);
    e.Extensions = ItemBytes(lbExtension);
    e.Protected = ItemBytes(lbProtected);
    return e;
}

void TExcludeForm::SetExclusions(const TExclusions& e)
{
    SetItemBytes(lbFolder, e.Folders, true);
    SetItemBytes(lbFilename, e.Names);
    SetItemBytes(lbExtension, e.Extensions);
    SetItemBytes(lbProtected, e.Protected, true);
}

QStringList TExcludeForm::Items(const QListWidget* list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->item(i)->text();
    return items;
}

// Clears first and then inserts one by one, so the order of the input does not matter and repeated
// entries collapse into the first.
void TExcludeForm::SetItems(QListWidget* list, const QStringList& items, bool paths)
{
    list->clear();
    for (const QString& item : items)
        AddItem(list, item, paths);
}

// For text the user typed or picked, the UTF-8 form of the text serves as the item's bytes.
bool TExcludeForm::AddItem(QListWidget* list, const QString& item, bool paths)
{
    return AddItemBytes(list, item, item.toUtf8(), paths);
}

// Walks the list to the first item that sorts after the new one, ignoring case, and inserts there.
// With "a.txt" and "c.txt" present, "B.txt" passes the first, stops at the second and lands at
// position 1; if nothing sorts later, pos ends at count() and the item is appended. Returns false,
// changing nothing, on a duplicate. The early stop relies on the list being sorted, so items must
// not be put in by another way.
bool TExcludeForm::AddItemBytes(QListWidget* list, const QString& text, const QByteArray& bytes, bool paths)
{
    const bool caseSensitive = paths || list->property(kCaseSensitiveList).toBool();
    int pos = 0;
    for (; pos < list->count(); ++pos) {
        const QListWidgetItem* there = list->item(pos);
        // Order ignores case even in a list of paths. There "/Data" and "/data" compare as 0 but
        // differ in bytes, so the walk goes on and the new one is placed after the other; in a
        // list of extensions ".TMP" is refused when ".tmp" is present.
        const int c = QString::compare(there->text(), text, Qt::CaseInsensitive);
        // Two names that are not UTF-8 may show alike; the bytes tell them apart.
        if (c == 0 && (caseSensitive ? BytesOf(there) == bytes : true))
            return false;
        if (c > 0)
            break;
    }
    auto* added = new QListWidgetItem(text);
    added->setData(kBytesRole, bytes);
    // The list widget takes ownership of the item here, which is why btnRemoveClick has to delete
    // what it takes out.
    list->insertItem(pos, added);
    return true;
}

std::vector<std::string> TExcludeForm::ItemBytes(const QListWidget* list)
{
    std::vector<std::string> items;
    for (int i = 0; i < list->count(); ++i)
        items.push_back(BytesOf(list->item(i)).toStdString());
    return items;
}

// Keeps the given bytes next to a text decoded from them. The decoding replaces what is not valid
// UTF-8, so the bytes could not be won back from the text afterwards.
void TExcludeForm::SetItemBytes(QListWidget* list, const std::vector<std::string>& items, bool paths)
{
    list->clear();
    for (const std::string& item : items) {
        const QByteArray bytes = QByteArray::fromStdString(item);
        AddItemBytes(list, QString::fromUtf8(bytes), bytes, paths);
    }
}

void TExcludeForm::btnFolderClick()
{
    const QString chosen = PickFolder(this, QString());
    // An empty answer means that no folder was chosen. The second test drops a path that is not,
    // or is no longer, a folder.
    if (chosen.isEmpty() || !QFileInfo(chosen).isDir())
        return;
    AddItem(lbFolder, chosen, true);
}

void TExcludeForm::btnProtectClick()
{
    const QString chosen = PickFolder(this, QString());
    if (chosen.isEmpty() || !QFileInfo(chosen).isDir())
        return;
    AddItem(lbProtected, WithoutTrailingSlash(chosen), true);
}

// The button's state follows textChanged, which does not fire until the box first changes, so an
// empty text is turned away here too. Clearing the box afterwards disables the button through
// ebFilenameChange, even when AddItem refused a duplicate.
void TExcludeForm::btnFilenameClick()
{
    if (ebFilename->text().isEmpty())
        return;
    AddItem(lbFilename, ebFilename->text());
    ebFilename->clear();
}

void TExcludeForm::btnExtensionClick()
{
    QString ext = ebExtension->text();
    if (ext.isEmpty())
        return;
    // Both "bak" and ".bak" end up as ".bak", so the two spellings count as one entry.
    if (!ext.startsWith('.'))
        ext.prepend('.');
    AddItem(lbExtension, ext);
    ebExtension->clear();
}

void TExcludeForm::ebFilenameChange() { btnFilename->setEnabled(!ebFilename->text().isEmpty()); }
void TExcludeForm::ebExtensionChange() { btnExtension->setEnabled(!ebExtension->text().isEmpty()); }

void TExcludeForm::lbSharedClick(QListWidget* list) { btnRemove->setEnabled(!list->selectedItems().isEmpty()); }

// Called for each control that gains the focus. The cast gives null for anything but a list box,
// and then Remove is disabled; a list with an item still highlighted enables it again on return.
void TExcludeForm::SharedEnter(QWidget* control)
{
    auto* list = qobject_cast<QListWidget*>(control);
    btnRemove->setEnabled(list && !list->selectedItems().isEmpty());
}

// Finds which list Remove acts on, by the dialog's focus widget. This works during a click on
// Remove only because that button never takes the focus.
QListWidget* TExcludeForm::ActiveList() const
{
    QWidget* active = focusWidget();
    for (QListWidget* list : {lbFolder, lbFilename, lbExtension, lbProtected})
        if (active == list)
            return list;
    return nullptr;
}

void TExcludeForm::btnRemoveClick()
{
    QListWidget* list = ActiveList();
    if (!list)
        return;
    const QList<QListWidgetItem*> selected = list->selectedItems();
    if (!selected.isEmpty()) {
        // The row is read before the item is taken out, since it decides what is highlighted next.
        const int row = list->row(selected.first());
        delete list->takeItem(row);
        if (list->count() > 0) {
            // Removing row 0 of three highlights the item that moved up into row 0; removing row 2
            // leaves two items, and min(2, 1) picks row 1, the new last one. Remove can thus be
            // clicked repeatedly to empty a list.
            const int next = std::min(row, list->count() - 1);
            list->setCurrentRow(next);
            list->item(next)->setSelected(true);
        }
    }
    // Needed for the list that has just become empty, where no next item was highlighted.
    btnRemove->setEnabled(!list->selectedItems().isEmpty());
}

void TExcludeForm::btnHelpClick() { host_.ShowHelpContext(6); }

// A failed save is shown to the user, but the dialog still closes as accepted and its lists keep
// the new state for the running program.
void TExcludeForm::btnOkClick()
{
    try {
        TIniFile ini = ProgramSettingsFile();
        SaveExclusions(ini, Exclusions());
    } catch (const Exception& e) {
        ShowMessage(this, QString::fromStdString(e.Message()));
    }
    accept();
}

// The buttons are direct children of the dialog, so their geometry can be compared with pos
// without mapping. Away from them the hint goes back to the bare "3", which is a line number with
// no text.
void TExcludeForm::FormMouseMove(const QPoint& pos)
{
    // Disabled buttons get no mouse moves; the dialog shows their hints for them.
    QString hint = QStringLiteral("3");
    for (QPushButton* b : {btnFilename, btnExtension, btnRemove})
        if (b->geometry().contains(pos)) {
            hint = HintOf(b);
            break;
        }
    SetHint(this, hint);
}

void TExcludeForm::mouseMoveEvent(QMouseEvent* event)
{
    FormMouseMove(event->position().toPoint());
    QDialog::mouseMoveEvent(event);
}

// Accepting, rejecting and closing by the window frame all come through here, so a half-typed
// entry is never left for the next showing. Clearing the boxes also disables their Add buttons.
void TExcludeForm::done(int result)
{
    ebFilename->clear();
    ebExtension->clear();
    QDialog::done(result);
}

// Centres the dialog each time the program shows it; an event from the window system, such as a
// restore after minimising, leaves it where the user put it. On a 1920 x 1080 area at the origin,
// a 400 x 500 dialog goes to (959, 539) minus (199, 249), which is (760, 290).
void TExcludeForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        if (QScreen* s = screen())
            move(s->availableGeometry().center() - rect().center());
}

// Watches focus changes without consuming them, and swallows a typed "*" or "?" in the two edit
// boxes with a beep, as entries are plain names and not patterns.
bool TExcludeForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        // The cast is sound because the filter is installed on widgets only.
        SharedEnter(static_cast<QWidget*>(watched));
    } else if (event->type() == QEvent::KeyPress && (watched == ebFilename || watched == ebExtension)) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        if (text == "*" || text == "?") {
            QApplication::beep();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
