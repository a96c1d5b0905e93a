#include "dialogs/OptionForm.h"

#include "dialogs/DialogHost.h"
#include "dialogs/Hint.h"
#include "dialogs/UserPrompts.h"
#include "platform/Exceptions.h"
#include "platform/PathUtil.h"
#include "platform/Volumes.h"
#include "settings/SettingsSchema.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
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

namespace {

constexpr int kFolderRole = Qt::UserRole;
constexpr int kMountRole = Qt::UserRole + 1;
const QColor kDefaultColor1 = ColorFromRef(TOptions().Color1);
const QColor kDefaultColor2 = ColorFromRef(TOptions().Color2);

QString Show(const std::string& bytes) { return QFile::decodeName(QByteArray::fromStdString(bytes)); }
std::string Bytes(const QString& text) { return QFile::encodeName(text).toStdString(); }

// Column 0 shows the mark as a picture on the window background, so the row
// highlight never hides it.
class TMarkDelegate : public QStyledItemDelegate {
public:
    TMarkDelegate(TDialogHost& host, QObject* parent) : QStyledItemDelegate(parent), host_(host) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (index.column() != 0) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        if (index.sibling(index.row(), 1).data(kMountRole).toByteArray().isEmpty())
            return;
        painter->fillRect(option.rect, option.palette.color(QPalette::Base));
        const QPixmap& pic = index.data().toString() == QLatin1String("X") ? host_.imCheck() : host_.imBlank();
        painter->drawPixmap(option.rect.topLeft() + QPoint(2, 3), pic);
    }

private:
    TDialogHost& host_;
};

}  // namespace

QColor ColorFromRef(int32_t ref) { return QColor(ref & 0xFF, (ref >> 8) & 0xFF, (ref >> 16) & 0xFF); }
int32_t RefFromColor(const QColor& color) { return color.red() + 256 * color.green() + 65536 * color.blue(); }

TShape::TShape(QWidget* parent) : QWidget(parent) {}

void TShape::SetBrushColor(const QColor& color)
{
    color_ = color;
    update();
}

void TShape::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(Qt::black);
    p.setBrush(color_);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

TOptionForm::TOptionForm(TDialogHost& host, QWidget* parent) : QDialog(parent), host_(host)
{
    BuildControls();
    ListDrives();
    ReadSettings();
    host_.TakeOptions(*this);
}

