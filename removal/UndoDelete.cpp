#include "removal/UndoDelete.h"

#include "platform/DupeFolder.h"
#include "platform/FileOps.h"
#include "platform/PathUtil.h"
#include "platform/Volumes.h"
#include "removal/FileRemoval.h"

#include "platform/FileHandle.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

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

void SyncFolder(const std::string& folder)
{
    TFileHandle fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.IsOpen())
        ::fsync(fd.Get());
}

// Bytes copied with read and write: a copy the file system may make by
// sharing extents (copy_file_range on btrfs) would undo nothing.
int CopyBytes(int from, int to)
{
    std::vector<char> buf(1 << 16);
    for (;;) {
        const ssize_t n = ReadSome(from, buf.data(), buf.size());
        if (n < 0)
            return errno;
        if (n == 0)
            return 0;
        if (!WriteFull(to, buf.data(), size_t(n)))
            return errno ? errno : EIO;
    }
}

// The extended attributes a reflinked file kept, onto its copy; those this
// user may not set stay behind.
void CopyXattrs(int from, int to)
{
    const ssize_t size = ::flistxattr(from, nullptr, 0);
    if (size <= 0)
        return;
    std::vector<char> names(static_cast<size_t>(size));
    const ssize_t got = ::flistxattr(from, names.data(), names.size());
    if (got <= 0)
        return;
    for (size_t at = 0; at < size_t(got);) {
        const char* name = names.data() + at;
        at += std::strlen(name) + 1;
        const ssize_t len = ::fgetxattr(from, name, nullptr, 0);
        if (len < 0)
            continue;
        std::vector<char> value(size_t(len) + 1);
        const ssize_t n = ::fgetxattr(from, name, value.data(), value.size());
        if (n >= 0)
            ::fsetxattr(to, name, value.data(), size_t(n), 0);
    }
}

// Gives path an independent file with the bytes it names now and the
// attributes the entry recorded: written under a temporary name in its
// folder, then renamed over it, so the name never goes missing. current is
// what path named when it was judged ours; it must still be. "" when done.
std::string GiveBackIndependentFile(const TJournalEntry& e, const struct stat& current, bool keepXattrs)
{
    TFileHandle src(::open(e.Origin.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!src.IsOpen())
        return std::strerror(errno);
    if (::fstat(src.Get(), &st) != 0 || st.st_dev != current.st_dev || st.st_ino != current.st_ino)
        return "it changed during the undo";
    const std::string folder(DirName(e.Origin));
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = (folder.empty() ? std::string() : folder) + "/.pairsift-undo-" + std::to_string(::getpid()) + "-" +
               std::to_string(attempt);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return std::strerror(errno);
    }
    if (fd < 0)
        return "no free temporary name in its folder";
    TFileHandle out(fd);
    auto fail = [&temp](int error, const char* what) {
        ::unlink(temp.c_str());
        return std::string(what) + std::strerror(error);
    };
    if (int error = CopyBytes(src.Get(), out.Get()))
        return fail(error, "");
    if (keepXattrs)
        CopyXattrs(src.Get(), out.Get());
    // The owner first: changing it clears set-user-ID bits the mode then sets.
    if (::fchown(out.Get(), uid_t(e.Uid), gid_t(e.Gid)) != 0)
        return fail(errno, "its owner cannot be given back: ");
    if (::fchmod(out.Get(), mode_t(e.FileMode)) != 0)
        return fail(errno, "its mode cannot be given back: ");
    const struct timespec times[2] = {{time_t(e.AtimeSeconds), e.AtimeNanoseconds},
                                      {time_t(e.MtimeSeconds), e.MtimeNanoseconds}};
    if (::futimens(out.Get(), times) != 0)
        return fail(errno, "its times cannot be given back: ");
    if (::fsync(out.Get()) != 0)
        return fail(errno, "");
    struct stat now;
    if (::lstat(e.Origin.c_str(), &now) != 0 || now.st_dev != current.st_dev || now.st_ino != current.st_ino)
        return fail(EBUSY, "it changed during the undo: ");
    if (::rename(temp.c_str(), e.Origin.c_str()) != 0)
        return fail(errno, "");
    SyncFolder(folder.empty() ? "/" : folder);
    return std::string();
}

