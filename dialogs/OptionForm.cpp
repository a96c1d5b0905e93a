/*
 * Shows and edits what a scan compares, which folders it searches, how files are deleted and the
 * two grid colours. Construction runs in a fixed order: controls, then a row for each volume, then
 * the stored settings laid over those rows, then the host's copy of the result. The folder table
 * is itself the store: column 0 holds the mark "X" or "_", and column 1 holds the folder and mount
 * point as bytes under item roles. Changes to boxes and marks end in ApplyRules, which decides
 * whether OK is available. Options() reads everything back from the controls.
 */
#include "dialogs/OptionForm.h"

#include "dialogs/DialogHost.h"
#include "dialogs/Hint.h"
#include "dialogs/UserPrompts.h"
#include "platform/DupeFolder.h"
#include "platform/Exceptions.h"
#include "platform/PathUtil.h"
#include "platform/Volumes.h"
#include "settings/SettingsSchema.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

namespace {

// The folder's exact bytes are kept under this role; the item's text is only a decoded picture of
// them and is not read back.
constexpr int kFolderRole = Qt::UserRole;
constexpr int kMountRole = Qt::UserRole + 1;
// Taken from a default-built TOptions, so the Defaults button gives the same colours as settings
// that were never changed.
const QColor kDefaultColor1 = ColorFromRef(TOptions().Color1);
const QColor kDefaultColor2 = ColorFromRef(TOptions().Color2);

// Show and Bytes convert with the file name encoding of the platform, for display and for paths
// that come from the folder picker.
QString Show(const std::string& bytes) { return QFile::decodeName(QByteArray::fromStdString(bytes)); }
std::string Bytes(const QString& text) { return QFile::encodeName(text).toStdString(); }

// Column 0 shows the mark as a picture on the window background, so the row
// highlight never hides it.
class TMarkDelegate : public QStyledItemDelegate {
public:
    TMarkDelegate(TDialogHost& host, QObject* parent) : QStyledItemDelegate(parent), host_(host) {}
    // Only column 0 is drawn specially. The mark's text decides the picture and is never drawn as
    // text itself.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (index.column() != 0) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        // The folder sits in column 1 of the same row. An empty one means the placeholder row,
        // which gets no box because it cannot be marked.
        if (index.sibling(index.row(), 1).data(kFolderRole).toByteArray().isEmpty())
            return;
        painter->fillRect(option.rect, option.palette.color(QPalette::Base));
        const QPixmap& pic = index.data().toString() == QLatin1String("X") ? host_.imCheck() : host_.imBlank();
        // The offset leaves 2 pixels on either side of a 14 pixel picture in the 18 pixel column,
        // and the 3 pixels above it are those added to the row height.
        painter->drawPixmap(option.rect.topLeft() + QPoint(2, 3), pic);
    }

private:
    TDialogHost& host_;
};

}  // namespace

// Red is the lowest byte, then green, then blue; higher bits are ignored. The colour (255, 128, 0)
// becomes 255 + 256 * 128 = 33023, and 33023 splits back into 255, 128 and 0.
QColor ColorFromRef(int32_t ref) { return QColor(ref & 0xFF, (ref >> 8) & 0xFF, (ref >> 16) & 0xFF); }
int32_t RefFromColor(const QColor& color) { return color.red() + 256 * color.green() + 65536 * color.blue(); }

TShape::TShape(QWidget* parent) : QWidget(parent) {}

void TShape::SetBrushColor(const QColor& color)
{
    color_ = color;
    // Asks for a repaint; the new colour appears when paintEvent next runs.
    update();
}

void TShape::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(Qt::black);
    p.setBrush(color_);
    // A one-pixel outline is drawn one pixel beyond the rectangle's width and height, so without
    // the adjustment the right and bottom edges would fall outside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

// The order matters: ListDrives needs the table, ReadSettings passes the listed rows on as the
// defaults for LoadOptions, and the host must copy the state only once the stored values are in.
TOptionForm::TOptionForm(TDialogHost& host, QWidget* parent) : QDialog(parent), host_(host)
{
    BuildControls();
    ListDrives();
    ReadSettings();
    host_.TakeOptions(*this);
}

