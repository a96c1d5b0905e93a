#include "MainForm.h"

#include "AboutBox.h"
#include "AppFiles.h"
#include "DeleteChecked.h"
#include "DupesGridModel.h"
#include "RtfReport.h"
#include "GridVersionAccess.h"
#include "QtDispatcher.h"
#include "VerInfoThd.h"
#include "Exceptions.h"
#include "HelpViewer.h"
#include "Hint.h"
#include "HintRouter.h"
#include "IniFile.h"
#include "ScanPlan.h"
#include "StatusBar.h"
#include "UnreadableLog.h"
#include "UserPrompts.h"
#include "WinPlatform.h"
#include "WorkFiles.h"
#include "excludes.h"
#include "options.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScrollBar>
#include <QRadioButton>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

namespace {

const char* const kColumnKeys[] = {"", "1", "2", "3", "4", "5"};
constexpr int kMinColumnWidth = 24;

std::vector<std::string> ToBytes(const QStringList& items)
{
    std::vector<std::string> out;
    out.reserve(size_t(items.size()));
    for (const QString& s : items)
        out.push_back(QFile::encodeName(s).toStdString());
    return out;
}

QStringList FromBytes(const std::vector<std::string>& items)
{
    QStringList out;
    for (const std::string& s : items)
        out << QFile::decodeName(QByteArray::fromStdString(s));
    return out;
}

}  // namespace

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent)
{
    BuildControls();
    FormCreate();
}

TMainForm::~TMainForm()
{
    FormDestroy();
}

int TMainForm::ColumnCount() const { return dupesModel_->ColCount(); }
int TMainForm::ColumnWidth(int column) const { return sgDupes->columnWidth(column); }
void TMainForm::SetColumnWidth(int column, int width) { sgDupes->setColumnWidth(column, width); }

void TMainForm::FormCreate()
{
    helpFile_ = HelpFilePath();
    WinPlatform_ = DetectWinPlatform();
    if (WinPlatform_ == 0) {
        ShowMessage(this, "Pairsift requires Windows 95 or Windows NT 3.51 or later");
        SetCommandStates(TCommandStates::None());
        return;
    }
    {
        TIniFile ini(ProgramFilePath(".INI"));
        SetColumnWidth(0, 18);
        const int defaults[] = {0, 90, 210, 64, 100};
        for (int n = 1; n <= 4; ++n)
            SetColumnWidth(n, ini.ReadInteger("Column Widths", kColumnKeys[n], defaults[n]));
        VersionWidth = ini.ReadInteger("Column Widths", "5", 64);
        for (int n = 1; n < ColumnCount(); ++n)
            if (ColumnWidth(n) < kMinColumnWidth)
                SetColumnWidth(n, kMinColumnWidth);
        setGeometry(ini.ReadInteger("Main Window", "Left", 10), ini.ReadInteger("Main Window", "Top", 10),
                    ini.ReadInteger("Main Window", "Width", 512), ini.ReadInteger("Main Window", "Height", 300));
        if (ini.ReadBool("Main Window", "Maximized", false))
            setWindowState(windowState() | Qt::WindowMaximized);
    }
    WorkBase = WorkBasePath();
    controller_ = MakeScanController();
    versionAccess_ = std::make_unique<TGridVersionAccess>(*dupesModel_);
    controller_->MakeVersionWorker = [this](const std::string& workBase, TProgressEvent progress) -> TSharedThd* {
        return new TVerInfoThd(workBase, std::move(progress), *versionAccess_);
    };
    StartFolders.clear();
    ExcludedFolders.clear();
    ExcludedNames.clear();
    ExcludedExts.clear();
    hintRouter_ = new THintRouter([this](const QString& hint) { DisplayHint(hint); }, this);
    qApp->installEventFilter(hintRouter_);
    DefaultStatus = "Set options, then start scan";
    SetStatusPanel(TStatusPanel::Status, DefaultStatus);
    SetCommandStates(TCommandStates::Idle());
    // Scripts that drive the real program (the X server test) read the
    // search summary from standard error; nothing is traced otherwise.
    if (qEnvironmentVariableIsSet("PAIRSIFT_TRACE_SUMMARY")) {
        auto* trace = new QTimer(this);
        connect(trace, &QTimer::timeout, this, [this, last = QString()]() mutable {
            if (pnlSrch->text() != last) {
                last = pnlSrch->text();
                std::fprintf(stderr, "pnlSrch: %s\n", last.toUtf8().constData());
                std::fflush(stderr);
            }
        });
        trace->start(50);
    }
}

