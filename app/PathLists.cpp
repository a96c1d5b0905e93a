/*
 * Fills and shows one of three list windows, each made the first time it is needed. The public
 * Show methods turn a result into a heading and plain text, or hide the window when nothing is to
 * be listed, so an old list does not linger. The value of TPathList indexes both the name table
 * and the window pointers, which ties the three together.
 */
#include "app/PathLists.h"

#include "removal/DeleteChecked.h"
#include "removal/UndoDelete.h"
#include "dialogs/PathListForm.h"
#include "engine/UnreadableLog.h"

#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStringList>
#include <vector>

namespace {

struct TListNames {
    const char* Stem;  // the window is Stem + "Form", its parts "lbl" + Stem and "mem" + Stem
    const char* Title;
};

// In the order of TPathList, whose values index this table; a new list needs a row here, an
// enumerator and a larger forms_ array.
constexpr TListNames kLists[] = {
    {"Unreadable", "Unreadable files and folders"},
    {"NotRemoved", "Files not removed"},
    {"NotRestored", "Files not restored"},
};

}  // namespace

QString UnreadableText(int64_t folders, int64_t files)
{
    // Picks the word by the number: 1 folder and 3 files give "1 folder and 3 files could not be
    // read".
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

QDialog* TPathLists::Built(TPathList list)
{
    // A QPointer turns null when its dialog is destroyed, so a deleted window is built again and
    // not used after its end. The reference lets the new window be stored in the same slot.
    QPointer<QDialog>& form = forms_[Index(list)];
    if (!form) {
        const TListNames& names = kLists[Index(list)];
        form = BuildPathListForm(owner_, QString::fromLatin1(names.Stem), QString::fromLatin1(names.Title));
    }
    return form;
}

void TPathLists::Show(TPathList list, const QString& heading, const QString& text)
{
    QDialog* form = Built(list);
    // The parts are found by object name and used without a null check, so BuildPathListForm must
    // name them by the same stem, such as lblUnreadable and memUnreadable.
    const QString stem = QString::fromLatin1(kLists[Index(list)].Stem);
    form->findChild<QLabel*>(QStringLiteral("lbl") + stem)->setText(heading);
    form->findChild<QPlainTextEdit*>(QStringLiteral("mem") + stem)->setPlainText(text);
    form->show();
    form->raise();
    form->activateWindow();
}

void TPathLists::Hide(TPathList list)
{
    if (QDialog* form = Window(list))
        form->hide();
}

void TPathLists::ShowUnreadable(const TUnreadableLog& log)
{
    if (log.Count() == 0) {
        Hide(TPathList::Unreadable);
        return;
    }
    QString heading = UnreadableText(log.FolderCount(), log.FileCount()) + QLatin1Char('.');
    const std::vector<TUnreadable> kept = log.Kept();
    // The log can count more entries than it keeps: with 5000 counted and 1000 kept, the heading
    // adds that the first 1000 are listed.
    if (int64_t(kept.size()) < log.Count())
        heading += QStringLiteral(" The first %1 are listed.").arg(kept.size());
    QString text;
    for (const TUnreadable& u : kept) {
        QString path = QFile::decodeName(QByteArray::fromStdString(u.Path));
        if (u.Folder && !path.endsWith(QLatin1Char('/')))
            path += QLatin1Char('/');  // marks a folder as one
        text += path + QLatin1Char('\t') + QString::fromLocal8Bit(u.Reason.c_str()) + QLatin1Char('\n');
    }
    Show(TPathList::Unreadable, heading, text);
}

void TPathLists::ShowNotRemoved(const TDeleteResult& result, bool replacing)
{
    if (result.NotRemoved.empty()) {
        Hide(TPathList::NotRemoved);
        return;
    }
    const int n = int(result.NotRemoved.size());
    const QString done = replacing ? QStringLiteral("replaced") : QStringLiteral("removed");
    const QString heading = n == 1 ? QStringLiteral("1 checked file was not %1.").arg(done)
                                   : QStringLiteral("%1 checked files were not %2.").arg(n).arg(done);
    Show(TPathList::NotRemoved, heading, NotRemovedText(result.NotRemoved));
}

void TPathLists::ShowNotRestored(const TUndoResult& result)
{
    // The list text decides whether there is anything to show. The heading then gets one sentence
    // for each non-empty group, up to three, joined by spaces.
    const QString list = UndoListText(result);
    if (list.isEmpty()) {
        Hide(TPathList::NotRestored);
        return;
    }
    QStringList heading;
    if (!result.NotRestored.empty())
        heading << QStringLiteral("%1 of %2 moved files could not be restored.")
                       .arg(result.NotRestored.size())
                       .arg(result.Moved);
    if (!result.NeverMoved.empty())
        heading << QStringLiteral("%1 recorded files were never moved and are still at their paths.")
                       .arg(result.NeverMoved.size());
    if (!result.Refused.empty())
        heading << QStringLiteral("%1 entries of the delete journal are no move of a delete and were left alone.")
                       .arg(result.Refused.size());
    Show(TPathList::NotRestored, heading.join(QLatin1Char(' ')), list);
}