void TOptionForm::BuildControls()
{
    setObjectName("OptionForm");
    setWindowTitle("Pairsift Options");
    QFont font("Arial");
    font.setPixelSize(13);
    setFont(font);
    setFixedSize(493, 339);

    auto named = [](QWidget* w, const char* name) {
        w->setObjectName(name);
        return w;
    };
    auto checkBox = [&](QWidget* parent, const char* name, const char* caption, const char* hint, QRect r) {
        auto* cb = new QCheckBox(caption, parent);
        named(cb, name);
        cb->setGeometry(r);
        SetHint(cb, hint);
        return cb;
    };
    auto button = [&](QWidget* parent, const char* name, const char* caption, const char* hint, QRect r) {
        auto* b = new QPushButton(caption, parent);
        named(b, name);
        b->setGeometry(r);
        SetHint(b, hint);
        return b;
    };

    auto* topPanel = new QWidget(this);
    topPanel->setGeometry(0, 0, 493, 196);

    gbComparison = new QGroupBox("Comparison options", topPanel);
    named(gbComparison, "gbComparison");
    gbComparison->setGeometry(218, 0, 275, 164);
    cbSameName = checkBox(gbComparison, "cbSameName", "Compare file &Names", "2Find files with matching names",
                          QRect(8, 20, 241, 17));
    cbVersion = checkBox(gbComparison, "cbVersion", "... and also display &version info",
                         "2Show Version info for same-named DLL and EXE files.", QRect(32, 40, 217, 17));
    auto* bevel = new QFrame(gbComparison);
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    bevel->setGeometry(2, 18 + 46 - 2, 271, 2);
    cbSameSize = checkBox(gbComparison, "cbSameSize", "Compare file &Sizes", "2Find files with the same size",
                          QRect(8, 66, 241, 17));
    cbContents = checkBox(gbComparison, "cbContents", "... and also compare &contents",
                          "2Compare actual contents of same-sized files", QRect(32, 86, 217, 17));
    Bevel1 = new QFrame(gbComparison);
    named(Bevel1, "Bevel1");
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setGeometry(2, 64 + 46 - 2, 271, 2);
    cbSameDate = checkBox(gbComparison, "cbSameDate", "Compare last-modified &Date/times",
                          "2Find files with the same last-modified date", QRect(8, 114, 241, 17));

    auto* leftPanel = new QWidget(topPanel);
    leftPanel->setGeometry(0, 0, 218, 196);
    sgDrives = new QTableWidget(0, 2, leftPanel);
    named(sgDrives, "sgDrives");
    sgDrives->setGeometry(0, 0, 218, 163);
    SetHint(sgDrives, "2Double-click drive, or highlight row and press Space");
    sgDrives->verticalHeader()->hide();
    sgDrives->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    sgDrives->verticalHeader()->setDefaultSectionSize(18);
    sgDrives->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    sgDrives->horizontalHeader()->setHighlightSections(false);
    sgDrives->horizontalHeader()->setFixedHeight(19);
    sgDrives->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgDrives->setSelectionBehavior(QAbstractItemView::SelectRows);
    sgDrives->setSelectionMode(QAbstractItemView::SingleSelection);
    sgDrives->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sgDrives->setTabKeyNavigation(false);
    sgDrives->setShowGrid(true);
    sgDrives->setWordWrap(false);
    sgDrives->setItemDelegate(new TMarkDelegate(host_, sgDrives));
    sgDrives->setContextMenuPolicy(Qt::CustomContextMenu);
    sgDrives->viewport()->setMouseTracking(true);
    sgDrives->viewport()->installEventFilter(this);
    sgDrives->horizontalHeader()->setMouseTracking(true);
    sgDrives->horizontalHeader()->installEventFilter(this);
    sgDrives->installEventFilter(this);

    Panel1 = new QWidget(leftPanel);
    named(Panel1, "Panel1");
    Panel1->setGeometry(0, 163, 218, 33);
    Panel1->setMouseTracking(true);
    SetHintArea(Panel1);
    Panel1->installEventFilter(this);
    btnBrowse = button(Panel1, "btnBrowse", "&Browse...", "2Choose start directory for highlighted drive.",
                       QRect(1, 5, 75, 25));
    btnBrowse->setEnabled(false);

    auto* lowerPanel = new QWidget(this);
    lowerPanel->setGeometry(0, 196, 493, 80);
    gbDeletion = new QGroupBox("Deletion options", lowerPanel);
    named(gbDeletion, "gbDeletion");
    gbDeletion->setGeometry(0, 0, 218, 80);
    SetHint(gbDeletion, "2");
    auto radio = [&](const char* name, const char* caption, const char* hint, int top) {
        auto* rb = new QRadioButton(caption, gbDeletion);
        named(rb, name);
        rb->setGeometry(8, top, 193, 17);
        SetHint(rb, hint);
        return rb;
    };
    rbPermanent = radio("rbPermanent", "Delete &permanently", "2Deleted files are gone, not recoverable", 18);
    rbRecycle = radio("rbRecycle", "Move to &Trash", "2\"Deleted\" files are moved to Trash", 36);
    rbDupeFolder = radio("rbDupeFolder", "Move to Dupe$$$$ &folder",
                         "2\"Deleted\" files are moved to Dupe$$$$ folder in root of same drive", 54);
    rbPermanent->setChecked(true);

    gbColors = new QGroupBox("Color options", lowerPanel);
    named(gbColors, "gbColors");
    gbColors->setGeometry(218, 0, 275, 80);
    SetHint(gbColors, "2");
    Shape1 = new TShape(gbColors);
    named(Shape1, "Shape1");
    Shape1->setGeometry(4, 16, 36, 23);
    SetHint(Shape1, "2Set one color for duplicate-display grid");
    Shape1->SetBrushColor(kDefaultColor1);
    lblText = new QLabel("Text", gbColors);
    named(lblText, "lblText");
    lblText->setGeometry(9, 19, 25, 16);
    Shape2 = new TShape(gbColors);
    named(Shape2, "Shape2");
    Shape2->setGeometry(4, 43, 36, 23);
    SetHint(Shape2, "2Set other color for duplicate-display grid");
    Shape2->SetBrushColor(kDefaultColor2);
    auto* text2 = new QLabel("Text", gbColors);
    text2->setGeometry(9, 46, 25, 16);
    btnColor1 = button(gbColors, "btnColor1", "Color &1", "2Set one color for duplicate-display grid",
                       QRect(44, 17, 75, 23));
    btnColor2 = button(gbColors, "btnColor2", "Color &2", "2Set other color for duplicate-display grid",
                       QRect(44, 43, 75, 23));
    btnDefault = button(gbColors, "btnDefault", "D&efaults", "2Restore default colors", QRect(124, 17, 75, 23));

    btnHelp = button(this, "btnHelp", "&Help", "2Help on setting options", QRect(218, 282, 75, 25));
    btnCancel = button(this, "btnCancel", "Cancel", "2Close this dialog without changing options.",
                       QRect(337, 282, 75, 25));
    btnOK = button(this, "btnOK", "OK", "2Close this dialog and accept changes.", QRect(415, 282, 75, 25));
    btnOK->setDefault(true);

    pnlStatus = new QLabel(this);
    named(pnlStatus, "pnlStatus");
    pnlStatus->setGeometry(0, 313, 493, 26);
    pnlStatus->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pnlStatus->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    pnlStatus->setTextFormat(Qt::PlainText);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    Browse1 = PopupMenu1->addAction("Browse...");
    Browse1->setObjectName("Browse1");
    Select1 = PopupMenu1->addAction("Check");
    Select1->setObjectName("Select1");
    Deselect1 = PopupMenu1->addAction("Uncheck");
    Deselect1->setObjectName("Deselect1");

    QWidget* order[] = {cbSameSize, cbSameDate, cbContents, cbVersion, cbSameName, btnBrowse, sgDrives,
                        btnOK,      btnCancel,  btnHelp,    btnColor1, btnColor2,  btnDefault, rbPermanent,
                        rbRecycle,  rbDupeFolder};
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);

    // toggled also fires when the program changes a box, so stored values
    // that break the rules are repaired just as clicks would repair them.
    connect(cbSameName, &QCheckBox::toggled, this, [this] { cbSameNameClick(); });
    connect(cbVersion, &QCheckBox::toggled, this, [this] { cbVersionClick(); });
    connect(cbSameSize, &QCheckBox::toggled, this, [this] { cbSameSizeClick(); });
    connect(cbContents, &QCheckBox::toggled, this, [this] { cbContentsClick(); });
    connect(sgDrives, &QTableWidget::cellDoubleClicked, this, [this] { sgDrivesDblClick(); });
    connect(sgDrives, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        PopupMenu1Popup();
        PopupMenu1->exec(sgDrives->viewport()->mapToGlobal(pos));
    });
    connect(btnBrowse, &QPushButton::clicked, this, [this] { btnBrowseClick(); });
    connect(Browse1, &QAction::triggered, this, [this] { btnBrowseClick(); });
    connect(Select1, &QAction::triggered, this, [this] { Select1Click(); });
    connect(Deselect1, &QAction::triggered, this, [this] { Deselect1Click(); });
    connect(btnColor1, &QPushButton::clicked, this, [this] { btnColor1Click(); });
    connect(btnColor2, &QPushButton::clicked, this, [this] { btnColor2Click(); });
    connect(btnDefault, &QPushButton::clicked, this, [this] { btnDefaultClick(); });
    connect(btnHelp, &QPushButton::clicked, this, [this] { btnHelpClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
}

void TOptionForm::AddDriveRow(const QString& mark, const std::string& folder, const std::string& mountPoint)
{
    int row = sgDrives->rowCount();
    sgDrives->insertRow(row);
    sgDrives->setItem(row, 0, new QTableWidgetItem(mark));
    auto* item = new QTableWidgetItem;
    item->setData(kMountRole, QByteArray::fromStdString(mountPoint));
    sgDrives->setItem(row, 1, item);
    SetStartFolder(row, folder);
}

void TOptionForm::ListDrives()
{
    sgDrives->setHorizontalHeaderLabels({QString(), "Drives"});
    sgDrives->setColumnWidth(0, 18);
    int scrollBar = sgDrives->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, sgDrives);
    sgDrives->setColumnWidth(1, 218 - 18 - 1 - scrollBar - 4);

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
        const bool marked = homeVolume >= 0 ? isHome : !volumes[i].Removable;
        AddDriveRow(marked ? "X" : "_", folder, volumes[i].MountPoint);
    }
    if (volumes.empty())  // a placeholder that is never scanned, checked or stored
        AddDriveRow(QString(), std::string(), std::string());
}