// Undoes one replacement: the name is ours when it still names what the
// replacement made of it (the kept copy's inode after a hard link, the file
// itself after shared extents) unchanged since.
void UndoReplacement(const TJournalEntry& e, TDeleteMode mode, TUndoResult& result, std::vector<TJournalEntry>& waiting)
{
    struct stat o;
    if (::lstat(e.Origin.c_str(), &o) != 0) {
        ++result.Moved;
        result.NotRestored.push_back({e.Origin, std::string("its name is gone: ") + std::strerror(errno)});
        return;
    }
    const bool sameTimes = [&] {
        return mode == dmHardLink
                   ? int64_t(o.st_mtim.tv_sec) == e.KeptMtimeSeconds &&
                         long(o.st_mtim.tv_nsec) == e.KeptMtimeNanoseconds
                   : int64_t(o.st_mtim.tv_sec) == e.MtimeSeconds && long(o.st_mtim.tv_nsec) == e.MtimeNanoseconds;
    }();
    const bool original = uint64_t(o.st_ino) == e.Inode && uint64_t(o.st_size) == e.Size &&
                          int64_t(o.st_mtim.tv_sec) == e.MtimeSeconds && long(o.st_mtim.tv_nsec) == e.MtimeNanoseconds;
    if (mode == dmHardLink ? original : original && !e.Done) {
        // The replacement was never made (its run stopped or failed there).
        result.NeverMoved.push_back(e.Origin);
        return;
    }
    ++result.Moved;
    const uint64_t madeInode = mode == dmHardLink ? e.KeptInode : e.Inode;
    if (!S_ISREG(o.st_mode) || uint64_t(o.st_ino) != madeInode || uint64_t(o.st_size) != e.Size) {
        result.NotRestored.push_back({e.Origin, "another file has its name; it is left as it is"});
        return;
    }
    if (!sameTimes) {
        result.NotRestored.push_back({e.Origin, "changed since it was replaced; it is left as it is"});
        return;
    }
    const std::string why = GiveBackIndependentFile(e, o, mode == dmReflink);
    if (!why.empty()) {
        result.NotRestored.push_back({e.Origin, why});
        waiting.push_back(e);
        return;
    }
    ++result.Restored;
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

        if (IsReplacingMode(mode) || e.Replacement) {
            if (IsReplacingMode(mode) && e.Replacement && !e.Origin.empty() && e.Origin[0] == '/')
                UndoReplacement(e, mode, result, waiting);
            else
                result.Refused.push_back({e.Origin, "left alone: not an entry a batch of this kind writes"});
            continue;
        }
        const TJournalPlace place = PlaceOfEntry(e, mode);
        if (!place.Valid) {
            result.Refused.push_back({e.Origin, "left alone: " + place.Why + " (" + e.Destination + ")"});
            continue;
        }
        const TVolumeState& volume = volumeOf(place.Volume);
        if (!volume.Mounted) {
            // Kept, so the undo can still be done once the volume is back.
            ++result.Moved;
            result.NotRestored.push_back(
                {e.Origin, "the volume of " + place.Volume + " is not mounted" + StaysAt(e.Destination)});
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
                {e.Origin,
                 (e.Done || e.HasIdentity ? "another file has its name" : "both its path and its moved copy exist") +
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
    case TJournalState::Empty:
        return QStringLiteral("There is nothing to undo.");
    case TJournalState::Permanent:
        return QStringLiteral("Files deleted permanently cannot be restored.");
    case TJournalState::Moves:
        break;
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
