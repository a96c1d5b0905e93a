#pragma once
// The exclusions dialog: folders, file names and extensions whose files a
// scan ignores, and a switch that turns them all off without losing them;
// and the protected folders, whose files are found but never checked (the
// switch leaves them in force).
// Created once at start-up, shown modally by the main window, source of the
// main window's exclusions.
#include "settings/SettingsSchema.h"

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class TDialogHost;

class TExcludeForm : public QDialog {
public:
    // Reads the settings (first-run items on the very first start) and hands
    // the state to the host.
    explicit TExcludeForm(TDialogHost& host, QWidget* parent = nullptr);

    // The switch and the four lists as the dialog shows them.
    TExclusions Exclusions() const;
    // Puts the four lists in their list boxes. The switch keeps the state
    // it holds (exclusions.Enabled is not looked at): a change the user left
    // there after a Cancel stays.
    void SetExclusions(const TExclusions& exclusions);

    // Items of a list box, in their (sorted) order.
    static QStringList Items(const QListWidget* list);
    // Replaces a list box's items; they take their sorted places.
    static void SetItems(QListWidget* list, const QStringList& items, bool paths = false);
    // Adds the item at its sorted place unless the list holds it in any letter
    // case; a list of paths only unless it holds the very path, as folders
    // that differ by letter case are different folders.
    static bool AddItem(QListWidget* list, const QString& item, bool paths = false);
    // The items' bytes as they were given: a name that is not UTF-8 is shown
    // with replacement marks but kept exactly, so saving never changes it.
    static std::vector<std::string> ItemBytes(const QListWidget* list);
    static void SetItemBytes(QListWidget* list, const std::vector<std::string>& items, bool paths = false);
    static bool AddItemBytes(QListWidget* list, const QString& text, const QByteArray& bytes, bool paths);

    void btnFolderClick();
    void btnProtectClick();
    void btnFilenameClick();
    void btnExtensionClick();
    void ebFilenameChange();
    void ebExtensionChange();
    void lbSharedClick(QListWidget* list);
    void SharedEnter(QWidget* control);
    void btnRemoveClick();
    void btnHelpClick();
    void btnOkClick();
    void FormMouseMove(const QPoint& pos);

    QCheckBox* cbEnableEx;
    QPushButton* btnFolder;
    QListWidget* lbFolder;
    QPushButton* btnFilename;
    QPushButton* btnExtension;
    QLineEdit* ebFilename;
    QLineEdit* ebExtension;
    QListWidget* lbFilename;
    QListWidget* lbExtension;
    QLabel* lblProtected;
    QPushButton* btnProtect;
    QListWidget* lbProtected;
    QPushButton* btnRemove;
    QPushButton* btnHelp;
    QPushButton* btnCancel;
    QPushButton* btnOk;
    QLabel* pnlStatus;

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void BuildControls();
    void ReadSettings();
    QListWidget* ActiveList() const;

    TDialogHost& host_;
};