void TOptionForm::ReadSettings()
{
    std::vector<TVolumeChoice> listed;
    for (int row = 0; row < DriveRowCount(); ++row)
        if (IsDriveRow(row))
            listed.push_back({MountPoint(row), StartFolder(row), Mark(row) == "X"});
    const TOptions stored = LoadOptions(ProgramSettingsFile(), listed);
    SetOptions(stored);
    if (host_.WinPlatform() == 3) {  // no Trash there
        if (rbRecycle->isChecked())
            rbDupeFolder->setChecked(true);
        rbRecycle->setEnabled(false);
    }
    size_t volume = 0;
    for (int row = 0; row < DriveRowCount(); ++row) {
        if (!IsDriveRow(row))
            continue;
        const TVolumeChoice& v = stored.Volumes[volume++];
        std::string folder = WithoutTrailingSlash(v.StartFolder);
        // A stored folder counts only while it still lies on its volume.
        if (FolderOnVolume(folder, v.MountPoint))
            SetStartFolder(row, folder);
        SetMark(row, v.Checked ? "X" : "_");
    }
    ApplyRules();
}

TOptions TOptionForm::Options() const
{
    TOptions o;
    o.SameName = cbSameName->isChecked();
    o.SameSize = cbSameSize->isChecked();
    o.SameDate = cbSameDate->isChecked();
    o.SameContents = cbContents->isChecked();
    o.ShowVersion = cbVersion->isChecked();
    o.Color1 = RefFromColor(Shape1->BrushColor());
    o.Color2 = RefFromColor(Shape2->BrushColor());
    o.DeleteMode = rbPermanent->isChecked() ? dmPermanent : rbRecycle->isChecked() ? dmTrash : dmDupeFolder;
    for (int row = 0; row < DriveRowCount(); ++row)
        if (IsDriveRow(row))
            o.Volumes.push_back({MountPoint(row), StartFolder(row), Mark(row) == "X"});
    return o;
}

