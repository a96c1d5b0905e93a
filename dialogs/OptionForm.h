#pragma once
// The options dialog: which folders are searched (any number, each on or
// off, on any volumes), what
// makes two files duplicates, the grid's two shading colours and what
// deleting a checked file does. Created once at start-up, shown modally by
// the main window, source of the main window's options.
#include "settings/SettingsSchema.h"

#include <QColor>
#include <QDialog>
#include <string>
#include <vector>

class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QMenu;
class QAction;
class QPushButton;
class QRadioButton;
class QTableWidget;
class TDialogHost;

// A filled rectangle with a thin black outline: a colour swatch.
class TShape : public QWidget {
public:
    explicit TShape(QWidget* parent);
    QColor BrushColor() const { return color_; }
    void SetBrushColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_ = Qt::white;
};

// Settings colours are stored as red + 256 * green + 65536 * blue.
QColor ColorFromRef(int32_t ref);
int32_t RefFromColor(const QColor& color);

class TOptionForm : public QDialog {
public:
    // Lists the volumes, reads the settings and hands the state to the host.
    explicit TOptionForm(TDialogHost& host, QWidget* parent = nullptr);

    // The folders grid, one folder per row from row 0 (the header is not a row
    // here); at first the volumes, each from its start folder.
    int DriveRowCount() const;
    // "X" scanned, "_" not; empty for the placeholder row of a machine without volumes.
    QString Mark(int row) const;
    void SetMark(int row, const QString& mark);
    std::string StartFolder(int row) const;
    std::string MountPoint(int row) const;
    bool IsDriveRow(int row) const;
    int CurrentRow() const;

    // What the dialog shows: the boxes, colours and delete mode, and the
    // volumes grid's rows with their marks and start folders.
    TOptions Options() const;
    // Puts the boxes, colours and delete mode of options in place, each
    // change reacting as a click would. The volumes grid keeps the marks and
    // folders it holds (options.Volumes is not looked at): they are the
    // dialog's own, and what the user left there after a Cancel stays.
    void SetOptions(const TOptions& options);

    // The handlers, public so that the main window and tests can drive them.
    void cbSameNameClick();
    void cbVersionClick();
    void cbSameSizeClick();
    void cbContentsClick();
    void sgDrivesDblClick();
    void sgDrivesKeyPress();
    void sgDrivesMouseMove(const QPoint& viewportPos);
    void PopupMenu1Popup();
    void btnBrowseClick();
    // Adds a folder the user picks, searched; a folder already listed is
    // switched on instead.
    void btnAddClick();
    // Removes the current row's folder from the list.
    void btnRemoveClick();
    // Replaces the list by these folders, all searched (the program's
    // arguments); nothing is written until OK.
    void SetFolders(const std::vector<std::string>& folders);
    void Select1Click();
    void Deselect1Click();
    void btnColor1Click();
    void btnColor2Click();
    void btnDefaultClick();
    void btnHelpClick();
    void btnClearCacheClick();
    void Panel1MouseMove(const QPoint& pos);
    void btnOKClick();
    int MouseRow() const { return mouseRow_; }

    QGroupBox* gbComparison;
    QCheckBox* cbSameName;
    QCheckBox* cbVersion;
    QCheckBox* cbSameSize;
    QCheckBox* cbContents;
    QCheckBox* cbCache;
    QPushButton* btnClearCache;
    QFrame* Bevel1;
    QCheckBox* cbSameDate;
    QTableWidget* sgDrives;
    QWidget* Panel1;
    QPushButton* btnBrowse;
    QPushButton* btnAdd;
    QPushButton* btnRemove;
    QGroupBox* gbDeletion;
    QRadioButton* rbPermanent;
    QRadioButton* rbRecycle;
    QRadioButton* rbDupeFolder;
    QGroupBox* gbColors;
    TShape* Shape1;
    QLabel* lblText;
    TShape* Shape2;
    QPushButton* btnColor1;
    QPushButton* btnColor2;
    QPushButton* btnDefault;
    QPushButton* btnHelp;
    QPushButton* btnCancel;
    QPushButton* btnOK;
    QLabel* pnlStatus;
    QMenu* PopupMenu1;
    QAction* Browse1;
    QAction* Select1;
    QAction* Deselect1;
    QAction* Add1;
    QAction* Remove1;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void ListDrives();
    void AddDriveRow(const QString& mark, const std::string& folder, const std::string& mountPoint);
    void SetStartFolder(int row, const std::string& folder);
    // The row listing folder, or -1.
    int FolderRow(const std::string& folder) const;
    // Lists folder (once) and switches it on.
    void AddFolder(const std::string& folder);
    void FitFolderColumn();
    void ReadSettings();
    void ApplyRules();
    void FormShow();

    TDialogHost& host_;
    int mouseRow_ = 0;
};
