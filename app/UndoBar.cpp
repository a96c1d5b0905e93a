/*
 * Shows one line of text and an Undo button whose click goes to the OnUndo callback. ShowMoved
 * fills the bar after a delete and ShowUndone rewrites it after an undo; both reuse the same label
 * and button, so each sets whatever the other may have changed. The bar starts hidden and leaves
 * the undo itself to the callback.
 */
#include "app/UndoBar.h"

#include "platform/DupeFolder.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>

TUndoBar::TUndoBar(QWidget* parent) : QFrame(parent)
{
    setObjectName("UndoBar");
    setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    setAutoFillBackground(true);
    // The tooltip colours stand out from the grid's shading without a colour of our own.
    QPalette p = palette();
    p.setColor(QPalette::Window, p.color(QPalette::ToolTipBase));
    p.setColor(QPalette::WindowText, p.color(QPalette::ToolTipText));
    setPalette(p);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    text_ = new QLabel(this);
    text_->setObjectName("lblUndo");
    text_->setTextFormat(Qt::PlainText);
    // A long text must not widen the window.
    text_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    undo_ = new QPushButton(QStringLiteral("&Undo"), this);
    undo_->setObjectName("btnUndo");
    undo_->setToolTip(QStringLiteral("Put the files of the last delete back where they were"));
    auto* layout = new QHBoxLayout(this);
    // The margins follow the font: a height of 20 gives 4 pixels and 8 on the left, while a height
    // below 15 is held at 2 and 4.
    const int edge = std::max(2, fontMetrics().height() / 5);
    layout->setContentsMargins(edge * 2, edge, edge, edge);
    layout->addWidget(text_, 1);
    layout->addWidget(undo_);
    // OnUndo is looked up at the click, so it can be assigned after construction; while it is
    // empty a click does nothing.
    connect(undo_, &QPushButton::clicked, this, [this] {
        if (OnUndo)
            OnUndo();
    });
    hide();
}

QString TUndoBar::MovedText(int files, uint64_t bytes, TDeleteMode mode)
{
    // Each arg fills the lowest marker left, so the order of the calls must follow the numbers:
    // the size comes last here but third in the text for moved files.
    if (mode == dmHardLink || mode == dmReflink)
        return QStringLiteral("%1 %2 replaced with %3 (%4 freed)")
            .arg(files)
            .arg(files == 1 ? QStringLiteral("file") : QStringLiteral("files"))
            .arg(mode == dmHardLink ? QStringLiteral("hard links to a kept copy")
                                    : QStringLiteral("reflinks to a kept copy"))
            .arg(QLocale().formattedDataSize(qint64(bytes)));
    // Every mode not handled so far, dmPermanent included, would be worded as a move to the Trash;
    // ShowMoved returns before calling this for a permanent delete.
    const QString where = mode == dmDupeFolder ? QStringLiteral("the %1 folder").arg(QLatin1String(kDupeFolderName))
                                               : QStringLiteral("the Trash");
    return QStringLiteral("%1 %2 (%3) moved to %4")
        .arg(files)
        .arg(files == 1 ? QStringLiteral("file") : QStringLiteral("files"))
        .arg(QLocale().formattedDataSize(qint64(bytes)))
        .arg(where);
}

void TUndoBar::ShowMoved(int files, uint64_t bytes, TDeleteMode mode)
{
    if (mode == dmPermanent || files <= 0) {
        hide();
        return;
    }
    text_->setText(MovedText(files, bytes, mode));
    undo_->setToolTip(mode == dmHardLink || mode == dmReflink
                          ? QStringLiteral("Make the replaced names independent files again, with their own bytes")
                          : QStringLiteral("Put the files of the last delete back where they were"));
    // ShowUndone may have hidden the button, and showing the bar alone would not bring it back.
    undo_->show();
    show();
}

void TUndoBar::ShowUndone(const QString& text, bool canUndoAgain)
{
    text_->setText(text);
    undo_->setVisible(canUndoAgain);
    show();
}

void TUndoBar::SetUndoEnabled(bool enabled) { undo_->setEnabled(enabled); }

QString TUndoBar::Text() const { return text_->text(); }