void TOptionForm::SetOptions(const TOptions& o)
{
    // Each box is set after the one its rule depends on, so stored values
    // that break the rules are repaired just as clicks would repair them.
    cbSameName->setChecked(o.SameName);
    cbSameSize->setChecked(o.SameSize);
    cbSameDate->setChecked(o.SameDate);
    cbVersion->setChecked(o.ShowVersion);
    cbContents->setChecked(o.SameContents);
    Shape1->SetBrushColor(ColorFromRef(o.Color1));
    Shape2->SetBrushColor(ColorFromRef(o.Color2));
    switch (o.DeleteMode) {
    case dmPermanent: rbPermanent->setChecked(true); break;
    case dmTrash: rbRecycle->setChecked(true); break;
    case dmDupeFolder: rbDupeFolder->setChecked(true); break;
    }
}

int TOptionForm::DriveRowCount() const { return sgDrives->rowCount(); }

QString TOptionForm::Mark(int row) const
{
    auto* item = sgDrives->item(row, 0);
    return item ? item->text() : QString();
}

void TOptionForm::SetMark(int row, const QString& mark)
{
    if (auto* item = sgDrives->item(row, 0))
        item->setText(mark);
}

std::string TOptionForm::StartFolder(int row) const
{
    auto* item = sgDrives->item(row, 1);
    return item ? item->data(kFolderRole).toByteArray().toStdString() : std::string();
}

void TOptionForm::SetStartFolder(int row, const std::string& folder)
{
    auto* item = sgDrives->item(row, 1);
    item->setData(kFolderRole, QByteArray::fromStdString(folder));
    item->setText(Show(folder));
    // The column is narrow and does not scroll: a long folder is read whole here.
    item->setToolTip(item->text());
}

std::string TOptionForm::MountPoint(int row) const
{
    auto* item = sgDrives->item(row, 1);
    return item ? item->data(kMountRole).toByteArray().toStdString() : std::string();
}

bool TOptionForm::IsDriveRow(int row) const
{
    return row >= 0 && row < DriveRowCount() && !MountPoint(row).empty();
}

