#pragma once
// What the two settings dialogs need of the main window, which owns the
// snapshot of their state. The dialogs live in their own library, so they
// see the main window only through this.
class QPixmap;
class TOptionForm;
class TExcludeForm;

class TDialogHost {
public:
    virtual ~TDialogHost() = default;
    // 0 unsupported, 1..3 the supported platform kinds; the dialogs adapt to 1 and 3.
    virtual int WinPlatform() const = 0;
    // The 14 x 12 check pictures: a box with a cross, an empty box.
    virtual const QPixmap& imCheck() const = 0;
    virtual const QPixmap& imBlank() const = 0;
    // Copy the dialog's state into the snapshot. Called at the end of the
    // dialog's creation and after each OK.
    virtual void TakeOptions(TOptionForm& form) = 0;
    virtual void TakeExclusions(TExcludeForm& form) = 0;
    // Opens the help window at a context topic (1 options, 6 exclusions).
    virtual void ShowHelpContext(int context) = 0;
    // Forgets what content scans learnt; false when it could not.
    virtual bool ClearContentCache() { return false; }
};