void TMainForm::FormDestroy()
{
    if (destroyed_)
        return;
    destroyed_ = true;
    // A running worker is stopped and waited for first, so it holds no work
    // file open when they are deleted below.
    if (controller_)
        controller_->StopAndWait();
    if (hintRouter_)
        qApp->removeEventFilter(hintRouter_);
    try {
        TIniFile ini(ProgramFilePath(".INI"));
        for (int n = 1; n <= 4; ++n)
            ini.WriteInteger("Column Widths", kColumnKeys[n], ColumnWidth(n));
        if (ColumnCount() == 6)
            VersionWidth = ColumnWidth(5);
        ini.WriteInteger("Column Widths", "5", VersionWidth);
        // The restored rectangle, also while the window is maximized.
        const QRect normal = normalGeometry().isValid() ? normalGeometry() : geometry();
        ini.WriteBool("Main Window", "Maximized", isMaximized());
        ini.WriteInteger("Main Window", "Left", normal.left());
        ini.WriteInteger("Main Window", "Top", normal.top());
        ini.WriteInteger("Main Window", "Width", normal.width());
        ini.WriteInteger("Main Window", "Height", normal.height());
    } catch (const Exception& e) {
        ShowMessage(nullptr, QString::fromStdString(e.Message()));
    }
    if (!WorkBase.empty())
        CleanWorkFiles(WorkBase);
}

std::unique_ptr<TScanController> TMainForm::MakeScanController()
{
    return std::make_unique<TScanController>(WorkBase, scanSnapshot_, *dupesModel_, *this);
}

void TMainForm::SetSummary(const QString& text) { pnlSrch->setText(text); }
void TMainForm::SetProgressMaximum(int maximum) { pbmain->setMaximum(maximum); }
void TMainForm::SetProgressPosition(int position) { pbmain->setValue(position); }

void TMainForm::SetStatusPanel(TStatusPanel panel, const QString& text)
{
    sbMain->SetText(static_cast<int>(panel), text);
}

void TMainForm::SetCommandStates(const TCommandStates& states)
{
    auto apply = [](TCommandState state, std::initializer_list<QObject*> controls) {
        if (state == TCommandState::Keep)
            return;
        const bool on = state == TCommandState::Enable;
        for (QObject* c : controls) {
            if (auto* w = qobject_cast<QWidget*>(c))
                w->setEnabled(on);
            else if (auto* a = qobject_cast<QAction*>(c))
                a->setEnabled(on);
        }
    };
    apply(states.Setup, {btnOptions, Options1, btnExclude, Exclude1});
    apply(states.Scan, {btnScan, StartScan1});
    apply(states.Abort, {btnAbort, Abort1});
    apply(states.Results, {btnDel, Delete1, btnSave, SaveList1});
}

void TMainForm::ShowMessageBox(const QString& text) { ShowMessage(this, text); }

void TMainForm::ScrollResultsHome() { sgDupes->horizontalScrollBar()->setValue(0); }

