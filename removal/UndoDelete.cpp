#include "removal/UndoDelete.h"

#include "platform/DupeFolder.h"
#include "platform/FileOps.h"
#include "platform/PathUtil.h"
#include "platform/Volumes.h"
#include "removal/FileRemoval.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string StaysAt(const std::string& destination) { return "; it stays at " + destination; }

// The file the delete moved: the same inode of the same size and time, on
// the volume it was moved on. Device numbers of removable volumes change
// from one mount to the next, so the device is the volume's as it is now.
bool IsTheMovedFile(const struct stat& st, const TJournalEntry& e, uint64_t device)
{
    return S_ISREG(st.st_mode) && uint64_t(st.st_dev) == device && uint64_t(st.st_ino) == e.Inode &&
           uint64_t(st.st_size) == e.Size && int64_t(st.st_mtim.tv_sec) == e.MtimeSeconds &&
           long(st.st_mtim.tv_nsec) == e.MtimeNanoseconds;
}

struct TVolumeState {
    bool Mounted = true;
    uint64_t Device = 0;
    bool DeviceKnown = false;
};

// Why the folders that hold the moved file cannot be trusted to still hold
// it ("" when they can): the trash's files and info folders must be the
// user's own real folders, as the Trash code makes them; each folder of a
// Dupe$$$$ tree down to the file must be the user's and written by nobody else.
std::string UntrustedPlace(const TJournalPlace& place, const TJournalEntry& e, TDeleteMode mode)
{
    struct stat st;
    if (mode == dmTrash) {
        for (const char* sub : {"/files", "/info"}) {
            const std::string folder = place.Top + sub;
            if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                return folder + " is not a folder";
            if (st.st_uid != ::geteuid())
                return folder + " belongs to another user";
        }
        return std::string();
    }
    const std::string parent(DirName(e.Destination));
    std::string folder = place.Top;
    size_t pos = place.Top.size();
    for (;;) {
        if (::lstat(folder.c_str(), &st) != 0)
            return folder + ": " + std::strerror(errno);
        std::string why = ForeignFolderReason(folder, st);
        if (!why.empty() || pos >= parent.size())
            return why;
        size_t next = parent.find('/', pos + 1);
        if (next == std::string::npos)
            next = parent.size();
        folder = parent.substr(0, next);
        pos = next;
    }
}

std::string PlaceWords(TDeleteMode mode)
{
    return mode == dmTrash ? std::string("the Trash") : std::string("the ") + kDupeFolderName + " folder";
}

}  // namespace

