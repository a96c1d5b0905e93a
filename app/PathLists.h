#pragma once
// The three windows that list files with a reason each: what a scan could
// not read, what a delete left in place, what an undo could not put back.
// Each is built on first use (dialogs/PathListForm) and filled with its
// heading and list; a list from an earlier run is hidden once it is no
// longer true.
#include <QPointer>
#include <QString>
#include <cstdint>

class QDialog;
class QWidget;
class TUnreadableLog;
struct TDeleteResult;
struct TUndoResult;

enum class TPathList { Unreadable, NotRemoved, NotRestored };

// "2 folders and 3 files could not be read"; empty when both are 0.
QString UnreadableText(int64_t folders, int64_t files);

class TPathLists {
public:
    // The windows belong to owner.
    explicit TPathLists(QWidget* owner) : owner_(owner) {}

    // Each shows its list, or hides the window when there is nothing to list.
    void ShowUnreadable(const TUnreadableLog& log);
    void ShowNotRemoved(const TDeleteResult& result, bool replacing = false);
    void ShowNotRestored(const TUndoResult& result);
    void Hide(TPathList list);

    // The list's window, once built; else null.
    QDialog* Window(TPathList list) const { return forms_[Index(list)]; }
    // The list's window, built now if it is not yet (hidden).
    QDialog* Built(TPathList list);

private:
    static int Index(TPathList list) { return static_cast<int>(list); }
    void Show(TPathList list, const QString& heading, const QString& text);

    QWidget* owner_;
    QPointer<QDialog> forms_[3];
};
