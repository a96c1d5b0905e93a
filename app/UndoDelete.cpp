#include "app/UndoDelete.h"

#include "dialogs/PathListForm.h"
#include "platform/FileOps.h"
#include "platform/PathUtil.h"

#include <QDialog>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool Exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Recreates the folders of path that are gone, as ordinary folders of the
// user (the umask decides their mode, as for any folder the user makes).
int MakeParentFolders(const std::string& path)
{
    std::string folder(DirName(path));
    if (folder.empty() || folder == path)
        return 0;
    struct stat st;
    if (::stat(folder.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    if (int error = MakeParentFolders(folder))
        return error;
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
        return errno;
    return 0;
}

std::string StaysAt(const std::string& destination) { return "; it stays at " + destination; }

}  // namespace

TUndoResult UndoLastDelete(TDeleteJournal& journal)
{
    TUndoResult result;
    const TJournalBatch batch = journal.Load();
    result.State = batch.State;
    if (batch.State == TJournalState::Permanent) {
        // Said once; after that there is nothing left to undo.
        journal.Clear();
        return result;
    }
    std::vector<TJournalEntry> waiting;
    for (const TJournalEntry& e : batch.Entries) {
        const bool atOrigin = Exists(e.Origin);
        const bool atDestination = Exists(e.Destination);
        // Without the done mark the file's place tells: a crash may fall
        // between the move and its mark, or between the entry and the move.
        if (!e.Done && atOrigin && !atDestination) {
            result.NeverMoved.push_back(e.Origin);
            continue;
        }
        ++result.Moved;
        if (!atDestination) {
            // Emptied from the Trash, or put back by other means.
            result.NotRestored.push_back(
                {e.Origin, "no longer at " + e.Destination + (atOrigin ? " (a file is at its path)" : "")});
            continue;
        }
        if (atOrigin) {
            // With the mark, what is at the path now is another file. Without
            // it, either file may be the one moved: both are left alone.
            result.NotRestored.push_back(
                {e.Origin, (e.Done ? "another file now has its name" : "both its path and its moved copy exist") +
                               StaysAt(e.Destination)});
            waiting.push_back(e);
            continue;
        }
        int error = MakeParentFolders(e.Origin);
        if (error == 0)
            error = RenameNoReplace(e.Destination, e.Origin);
        if (error != 0) {
            result.NotRestored.push_back(
                {e.Origin, (error == EEXIST ? std::string("another file now has its name") : std::strerror(error)) +
                               StaysAt(e.Destination)});
            waiting.push_back(e);
            continue;
        }
        // The trash entry goes with the file, so trash clients no longer list it.
        if (!e.InfoPath.empty())
            ::unlink(e.InfoPath.c_str());
        ++result.Restored;
    }
    journal.Replace(batch.Mode, waiting);
    return result;
}

QString UndoResultText(const TUndoResult& result)
{
    switch (result.State) {
    case TJournalState::Empty: return QStringLiteral("There is nothing to undo.");
    case TJournalState::Permanent: return QStringLiteral("Files deleted permanently cannot be restored.");
    case TJournalState::Moves: break;
    }
    return QStringLiteral("%1 of %2 restored").arg(result.Restored).arg(result.Moved);
}

QString UndoListText(const TUndoResult& result)
{
    auto name = [](const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); };
    QString text;
    for (const TNotRestored& n : result.NotRestored)
        text += name(n.Path) + QLatin1Char('\t') + name(n.Reason) + QLatin1Char('\n');
    for (const std::string& path : result.NeverMoved)
        text += name(path) + QStringLiteral("\tnever moved; it is still at its path\n");
    return text;
}

QDialog* BuildNotRestoredForm(QWidget* parent)
{
    return BuildPathListForm(parent, QStringLiteral("NotRestored"), QStringLiteral("Files not restored"));
}