TUndoResult UndoLastDelete(TDeleteJournal& journal, TUndoProgress* progress)
{
    TUndoResult result;
    const bool tookLock = !journal.Held();
    if (!journal.Acquire()) {
        result.Busy = journal.HeldElsewhere();
        if (!result.Busy)
            result.NotRestored.push_back({journal.Path(), "the delete journal's lock cannot be made"});
        return result;
    }
    struct TRelease {
        TDeleteJournal& Journal;
        bool Took;
        ~TRelease()
        {
            if (Took)
                Journal.Release();
        }
    } release{journal, tookLock};

    const TJournalBatch batch = journal.Load();
    result.State = batch.State;
    if (batch.State == TJournalState::Permanent) {
        // Said once; after that there is nothing left to undo.
        journal.Clear();
        return result;
    }
    if (progress)
        progress->Total = int(batch.Entries.size());
    std::map<std::string, TVolumeState> volumes;
    auto volumeOf = [&volumes](const std::string& mountPoint) -> const TVolumeState& {
        auto found = volumes.find(mountPoint);
        if (found != volumes.end())
            return found->second;
        TVolumeState state;
        struct stat st;
        if (!mountPoint.empty() && mountPoint != "/") {
            // An unmounted volume leaves its empty mount folder on the volume above.
            state.Mounted = MountPointOf(mountPoint) == mountPoint;
        }
        if (state.Mounted && !mountPoint.empty() && ::stat(mountPoint.c_str(), &st) == 0) {
            state.Device = uint64_t(st.st_dev);
            state.DeviceKnown = true;
        }
        return volumes.emplace(mountPoint, state).first->second;
    };

    std::vector<TJournalEntry> waiting;
    const TDeleteMode mode = batch.Mode;
    for (size_t i = 0; i < batch.Entries.size(); ++i) {
        const TJournalEntry& e = batch.Entries[i];
        if (progress && progress->Cancel.load()) {
            // What was not looked at stays for the next undo.
            result.Cancelled = true;
            waiting.insert(waiting.end(), batch.Entries.begin() + long(i), batch.Entries.end());
            break;
        }
        struct TTick {
            TUndoProgress* Progress;
            ~TTick()
            {
                if (Progress)
                    Progress->Done.fetch_add(1);
            }
        } tick{progress};

        const TJournalPlace place = PlaceOfEntry(e, mode);
        if (!place.Valid) {
            result.Refused.push_back({e.Origin, "left alone: " + place.Why + " (" + e.Destination + ")"});
            continue;
        }
        const TVolumeState& volume = volumeOf(place.Volume);
        if (!volume.Mounted) {
            // Kept, so the undo can still be done once the volume is back.
            ++result.Moved;
            result.NotRestored.push_back({e.Origin, "the volume of " + place.Volume + " is not mounted" + StaysAt(e.Destination)});
            waiting.push_back(e);
            continue;
        }
        const uint64_t device = volume.DeviceKnown ? volume.Device : e.Device;
        struct stat o, d;
        const bool atOrigin = ::lstat(e.Origin.c_str(), &o) == 0;
        const bool atDestination = ::lstat(e.Destination.c_str(), &d) == 0;
        const bool originIsIt = e.HasIdentity && atOrigin && IsTheMovedFile(o, e, device);
        bool destinationIsIt = atDestination && S_ISREG(d.st_mode) && (!e.HasIdentity || IsTheMovedFile(d, e, device));
        // The Trash's own record must still name the file: another file
        // trashed under a freed name has a .trashinfo of its own.
        if (destinationIsIt && mode == dmTrash && !TrashInfoNames(e.InfoPath, e.Origin, place.TrashTopdir))
            destinationIsIt = false;

        if (originIsIt || (!e.Done && atOrigin && !destinationIsIt)) {
            // A .trashinfo written for a move that never arrived would make
            // trash clients list a file that is not in the Trash.
            if (mode == dmTrash && !atDestination && TrashInfoNames(e.InfoPath, e.Origin, place.TrashTopdir))
                ::unlink(e.InfoPath.c_str());
            if (originIsIt && e.Done) {
                // Put back already (by an undo that was stopped, or a trash client).
                ++result.Moved;
                ++result.Restored;
            } else {
                // Without the done mark the file's place tells: a crash may
                // fall between the entry and the move.
                result.NeverMoved.push_back(e.Origin);
            }
            continue;
        }
        ++result.Moved;
        if (!destinationIsIt) {
            // Emptied from the Trash, restored by other means, or its name
            // there taken since by another file, which stays where it is.
            std::string reason = std::string("no longer in ") + PlaceWords(mode);
            if (atDestination)
                reason += "; another file has its place there";
            result.NotRestored.push_back({e.Origin, reason});
            continue;
        }
        const std::string untrusted = UntrustedPlace(place, e, mode);
        if (!untrusted.empty()) {
            result.NotRestored.push_back({e.Origin, untrusted + StaysAt(e.Destination)});
            waiting.push_back(e);
            continue;
        }
        if (atOrigin) {
            // The moved file is known to be at the destination: what is at
            // the path is another file. An entry of the first format without
            // its mark cannot tell which one was moved: both are left alone.
            result.NotRestored.push_back(
                {e.Origin, (e.Done || e.HasIdentity ? "another file has its name" : "both its path and its moved copy exist") +
                               StaysAt(e.Destination)});
            waiting.push_back(e);
            continue;
        }
        bool parentMade = false;
        // Folders that are gone are made private; the file's own folder gets
        // the mode it had once the file is in.
        int error = MakeFolders(std::string(DirName(e.Origin)), &parentMade);
        if (error == 0)
            error = RenameNoReplace(e.Destination, e.Origin);
        if (error != 0) {
            result.NotRestored.push_back(
                {e.Origin, (error == EEXIST ? std::string("another file has its name") : std::strerror(error)) +
                               StaysAt(e.Destination)});
            waiting.push_back(e);
            continue;
        }
        if (parentMade) {
            // The folder the file was in had a mode of its own; one that is
            // not known stays private rather than readable by everyone.
            const std::string parent(DirName(e.Origin));
            ::chmod(parent.c_str(), e.FolderMode != 0 ? mode_t(e.FolderMode & 07777) : mode_t(0700));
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
    if (result.Busy)
        return QStringLiteral("Another Pairsift window is deleting or restoring files; try again when it is done.");
    switch (result.State) {
    case TJournalState::Empty: return QStringLiteral("There is nothing to undo.");
    case TJournalState::Permanent: return QStringLiteral("Files deleted permanently cannot be restored.");
    case TJournalState::Moves: break;
    }
    QString text = QStringLiteral("%1 of %2 restored").arg(result.Restored).arg(result.Moved);
    if (result.Cancelled)
        text += QStringLiteral("; stopped, Undo puts back the rest");
    return text;
}

QString UndoListText(const TUndoResult& result)
{
    auto name = [](const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); };
    QString text;
    for (const TNotRestored& n : result.NotRestored)
        text += name(n.Path) + QLatin1Char('\t') + name(n.Reason) + QLatin1Char('\n');
    for (const std::string& path : result.NeverMoved)
        text += name(path) + QStringLiteral("\tnever moved; it is still at its path\n");
    for (const TNotRestored& n : result.Refused)
        text += name(n.Path) + QLatin1Char('\t') + name(n.Reason) + QLatin1Char('\n');
    return text;
}
