#pragma once
// The bar under the search summary that says what the last delete moved
// away and offers to take it back: "457 files (350 MiB) moved to the Trash"
// beside an Undo button. It stays until the next scan or delete; after an
// undo it says what came back, and the button stays only while something
// is still waiting to be put back.
#include "settings/DeleteMode.h"

#include <QFrame>
#include <QString>
#include <cstdint>
#include <functional>

class QLabel;
class QPushButton;

class TUndoBar : public QFrame {
public:
    explicit TUndoBar(QWidget* parent = nullptr);

    // "457 files (350 MiB) moved to the Trash", or "12 files replaced with
    // hard links to a kept copy (3 MiB freed)"; a permanent delete has
    // nothing to undo and hides the bar.
    static QString MovedText(int files, uint64_t bytes, TDeleteMode mode);
    void ShowMoved(int files, uint64_t bytes, TDeleteMode mode);
    // What an undo did, with the button while undo can still do something.
    void ShowUndone(const QString& text, bool canUndoAgain);
    void SetUndoEnabled(bool enabled);
    QString Text() const;
    QPushButton* UndoButton() const { return undo_; }

    std::function<void()> OnUndo;

private:
    QLabel* text_;
    QPushButton* undo_;
};