void TMainForm::TakeOptions(TOptionForm& form)
{
    optionForm_ = &form;
    if (WinPlatform_ == 0)
        return;
    SameName = form.cbSameName->isChecked();
    SameSize = form.cbSameSize->isChecked();
    SameDate = form.cbSameDate->isChecked();
    ShowVersion = form.cbVersion->isChecked();
    SameContents = form.cbContents->isChecked();
    DeleteMode = form.rbPermanent->isChecked() ? 0 : form.rbRecycle->isChecked() ? 1 : 2;
    GridColor1 = form.Shape1->BrushColor();
    GridColor2 = form.Shape2->BrushColor();
    dupesModel_->SetGridColors(GridColor1, GridColor2);
    CriteriaText = QString::fromStdString(BuildCriteriaText(SameName, SameSize, SameDate, SameContents));
    pnlSrch->setText(QStringLiteral("Will seek files with same %1.").arg(CriteriaText));
    StartFolders.clear();
    for (int row = 0; row < form.DriveRowCount(); ++row) {
        if (form.Mark(row) != "X" || !form.IsDriveRow(row))
            continue;
        std::string folder = form.StartFolder(row);
        if (folder.empty())
            continue;
        // Folder texts keep no trailing "/" except the root itself.
        if (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        StartFolders.push_back(folder);
    }
    if (ShowVersion) {
        dupesModel_->SetShowVersion(true);
        if (VersionWidth < kMinColumnWidth)
            VersionWidth = kMinColumnWidth;
        SetColumnWidth(5, VersionWidth);
    } else if (ColumnCount() == 6) {
        VersionWidth = ColumnWidth(5);
        dupesModel_->SetShowVersion(false);
    }
}

void TMainForm::TakeExclusions(TExcludeForm& form)
{
    excludeForm_ = &form;
    if (WinPlatform_ == 0)
        return;
    ExclusionsEnabled = form.cbEnableEx->isChecked();
    ExcludedFolders = ToBytes(TExcludeForm::Items(form.lbFolder));
    ExcludedNames = ToBytes(TExcludeForm::Items(form.lbFilename));
    ExcludedExts = ToBytes(TExcludeForm::Items(form.lbExtension));
}

void TMainForm::DisplayHint(const QString& hint)
{
    if (hint.isEmpty()) {
        SetStatusPanel(TStatusPanel::Status, DefaultStatus);
        return;
    }
    const QString shown = QLatin1Char(' ') + hint.mid(1);
    switch (THintLine(hint.at(0).unicode())) {
    case THintLine::Main: SetStatusPanel(TStatusPanel::Status, shown); break;
    case THintLine::Options:
        if (optionForm_)
            optionForm_->pnlStatus->setText(shown);
        break;
    case THintLine::Exclusions:
        if (excludeForm_)
            excludeForm_->pnlStatus->setText(shown);
        break;
    }
}

void TMainForm::pnlToolbarMouseMove(const QPoint& pos)
{
    // Disabled buttons get no mouse moves; the toolbar shows their hints for them.
    QString hint;
    for (QToolButton* b : {btnOptions, btnScan, btnAbort, btnDel})
        if (b->geometry().contains(pos)) {
            hint = HintOf(b);
            break;
        }
    SetHint(pnlToolbar, hint);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == pnlToolbar && event->type() == QEvent::MouseMove)
        pnlToolbarMouseMove(static_cast<QMouseEvent*>(event)->position().toPoint());
    if (sgDupes && watched == sgDupes->viewport() && event->type() == QEvent::MouseMove)
        sgDupesMouseMove(static_cast<QMouseEvent*>(event)->position().toPoint());
    if (sgDupes && watched == sgDupes->viewport() && event->type() == QEvent::Leave)
        MouseRow = -1;
    if (sgDupes && watched == sgDupes && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Space) {
            sgDupesKeyPress(QLatin1Char(' '));
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::btnOptionsClick()
{
    TOptionForm* form = optionForm_;
    if (!form)
        return;
    // Each change reacts as a click would, so the boxes end up consistent.
    form->cbSameName->setChecked(SameName);
    form->cbSameSize->setChecked(SameSize);
    form->cbSameDate->setChecked(SameDate);
    form->cbVersion->setChecked(ShowVersion);
    form->cbContents->setChecked(SameContents);
    form->Shape1->SetBrushColor(GridColor1);
    form->Shape2->SetBrushColor(GridColor2);
    (DeleteMode == 0 ? form->rbPermanent : DeleteMode == 1 ? form->rbRecycle : form->rbDupeFolder)->setChecked(true);
    if (form->exec() == QDialog::Accepted) {
        TakeOptions(*form);
        TCommandStates ready;
        ready.Scan = TCommandState::Enable;
        SetCommandStates(ready);
        sgDupes->viewport()->update();
    }
}

void TMainForm::Exclude1Click()
{
    TExcludeForm* form = excludeForm_;
    if (!form)
        return;
    TExcludeForm::SetItems(form->lbFolder, FromBytes(ExcludedFolders));
    TExcludeForm::SetItems(form->lbFilename, FromBytes(ExcludedNames));
    TExcludeForm::SetItems(form->lbExtension, FromBytes(ExcludedExts));
    if (form->exec() == QDialog::Accepted)
        TakeExclusions(*form);
}

void TMainForm::ShowHelpContext(int context)
{
    // A modal dialog blocks every other window, so the help it asks for
    // belongs to it; the help of the main window belongs to the main window.
    QWidget* owner = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : this;
    if (!helpViewer_)
        helpViewer_ = new THelpViewer(owner);
    else if (helpViewer_->parentWidget() != owner)
        helpViewer_->setParent(owner, Qt::Window);
    if (!helpViewer_->ShowTopic(helpFile_, HelpAnchor(context)))
        ShowMessage(owner, QStringLiteral("Cannot open the help file %1").arg(helpFile_));
}

void TMainForm::HelpTopics1Click() { ShowHelpContext(0); }

void TMainForm::AboutPairsift1Click()
{
    TAboutForm about(this);
    about.exec();
}

void TMainForm::Exit1Click() { close(); }

TOptionSnapshot TMainForm::TakeSnapshot() const
{
    TOptionSnapshot o;
    o.SameName = SameName;
    o.SameSize = SameSize;
    o.SameDate = SameDate;
    o.SameContents = SameContents;
    o.ShowVersion = ShowVersion;
    o.DeleteMode = DeleteMode;
    o.GridColor1 = GridColor1;
    o.GridColor2 = GridColor2;
    o.StartFolders = StartFolders;
    o.CriteriaText = CriteriaText;
    o.ExclusionsEnabled = ExclusionsEnabled;
    o.ExcludedFolders = ExcludedFolders;
    o.ExcludedNames = ExcludedNames;
    o.ExcludedExts = ExcludedExts;
    return o;
}

void TMainForm::btnScanClick()
{
    if (!controller_ || controller_->Running())
        return;
    // The workers read this copy; the Setup commands that change the options
    // stay disabled until the scan ends.
    scanSnapshot_ = TakeSnapshot();
    controller_->btnScanClick();
}

void TMainForm::btnAbortClick()
{
    if (controller_)
        controller_->btnAbortClick();
}

void TMainForm::btnDelClick()
{
    TDeleteResult result = DeleteCheckedFiles(*dupesModel_, DeleteMode);
    if (result.Checked == 0)
        return;  // nothing checked: the grid and the summary stay as they were
    if (!dupesModel_->IsDataRow(1))
        ScrollResultsHome();
    sgDupes->viewport()->update();
    pnlSrch->setText(DeleteResultText(result, DeleteMode));
}

void TMainForm::SaveList1Click()
{
    // A failed write raises "I/O error %d", which the application shows.
    std::string path = SaveRtfReport(*dupesModel_, CriteriaText);
    ShowMessage(this, QStringLiteral("Duplicate list saved to ") + QFile::decodeName(QByteArray::fromStdString(path)));
}

QString TMainForm::UnreadableText(int64_t folders, int64_t files)
{
    auto count = [](int64_t n, const char* one, const char* many) {
        return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
    };
    const QString verb = QStringLiteral(" could not be read");
    if (folders > 0 && files > 0)
        return count(folders, "folder", "folders") + QStringLiteral(" and ") + count(files, "file", "files") + verb;
    if (folders > 0)
        return count(folders, "folder", "folders") + verb;
    if (files > 0)
        return count(files, "file", "files") + verb;
    return QString();
}

void TMainForm::ShowUnreadableCount(const TUnreadableLog& log)
{
    sbMain->SetNote(UnreadableText(log.FolderCount(), log.FileCount()));
    ShowUnreadable1->setEnabled(log.Count() > 0);
    // A list left open from the last scan would no longer be true.
    if (log.Count() == 0 && unreadableForm_)
        unreadableForm_->hide();
}

void TMainForm::ShowUnreadable1Click()
{
    if (!controller_)
        return;
    const TUnreadableLog& log = controller_->Unreadable();
    if (log.Count() == 0)
        return;
    if (!unreadableForm_)
        unreadableForm_ = BuildUnreadableForm();
    QString heading = UnreadableText(log.FolderCount(), log.FileCount()) + QLatin1Char('.');
    const std::vector<TUnreadable> kept = log.Kept();
    if (int64_t(kept.size()) < log.Count())
        heading += QStringLiteral(" The first %1 are listed.").arg(kept.size());
    QString text;
    for (const TUnreadable& u : kept) {
        QString path = QFile::decodeName(QByteArray::fromStdString(u.Path));
        if (u.Folder && !path.endsWith(QLatin1Char('/')))
            path += QLatin1Char('/');  // marks a folder as one
        text += path + QLatin1Char('\t') + QString::fromLocal8Bit(u.Reason.c_str()) + QLatin1Char('\n');
    }
    unreadableForm_->findChild<QLabel*>("lblUnreadable")->setText(heading);
    unreadableForm_->findChild<QPlainTextEdit*>("memUnreadable")->setPlainText(text);
    unreadableForm_->show();
    unreadableForm_->raise();
    unreadableForm_->activateWindow();
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    if (controller_)
        controller_->StopAndWait();
    QMainWindow::closeEvent(event);
}

int TMainForm::CurrentRow() const
{
    QModelIndex current = sgDupes->currentIndex();
    return current.isValid() ? current.row() + 1 : 0;
}

void TMainForm::sgDupesDblClick() { dupesModel_->ToggleCheck(CurrentRow()); }

void TMainForm::sgDupesKeyPress(QChar key)
{
    if (key == QLatin1Char(' '))
        dupesModel_->ToggleCheck(CurrentRow());
}

void TMainForm::sgDupesMouseMove(const QPoint& viewportPos)
{
    QModelIndex at = sgDupes->indexAt(viewportPos);
    MouseRow = at.isValid() ? at.row() + 1 : -1;
    if (MouseRow == 1 && !dupesModel_->IsDataRow(1))
        MouseRow = 0;
}

void TMainForm::PopupMenu1Popup()
{
    if (MouseRow > 0) {
        QModelIndex current = sgDupes->currentIndex();
        sgDupes->setCurrentIndex(dupesModel_->index(MouseRow - 1, current.isValid() ? current.column() : 0));
    }
    for (QAction* a : {CheckOne1, UncheckOne1, CheckGroup1, UncheckGroup1, CountGroup1})
        a->setEnabled(MouseRow > 0);
}

void TMainForm::CheckOne1Click() { dupesModel_->SetChecked(MouseRow, true); }
void TMainForm::UncheckOne1Click() { dupesModel_->SetChecked(MouseRow, false); }

void TMainForm::CheckGroup1Click()
{
    if (dupesModel_->IsDataRow(MouseRow))
        dupesModel_->CheckGroupExceptOne(MouseRow);
}

void TMainForm::UncheckGroup1Click()
{
    if (dupesModel_->IsDataRow(MouseRow))
        dupesModel_->UncheckGroup(MouseRow);
}

void TMainForm::CountGroup1Click()
{
    if (!dupesModel_->IsDataRow(MouseRow))
        return;
    ShowMessage(this, QStringLiteral("This group contains %1 items").arg(dupesModel_->GroupSize(MouseRow)));
}