int TOptionForm::CurrentRow() const { return sgDrives->currentRow(); }

void TOptionForm::ApplyRules()
{
    const bool nameOrSize = cbSameName->isChecked() || cbSameSize->isChecked();
    bool anyMarked = false;
    for (int row = 0; row < DriveRowCount() && !anyMarked; ++row)
        anyMarked = Mark(row) == "X";
    btnOK->setEnabled(anyMarked && nameOrSize);
    cbSameDate->setEnabled(nameOrSize);
}

void TOptionForm::cbSameNameClick()
{
    if (!cbSameName->isChecked())
        cbVersion->setChecked(false);
    ApplyRules();
}

void TOptionForm::cbVersionClick()
{
    if (cbVersion->isChecked())
        cbSameName->setChecked(true);
    ApplyRules();
}

void TOptionForm::cbSameSizeClick()
{
    if (!cbSameSize->isChecked())
        cbContents->setChecked(false);
    ApplyRules();
}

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
    SetMark(row, Mark(row) == "_" ? "X" : "_");
    btnBrowse->setEnabled(true);
    ApplyRules();
}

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

void TOptionForm::PopupMenu1Popup()
{
    if (mouseRow_ > 0)
        sgDrives->setCurrentCell(mouseRow_ - 1, 1);
    const bool onDrive = IsDriveRow(CurrentRow());
    Browse1->setEnabled(onDrive);
    Select1->setEnabled(onDrive);
    Deselect1->setEnabled(onDrive);
}

void TOptionForm::btnBrowseClick()
{
    const int row = CurrentRow();
    if (!IsDriveRow(row))
        return;
    const QString chosen = PickFolder(this, Show(StartFolder(row)));
    if (chosen.isEmpty())
        return;
    const std::string folder = WithoutTrailingSlash(Bytes(chosen));
    // Each row's scan stays on its own volume: a folder elsewhere is ignored.
    if (FolderOnVolume(folder, MountPoint(row)))
        SetStartFolder(row, folder);
}

void TOptionForm::Select1Click()
{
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
    if (PickColor(this, color))
        Shape1->SetBrushColor(color);
}

void TOptionForm::btnColor2Click()
{
    QColor color = Shape2->BrushColor();
    if (PickColor(this, color))
        Shape2->SetBrushColor(color);
}

void TOptionForm::btnDefaultClick()
{
    Shape1->SetBrushColor(kDefaultColor1);
    Shape2->SetBrushColor(kDefaultColor2);
}

void TOptionForm::btnHelpClick() { host_.ShowHelpContext(1); }

void TOptionForm::Panel1MouseMove(const QPoint& pos)
{
    // A disabled button gets no mouse moves; the strip shows its hint for it.
    SetHint(Panel1, btnBrowse->geometry().contains(pos) ? HintOf(btnBrowse) : QStringLiteral("2"));
}

void TOptionForm::FormShow()
{
    btnBrowse->setEnabled(false);
    // The home folder's volume is the one a user most likely wants to adjust.
    std::vector<TVolume> listed;
    for (int row = 0; row < DriveRowCount(); ++row) {
        TVolume v;
        v.MountPoint = IsDriveRow(row) ? MountPoint(row) : std::string("\x01");
        listed.push_back(v);
    }
    const int homeRow = VolumeIndexOf(listed, HomeFolder());
    if (homeRow >= 0) {
        sgDrives->setCurrentCell(homeRow, 1);
        btnBrowse->setEnabled(true);
    }
    sgDrives->viewport()->update();
}

void TOptionForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    if (QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
    FormShow();
}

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

bool TOptionForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == sgDrives->viewport() && event->type() == QEvent::MouseMove) {
        sgDrivesMouseMove(static_cast<QMouseEvent*>(event)->position().toPoint());
    } else if (watched == sgDrives->horizontalHeader() && event->type() == QEvent::MouseMove) {
        mouseRow_ = 0;
    } else if (watched == Panel1 && event->type() == QEvent::MouseMove) {
        Panel1MouseMove(static_cast<QMouseEvent*>(event)->position().toPoint());
    } else if (watched == sgDrives && event->type() == QEvent::KeyPress &&
               static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
        sgDrivesKeyPress();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