// Creates and lays out the controls, and connects them before any setting is loaded, because
// loading relies on the toggled handlers to keep the boxes consistent.
void TOptionForm::BuildControls()
{
    setObjectName("OptionForm");
    setWindowTitle("Pairsift Options");
    // The desktop's font; the layouts below grow with it.
    const QFontMetrics fm = fontMetrics();

    auto named = [](QWidget* w, const char* name) {
        w->setObjectName(name);
        return w;
    };
    auto checkBox = [&](QWidget* parent, const char* name, const char* caption, const char* hint) {
        auto* cb = new QCheckBox(caption, parent);
        named(cb, name);
        SetHint(cb, hint);
        return cb;
    };
    auto button = [&](QWidget* parent, const char* name, const char* caption, const char* hint) {
        auto* b = new QPushButton(caption, parent);
        named(b, name);
        SetHint(b, hint);
        return b;
    };
    auto rule = [](QWidget* parent) {
        auto* line = new QFrame(parent);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        return line;
    };
    // A dependent box sits under its box's text, past the box's square.
    const int indent = style()->pixelMetric(QStyle::PM_IndicatorWidth) +
                       style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
    // Wraps a widget in a row of its own with the indent in front; the row gets its owner when it
    // is added to the group's layout.
    auto indented = [indent](QWidget* w) {
        auto* row = new QHBoxLayout;
        row->addSpacing(indent);
        row->addWidget(w, 1);
        return row;
    };

    gbComparison = new QGroupBox("Comparison options", this);
    named(gbComparison, "gbComparison");
    cbSameName = checkBox(gbComparison, "cbSameName", "Compare file &Names", "2Find files with matching names");
    cbVersion = checkBox(gbComparison, "cbVersion", "... and also display &version info",
                         "2Show Version info for same-named DLL and EXE files.");
    QFrame* bevel = rule(gbComparison);
    cbSameSize = checkBox(gbComparison, "cbSameSize", "Compare file &Sizes", "2Find files with the same size");
    cbContents = checkBox(gbComparison, "cbContents", "... and also compare &contents",
                          "2Compare actual contents of same-sized files");
    cbCache = checkBox(gbComparison, "cbCache", "Re&member contents between scans",
                       "2Do not read again files unchanged since an earlier contents scan");
    btnClearCache = button(gbComparison, "btnClearCache", "C&lear",
                           "2Forget the contents remembered: the next scan reads every file");
    Bevel1 = rule(gbComparison);
    named(Bevel1, "Bevel1");
    cbSameDate = checkBox(gbComparison, "cbSameDate", "Compare last-modified &Date/times",
                          "2Find files with the same last-modified date");
    auto* comparison = new QVBoxLayout(gbComparison);
    comparison->addWidget(cbSameName);
    comparison->addLayout(indented(cbVersion));
    comparison->addWidget(bevel);
    comparison->addWidget(cbSameSize);
    comparison->addLayout(indented(cbContents));
    // Under the box it belongs to, a level further in, with its Clear beside it.
    auto* cacheRow = new QHBoxLayout;
    cacheRow->addSpacing(2 * indent);
    cacheRow->addWidget(cbCache, 1);
    cacheRow->addWidget(btnClearCache);
    comparison->addLayout(cacheRow);
    comparison->addWidget(Bevel1);
    comparison->addWidget(cbSameDate);
    comparison->addStretch(1);

    sgDrives = new QTableWidget(0, 2, this);
    named(sgDrives, "sgDrives");
    SetHint(sgDrives, "2Double-click a folder, or highlight its row and press Space, to search it or not");
    sgDrives->verticalHeader()->hide();
    sgDrives->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The mark picture's size in logical pixels: it has more device pixels on a scaled screen.
    const QSize mark = host_.imCheck().deviceIndependentSize().toSize();
    // Tall enough for a line of text or the picture, whichever is higher, plus 3: a 12 pixel
    // picture drawn 3 pixels down just fits even with a tiny font.
    sgDrives->verticalHeader()->setDefaultSectionSize(std::max(fm.height(), mark.height()) + 3);
    sgDrives->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    sgDrives->horizontalHeader()->setMinimumSectionSize(8);
    sgDrives->horizontalHeader()->setHighlightSections(false);
    sgDrives->horizontalHeader()->setFixedHeight(fm.height() + 4);
    sgDrives->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgDrives->setSelectionBehavior(QAbstractItemView::SelectRows);
    sgDrives->setSelectionMode(QAbstractItemView::SingleSelection);
    // A long start folder widens its column, and the list scrolls to show it whole.
    sgDrives->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    sgDrives->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    sgDrives->setTabKeyNavigation(false);
    sgDrives->setShowGrid(true);
    sgDrives->setWordWrap(false);
    sgDrives->setTextElideMode(Qt::ElideNone);
    // The table does not take ownership of a delegate, so it is made the delegate's parent to have
    // it deleted in time.
    sgDrives->setItemDelegate(new TMarkDelegate(host_, sgDrives));
    sgDrives->setContextMenuPolicy(Qt::CustomContextMenu);
    // Without tracking, moves arrive only while a button is held, and the context menu would not
    // know which row the pointer is over.
    sgDrives->viewport()->setMouseTracking(true);
    // Three filters are needed: mouse moves and resizes of the table reach its viewport, moves
    // over the heading reach the header, and key presses reach the table itself.
    sgDrives->viewport()->installEventFilter(this);
    sgDrives->horizontalHeader()->setMouseTracking(true);
    sgDrives->horizontalHeader()->installEventFilter(this);
    sgDrives->installEventFilter(this);
    // About thirty characters wide and seven volumes high before it scrolls.
    sgDrives->setMinimumSize(31 * fm.averageCharWidth(), sgDrives->horizontalHeader()->height() +
                                                             7 * sgDrives->verticalHeader()->defaultSectionSize() + 4);

    Panel1 = new QWidget(this);
    // The buttons sit on a panel of their own, so that moves over a disabled one can be caught by
    // the panel and answered with the button's hint.
    named(Panel1, "Panel1");
    Panel1->setMouseTracking(true);
    SetHintArea(Panel1);
    Panel1->installEventFilter(this);
    btnAdd = button(Panel1, "btnAdd", "&Add...", "2Add a folder to search");
    btnBrowse = button(Panel1, "btnBrowse", "&Browse...", "2Choose another folder for the highlighted row");
    btnBrowse->setEnabled(false);
    btnRemove = button(Panel1, "btnRemove", "Re&move", "2Take the highlighted folder off the list");
    btnRemove->setEnabled(false);
    auto* browse = new QHBoxLayout(Panel1);
    browse->setContentsMargins(1, 5, 0, 3);
    browse->addWidget(btnAdd);
    browse->addWidget(btnBrowse);
    browse->addWidget(btnRemove);
    browse->addStretch(1);

    gbDeletion = new QGroupBox("Deletion options", this);
    named(gbDeletion, "gbDeletion");
    SetHint(gbDeletion, "2");
    auto* deletion = new QVBoxLayout(gbDeletion);
    auto radio = [&](const char* name, const QString& caption, const QString& hint) {
        // The shared parent makes the three buttons exclusive among themselves.
        auto* rb = new QRadioButton(caption, gbDeletion);
        named(rb, name);
        SetHint(rb, hint);
        deletion->addWidget(rb);
        return rb;
    };
    rbPermanent = radio("rbPermanent", "Delete &permanently", "2Deleted files are gone, not recoverable");
    rbRecycle = radio("rbRecycle", "Move to &Trash", "2\"Deleted\" files are moved to Trash");
    const QString dupeFolder = QLatin1String(kDupeFolderName);
    rbDupeFolder = radio(
        "rbDupeFolder", QStringLiteral("Move to %1 &folder").arg(dupeFolder),
        QStringLiteral("2\"Deleted\" files are moved to %1 folder in root of same drive").arg(dupeFolder));
    deletion->addStretch(1);
    // Gives the group a choice from the start. SetOptions leaves the buttons alone for the modes
    // it has no button for, and then this one stands.
    rbPermanent->setChecked(true);

    gbColors = new QGroupBox("Color options", this);
    named(gbColors, "gbColors");
    SetHint(gbColors, "2");
    // A swatch with the word "Text" on it, as the grid will show text on that colour.
    auto swatch = [&](const char* hint, const QColor& color, QLabel** label) {
        // The label is a child of the swatch and is handed back through the pointer, so the caller
        // can name it.
        auto* shape = new TShape(gbColors);
        SetHint(shape, hint);
        shape->SetBrushColor(color);
        *label = new QLabel("Text", shape);
        SetHint(*label, "2");  // the word is no control: it takes the group's bare hint
        auto* inside = new QHBoxLayout(shape);
        inside->setContentsMargins(fm.averageCharWidth(), 3, fm.averageCharWidth(), 3);
        inside->addWidget(*label);
        return shape;
    };
    Shape1 = swatch("2Set one color for duplicate-display grid", kDefaultColor1, &lblText);
    named(Shape1, "Shape1");
    named(lblText, "lblText");
    // Only receives the second label from the helper; the swatch owns it.
    QLabel* text2 = nullptr;
    Shape2 = swatch("2Set other color for duplicate-display grid", kDefaultColor2, &text2);
    named(Shape2, "Shape2");
    btnColor1 = button(gbColors, "btnColor1", "Color &1", "2Set one color for duplicate-display grid");
    btnColor2 = button(gbColors, "btnColor2", "Color &2", "2Set other color for duplicate-display grid");
    btnDefault = button(gbColors, "btnDefault", "D&efaults", "2Restore default colors");
    auto* colors = new QGridLayout(gbColors);
    colors->addWidget(Shape1, 0, 0);
    colors->addWidget(btnColor1, 0, 1);
    colors->addWidget(btnDefault, 0, 2);
    colors->addWidget(Shape2, 1, 0);
    colors->addWidget(btnColor2, 1, 1);
    colors->setColumnStretch(3, 1);
    colors->setRowStretch(2, 1);

    btnHelp = button(this, "btnHelp", "&Help", "2Help on setting options");
    btnCancel = button(this, "btnCancel", "Cancel", "2Close this dialog without changing options.");
    btnOK = button(this, "btnOK", "OK", "2Close this dialog and accept changes.");
    btnOK->setDefault(true);

    pnlStatus = new QLabel(this);
    named(pnlStatus, "pnlStatus");
    pnlStatus->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pnlStatus->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    pnlStatus->setTextFormat(Qt::PlainText);
    pnlStatus->setFixedHeight(fm.height() + 11);
    // A long hint must not widen the dialog.
    pnlStatus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);

    // The volumes with their Browse button on the left, the comparison boxes
    // on the right; under them deletion and colours side by side; the buttons
    // under the right column; the status line across the bottom.
    const int gap = std::max(4, fm.height() / 3);
    auto* grid = new QGridLayout;
    grid->setContentsMargins(gap, gap, gap, gap);
    grid->setHorizontalSpacing(gap);
    grid->setVerticalSpacing(gap);
    auto* left = new QVBoxLayout;
    left->setSpacing(0);
    left->addWidget(sgDrives, 1);
    left->addWidget(Panel1);
    grid->addLayout(left, 0, 0);
    grid->addWidget(gbComparison, 0, 1);
    grid->addWidget(gbDeletion, 1, 0);
    grid->addWidget(gbColors, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnHelp);
    buttons->addStretch(1);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnOK);
    grid->addLayout(buttons, 2, 1);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(0, 1);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addLayout(grid, 1);
    outer->addWidget(pnlStatus);
    resize(minimumSizeHint());
    // Laid out now rather than at the first showing: the hints ask where the
    // controls are, and the dialog may be asked before it is shown.
    std::function<void(QWidget*)> layOut = [&layOut](QWidget* w) {
        // A parent's layout is activated before its children are visited, since it gives them the
        // size their own layouts then divide up. Child windows are passed over.
        if (QLayout* l = w->layout())
            l->activate();
        for (QObject* child : w->children())
            if (auto* c = qobject_cast<QWidget*>(child); c && !c->isWindow())
                layOut(c);
    };
    layOut(this);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    Browse1 = PopupMenu1->addAction("&Browse...");
    Browse1->setObjectName("Browse1");
    Select1 = PopupMenu1->addAction("&Check");
    Select1->setObjectName("Select1");
    Deselect1 = PopupMenu1->addAction("&Uncheck");
    Deselect1->setObjectName("Deselect1");
    PopupMenu1->addSeparator();
    Add1 = PopupMenu1->addAction("&Add folder...");
    Add1->setObjectName("Add1");
    Remove1 = PopupMenu1->addAction("&Remove");
    Remove1->setObjectName("Remove1");

    // The keyboard order is this list and not the order of creation or position, so a new control
    // has to be entered here to get a definite place.
    QWidget* order[] = {cbSameSize, cbSameDate, cbContents, cbCache,     btnClearCache, cbVersion,   cbSameName,
                        btnAdd,     btnBrowse,  btnRemove,  sgDrives,    btnOK,         btnCancel,   btnHelp,
                        btnColor1,  btnColor2,  btnDefault, rbPermanent, rbRecycle,     rbDupeFolder};
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);

    // toggled also fires when the program changes a box, so stored values
    // that break the rules are repaired just as clicks would repair them.
    connect(cbSameName, &QCheckBox::toggled, this, [this] { cbSameNameClick(); });
    // toggled fires only on a real change, so the handlers that set each other's boxes come to
    // rest after one step instead of calling each other endlessly.
    connect(cbVersion, &QCheckBox::toggled, this, [this] { cbVersionClick(); });
    connect(cbSameSize, &QCheckBox::toggled, this, [this] { cbSameSizeClick(); });
    connect(cbContents, &QCheckBox::toggled, this, [this] { cbContentsClick(); });
    connect(sgDrives, &QTableWidget::cellDoubleClicked, this, [this] { sgDrivesDblClick(); });
    connect(sgDrives, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // The menu's items are enabled before exec(), which does not return until the menu has
        // closed. The position is in viewport coordinates, hence the mapping through the viewport.
        PopupMenu1Popup();
        PopupMenu1->exec(sgDrives->viewport()->mapToGlobal(pos));
    });
    connect(btnBrowse, &QPushButton::clicked, this, [this] { btnBrowseClick(); });
    connect(Browse1, &QAction::triggered, this, [this] { btnBrowseClick(); });
    connect(btnAdd, &QPushButton::clicked, this, [this] { btnAddClick(); });
    connect(Add1, &QAction::triggered, this, [this] { btnAddClick(); });
    connect(btnRemove, &QPushButton::clicked, this, [this] { btnRemoveClick(); });
    connect(Remove1, &QAction::triggered, this, [this] { btnRemoveClick(); });
    // The buttons that act on a row follow the current row.
    connect(sgDrives, &QTableWidget::currentCellChanged, this, [this](int row) {
        btnBrowse->setEnabled(IsDriveRow(row));
        btnRemove->setEnabled(IsDriveRow(row));
    });
    connect(Select1, &QAction::triggered, this, [this] { Select1Click(); });
    connect(Deselect1, &QAction::triggered, this, [this] { Deselect1Click(); });
    connect(btnColor1, &QPushButton::clicked, this, [this] { btnColor1Click(); });
    connect(btnColor2, &QPushButton::clicked, this, [this] { btnColor2Click(); });
    connect(btnDefault, &QPushButton::clicked, this, [this] { btnDefaultClick(); });
    connect(btnHelp, &QPushButton::clicked, this, [this] { btnHelpClick(); });
    connect(btnClearCache, &QPushButton::clicked, this, [this] { btnClearCacheClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
}

// Appends one row. An empty folder makes it the placeholder, which IsDriveRow tells from real rows
// by just that.
void TOptionForm::AddDriveRow(const QString& mark, const std::string& folder, const std::string& mountPoint)
{
    int row = sgDrives->rowCount();
    sgDrives->insertRow(row);
    sgDrives->setItem(row, 0, new QTableWidgetItem(mark));
    auto* item = new QTableWidgetItem;
    item->setData(kMountRole, QByteArray::fromStdString(mountPoint));
    // The item must be in the table before SetStartFolder, which fetches it by row and uses it
    // without a null check. The table owns the items from here on.
    sgDrives->setItem(row, 1, item);
    SetStartFolder(row, folder);
}

// Fills the table with one row per mounted volume. These rows are also the defaults that
// ReadSettings passes to LoadOptions.
void TOptionForm::ListDrives()
{
    sgDrives->setHorizontalHeaderLabels({QString(), "Folders to search"});
    sgDrives->setColumnWidth(0, std::max(18, host_.imCheck().deviceIndependentSize().toSize().width() + 4));

    const std::vector<TVolume> volumes = ListVolumes();
    const std::string home = HomeFolder();
    const int homeVolume = VolumeIndexOf(volumes, home);
    for (size_t i = 0; i < volumes.size(); ++i) {
        // The home folder is where a user's files are, so its volume starts
        // there and is the only one marked: a first scan stays out of the
        // system's folders. Should the home folder lie on no listed volume,
        // the fixed volumes are marked so there is still something to scan.
        const bool isHome = int(i) == homeVolume;
        const std::string& folder = isHome ? home : volumes[i].MountPoint;
        // If the home folder lies on volume 1 of three, row 1 starts in it with "X", and rows 0
        // and 2 start at their mount points with "_". With homeVolume negative, each volume that
        // is not removable gets the "X".
        const bool marked = homeVolume >= 0 ? isHome : !volumes[i].Removable;
        AddDriveRow(marked ? "X" : "_", folder, volumes[i].MountPoint);
    }
    if (volumes.empty())  // a placeholder that is never scanned, checked or stored
        AddDriveRow(QString(), std::string(), std::string());
}

// Lays the stored settings over the listed rows. An empty mount point in the first stored volume
// means a free list of folders that replaces the rows; otherwise the stored volumes match the
// listed ones one to one and in the same order.
void TOptionForm::ReadSettings()
{
    std::vector<TVolumeChoice> listed;
    for (int row = 0; row < DriveRowCount(); ++row)
        if (IsDriveRow(row))
            listed.push_back({MountPoint(row), StartFolder(row), Mark(row) == "X"});
    const TOptions stored = LoadOptions(ProgramSettingsFile(), listed);
    SetOptions(stored);
    if (host_.WinPlatform() == 3) {  // no Trash there
        // The choice is moved before the button is disabled, because a disabled radio button can
        // stay checked and Options() would then still report dmTrash.
        if (rbRecycle->isChecked())
            rbDupeFolder->setChecked(true);
        rbRecycle->setEnabled(false);
    }
    if (!stored.Volumes.empty() && stored.Volumes.front().MountPoint.empty()) {
        // The stored list of folders replaces the volumes.
        sgDrives->setRowCount(0);
        // These entries come without a mount point, so it is worked out again from each folder.
        for (const TVolumeChoice& v : stored.Volumes)
            AddDriveRow(v.Checked ? "X" : "_", WithoutTrailingSlash(v.StartFolder),
                        MountPointOf(WithoutTrailingSlash(v.StartFolder)));
        ApplyRules();
        return;
    }
    // Counts real rows only, in step with the listed vector built above, which left the
    // placeholder out. Indexing by row instead would go wrong wherever a row is skipped.
    size_t volume = 0;
    for (int row = 0; row < DriveRowCount(); ++row) {
        if (!IsDriveRow(row))
            continue;
        const TVolumeChoice& v = stored.Volumes[volume++];
        // When the folder is no longer on the volume, the row keeps the start folder ListDrives
        // gave it, but the stored mark below is applied all the same.
        std::string folder = WithoutTrailingSlash(v.StartFolder);
        // A stored folder counts only while it still lies on its volume.
        if (FolderOnVolume(folder, v.MountPoint))
            SetStartFolder(row, folder);
        SetMark(row, v.Checked ? "X" : "_");
    }
    // SetMark does not update the OK button, so the rules are run once after all marks are in.
    ApplyRules();
}

// Reads the state from the controls alone, so it is right at any moment after construction, saved
// or not. A date box that is checked but disabled is reported as checked.
TOptions TOptionForm::Options() const
{
    TOptions o;
    o.Criteria.SameName = cbSameName->isChecked();
    o.Criteria.SameSize = cbSameSize->isChecked();
    o.Criteria.SameDate = cbSameDate->isChecked();
    o.Criteria.SameContents = cbContents->isChecked();
    o.Criteria.ShowVersion = cbVersion->isChecked();
    o.KeepContentCache = cbCache->isChecked();
    o.Color1 = RefFromColor(Shape1->BrushColor());
    o.Color2 = RefFromColor(Shape2->BrushColor());
    // The last case needs no test of its own: the group is exclusive and one of its three buttons
    // is checked.
    o.DeleteMode = rbPermanent->isChecked() ? dmPermanent : rbRecycle->isChecked() ? dmTrash : dmDupeFolder;
    for (int row = 0; row < DriveRowCount(); ++row)
        if (IsDriveRow(row))
            o.Volumes.push_back({MountPoint(row), StartFolder(row), Mark(row) == "X"});
    return o;
}

// Sets the boxes, colours and deletion mode. The volumes in o are not looked at; ReadSettings puts
// those in the table.
void TOptionForm::SetOptions(const TOptions& o)
{
    // Each box is set after the one its rule depends on, so stored values
    // that break the rules are repaired just as clicks would repair them.
    cbSameName->setChecked(o.Criteria.SameName);
    cbSameSize->setChecked(o.Criteria.SameSize);
    cbSameDate->setChecked(o.Criteria.SameDate);
    // With ShowVersion on and SameName off, the name box is cleared first, then checking this one
    // checks the name box again through cbVersionClick. In the opposite order, clearing the name
    // box would switch the version off instead.
    cbVersion->setChecked(o.Criteria.ShowVersion);
    cbContents->setChecked(o.Criteria.SameContents);
    cbCache->setChecked(o.KeepContentCache);
    // A successful Clear greys the button, and this makes it available again.
    btnClearCache->setEnabled(true);
    Shape1->SetBrushColor(ColorFromRef(o.Color1));
    Shape2->SetBrushColor(ColorFromRef(o.Color2));
    switch (o.DeleteMode) {
    case dmPermanent:
        rbPermanent->setChecked(true);
        break;
    case dmTrash:
        rbRecycle->setChecked(true);
        break;
    case dmDupeFolder:
        rbDupeFolder->setChecked(true);
        break;
    case dmHardLink:
    case dmReflink:
        break;  // chosen per command, never an option
    }
}

int TOptionForm::DriveRowCount() const { return sgDrives->rowCount(); }

// Gives "X" for searched, "_" for not searched, and an empty text for the placeholder or a row
// that does not exist.
QString TOptionForm::Mark(int row) const
{
    auto* item = sgDrives->item(row, 0);
    return item ? item->text() : QString();
}

// Changes the mark only. Callers run ApplyRules afterwards, or OK would keep the state from
// before.
void TOptionForm::SetMark(int row, const QString& mark)
{
    if (auto* item = sgDrives->item(row, 0))
        item->setText(mark);
}

// Read from the bytes and not from the text, so a folder name that cannot be decoded still reaches
// the scan and the settings unchanged.
std::string TOptionForm::StartFolder(int row) const
{
    auto* item = sgDrives->item(row, 1);
    return item ? item->data(kFolderRole).toByteArray().toStdString() : std::string();
}

// Keeps the bytes, the text and the tip together and then refits the column. The row's mount point
// is left as it was, so a caller that moves a row to another volume must set that too.
void TOptionForm::SetStartFolder(int row, const std::string& folder)
{
    auto* item = sgDrives->item(row, 1);
    item->setData(kFolderRole, QByteArray::fromStdString(folder));
    item->setText(Show(folder));
    // Also shown whole in a tip, for when the list is scrolled away from it.
    item->setToolTip(item->text());
    FitFolderColumn();
}

void TOptionForm::FitFolderColumn()
{
    // At least the rest of the list's width, and wider than that when a
    // folder needs it; the list then scrolls sideways.
    const int rest = sgDrives->viewport()->width() - sgDrives->columnWidth(0);
    const QAbstractItemView* view = sgDrives;  // the view's measure is public there
    const int wanted = std::max(view->sizeHintForColumn(1), sgDrives->horizontalHeader()->sectionSizeHint(1));
    const int width = std::max(rest, wanted);
    // An unchanged width is not set again. A new width can bring up the scroll bar, which resizes
    // the viewport and leads back here through eventFilter.
    if (sgDrives->columnWidth(1) != width)
        sgDrives->setColumnWidth(1, width);
}

std::string TOptionForm::MountPoint(int row) const
{
    auto* item = sgDrives->item(row, 1);
    return item ? item->data(kMountRole).toByteArray().toStdString() : std::string();
}

// The range is tested first, so -1 from currentRow() or any row past the end is simply not a drive
// row.
bool TOptionForm::IsDriveRow(int row) const { return row >= 0 && row < DriveRowCount() && !StartFolder(row).empty(); }

int TOptionForm::CurrentRow() const { return sgDrives->currentRow(); }

// OK needs at least one marked row and a comparison by name or size. The date alone is not enough,
// so its box is disabled without the other two, though it keeps its check. The placeholder's empty
// mark never counts as marked.
void TOptionForm::ApplyRules()
{
    const bool nameOrSize = cbSameName->isChecked() || cbSameSize->isChecked();
    bool anyMarked = false;
    for (int row = 0; row < DriveRowCount() && !anyMarked; ++row)
        anyMarked = Mark(row) == "X";
    btnOK->setEnabled(anyMarked && nameOrSize);
    cbSameDate->setEnabled(nameOrSize);
}

// Version info depends on matching names: clearing the name box clears it, while checking the name
// box leaves it as it is.
void TOptionForm::cbSameNameClick()
{
    if (!cbSameName->isChecked())
        cbVersion->setChecked(false);
    ApplyRules();
}

// The other half of the pair: checking version while the name box is off checks that too. The
// nested cbSameNameClick then finds the name checked and undoes nothing.
void TOptionForm::cbVersionClick()
{
    if (cbVersion->isChecked())
        cbSameName->setChecked(true);
    ApplyRules();
}

// Contents are compared only between files of one size, so clearing the size box clears the
// contents box as well.
void TOptionForm::cbSameSizeClick()
{
    if (!cbSameSize->isChecked())
        cbContents->setChecked(false);
    ApplyRules();
}

// Checking contents pulls in the size box. The box for remembering contents is not tied to either
// and keeps its own state.
void TOptionForm::cbContentsClick()
{
    if (cbContents->isChecked())
        cbSameSize->setChecked(true);
    ApplyRules();
}

void TOptionForm::sgDrivesDblClick()
{
    const int row = CurrentRow();
    if (!IsDriveRow(row))
        return;
    // Turns "_" into "X" and "X" into "_". The placeholder's empty mark would become "_", which is
    // why such rows are turned away above.
    SetMark(row, Mark(row) == "_" ? "X" : "_");
    btnBrowse->setEnabled(true);
    ApplyRules();
}

// The keyboard counterpart of the double-click, called for the space bar. On the placeholder or
// with no current row it changes no mark and leaves Browse disabled.
void TOptionForm::sgDrivesKeyPress()
{
    const int row = CurrentRow();
    if (IsDriveRow(row))
        SetMark(row, Mark(row) == "_" ? "X" : "_");
    btnBrowse->setEnabled(IsDriveRow(row));
    ApplyRules();
}

void TOptionForm::sgDrivesMouseMove(const QPoint& viewportPos)
{
    // Counted as the grid shows them: 0 is the header, 1 the first volume.
    const int row = sgDrives->rowAt(viewportPos.y());
    const int column = sgDrives->columnAt(viewportPos.x());
    mouseRow_ = row < 0 || column < 0 ? -1 : row + 1;
}

// Makes the row under the pointer the current one, so the menu acts on what was right-clicked. A
// mouseRow_ of 3 selects table row 2; over the header or empty space the current row stays as it
// was.
void TOptionForm::PopupMenu1Popup()
{
    if (mouseRow_ > 0)
        sgDrives->setCurrentCell(mouseRow_ - 1, 1);
    const bool onDrive = IsDriveRow(CurrentRow());
    Browse1->setEnabled(onDrive);
    Select1->setEnabled(onDrive);
    Deselect1->setEnabled(onDrive);
    Remove1->setEnabled(onDrive);
}

// Replaces the folder of the current row and keeps its mark, so no rule has to be checked again.
// Without a choice, or when the choice is not a folder, the row is unchanged.
void TOptionForm::btnBrowseClick()
{
    const int row = CurrentRow();
    if (!IsDriveRow(row))
        return;
    const QString chosen = PickFolder(this, Show(StartFolder(row)));
    if (chosen.isEmpty())
        return;
    const std::string folder = WithoutTrailingSlash(Bytes(chosen));
    if (!QFileInfo(chosen).isDir())
        return;
    SetStartFolder(row, folder);
    // The new folder may lie on another volume. The mount point has to follow it, or Options()
    // would give a pair that does not belong together.
    sgDrives->item(row, 1)->setData(kMountRole, QByteArray::fromStdString(MountPointOf(folder)));
}

// Compares whole byte strings, so names that differ in letter case are different folders. Callers
// strip the trailing slash first, as "/data" and "/data/" would not match.
int TOptionForm::FolderRow(const std::string& folder) const
{
    for (int row = 0; row < DriveRowCount(); ++row)
        if (IsDriveRow(row) && StartFolder(row) == folder)
            return row;
    return -1;
}

// Adds a marked row, or marks the row that already holds the folder, so that a folder is not
// listed twice this way. The folder must come without a trailing slash.
void TOptionForm::AddFolder(const std::string& folder)
{
    int row = FolderRow(folder);
    if (row < 0) {
        // The placeholder of a machine without volumes gives way to a real folder.
        if (DriveRowCount() == 1 && !IsDriveRow(0))
            sgDrives->setRowCount(0);
        AddDriveRow("X", folder, MountPointOf(folder));
        row = DriveRowCount() - 1;
    }
    SetMark(row, "X");
    // Making the row current also enables Browse and Remove through currentCellChanged.
    sgDrives->setCurrentCell(row, 1);
    ApplyRules();
}

void TOptionForm::btnAddClick()
{
    const int row = CurrentRow();
    // The picker starts at the current row's folder, or at the home folder when no real row is
    // current.
    const QString chosen = PickFolder(this, IsDriveRow(row) ? Show(StartFolder(row)) : Show(HomeFolder()));
    if (chosen.isEmpty() || !QFileInfo(chosen).isDir())
        return;
    AddFolder(WithoutTrailingSlash(Bytes(chosen)));
}

void TOptionForm::btnRemoveClick()
{
    const int row = CurrentRow();
    if (!IsDriveRow(row))
        return;
    sgDrives->removeRow(row);
    // Removing row 2 of three leaves two rows, and min(2, 1) makes row 1 current; removing row 0
    // makes the row that moved up current.
    if (DriveRowCount() > 0)
        sgDrives->setCurrentCell(std::min(row, DriveRowCount() - 1), 1);
    // The row removed may have been the only marked one, and then OK must go off. An emptied table
    // gets no placeholder back.
    ApplyRules();
}

// Replaces the whole list with the given folders, all marked, with repeats merged by AddFolder and
// the last one current. An empty list of folders means no change rather than an empty table.
void TOptionForm::SetFolders(const std::vector<std::string>& folders)
{
    if (folders.empty())
        return;
    sgDrives->setRowCount(0);
    for (const std::string& folder : folders)
        AddFolder(WithoutTrailingSlash(folder));
}

void TOptionForm::Select1Click()
{
    // Sets the mark outright instead of toggling it, so choosing the item on a marked row changes
    // nothing.
    if (IsDriveRow(CurrentRow()))
        SetMark(CurrentRow(), "X");
    ApplyRules();
}

void TOptionForm::Deselect1Click()
{
    if (IsDriveRow(CurrentRow()))
        SetMark(CurrentRow(), "_");
    ApplyRules();
}

void TOptionForm::btnColor1Click()
{
    QColor color = Shape1->BrushColor();
    // PickColor works on a local copy, and the swatch changes only when it returns true, so giving
    // up leaves the old colour.
    if (PickColor(this, color))
        Shape1->SetBrushColor(color);
}

void TOptionForm::btnColor2Click()
{
    QColor color = Shape2->BrushColor();
    if (PickColor(this, color))
        Shape2->SetBrushColor(color);
}

// A host that could not clear the cache, or that keeps the default answer of false, leaves the
// button enabled so it can be tried again.
void TOptionForm::btnClearCacheClick()
{
    // Cleared at once, OK or Cancel; greyed until the dialog is next set up,
    // so the click shows it was done.
    if (host_.ClearContentCache())
        btnClearCache->setEnabled(false);
}

// Changes the swatches only; nothing is stored before OK.
void TOptionForm::btnDefaultClick()
{
    Shape1->SetBrushColor(kDefaultColor1);
    Shape2->SetBrushColor(kDefaultColor2);
}

void TOptionForm::btnHelpClick() { host_.ShowHelpContext(1); }

// The position and the buttons' geometry are both in the panel's coordinates. Add is not looked
// for because it is never disabled and so gets its own mouse moves.
void TOptionForm::Panel1MouseMove(const QPoint& pos)
{
    // A disabled button gets no mouse moves; the strip shows its hint for it.
    QString hint = QStringLiteral("2");
    for (QPushButton* b : {btnBrowse, btnRemove})
        if (b->geometry().contains(pos))
            hint = HintOf(b);
    SetHint(Panel1, hint);
}

// Puts the current row on the home folder's volume at each showing, whatever row was current when
// the dialog was last closed.
void TOptionForm::FormShow()
{
    btnBrowse->setEnabled(false);
    // The home folder's volume is the one a user most likely wants to adjust.
    std::vector<TVolume> listed;
    for (int row = 0; row < DriveRowCount(); ++row) {
        TVolume v;
        // Each row gives one entry, the placeholder too, so the index that VolumeIndexOf returns
        // is also the row number.
        v.MountPoint = IsDriveRow(row) ? MountPoint(row) : std::string("\x01");
        listed.push_back(v);
    }
    const int homeRow = VolumeIndexOf(listed, HomeFolder());
    if (homeRow >= 0) {
        sgDrives->setCurrentCell(homeRow, 1);
        // Set outright, because currentCellChanged stays silent when the home row is already the
        // current one and Browse was disabled just above.
        btnBrowse->setEnabled(true);
    }
    btnRemove->setEnabled(btnBrowse->isEnabled());
    sgDrives->viewport()->update();
}

// Positions the dialog and resets the current row only when the program shows it. A restore by the
// window system keeps both the place and the row the user had.
void TOptionForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    if (QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
    FormShow();
}

// Options() is read while the controls still hold the user's choice. A failed save is reported,
// but the dialog closes as accepted and the choices remain in its controls.
void TOptionForm::btnOKClick()
{
    try {
        TIniFile ini = ProgramSettingsFile();
        SaveOptions(ini, Options());
    } catch (const Exception& e) {
        ShowMessage(this, QString::fromStdString(e.Message()));
    }
    accept();
}

// Routes events of the table, its header and the button panel to their handlers. They are passed
// on afterwards, except for the space bar.
bool TOptionForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == sgDrives->viewport() && event->type() == QEvent::Resize) {
        FitFolderColumn();
    } else if (watched == sgDrives->viewport() && event->type() == QEvent::MouseMove) {
        sgDrivesMouseMove(static_cast<QMouseEvent*>(event)->position().toPoint());
    } else if (watched == sgDrives->horizontalHeader() && event->type() == QEvent::MouseMove) {
        // The header counts as row 0, which PopupMenu1Popup takes as no row under the pointer.
        mouseRow_ = 0;
    } else if (watched == Panel1 && event->type() == QEvent::MouseMove) {
        Panel1MouseMove(static_cast<QMouseEvent*>(event)->position().toPoint());
    } else if (watched == sgDrives && event->type() == QEvent::KeyPress &&
               static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
        sgDrivesKeyPress();
        // Consumed, so the table does not also apply its own handling of the space bar to the row.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
