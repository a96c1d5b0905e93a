#include "app/FileRemoval.h"

#include "app/DeleteJournal.h"

#include "platform/FileOps.h"
#include "platform/PathUtil.h"
#include "platform/Trash.h"
#include "platform/Volumes.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsRegularFile(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Creates base + each folder of rel ("/a/b") in turn. Existing parts must be
// real folders: a symbolic link planted in the Dupe$$$$ tree would otherwise
// carry the file somewhere else. New folders are private to the user, since
// a file moved here leaves behind the folders that guarded it.
bool MakeFoldersBelow(const std::string& base, const std::string& rel)
{
    std::string folder = base;
    size_t pos = 0;
    for (;;) {
        struct stat st;
        if (::lstat(folder.c_str(), &st) != 0) {
            if (errno != ENOENT || (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST))
                return false;
            if (::lstat(folder.c_str(), &st) != 0)
                return false;
        }
        if (!S_ISDIR(st.st_mode))
            return false;
        if (pos >= rel.size())
            return true;
        size_t next = rel.find('/', pos + 1);
        if (next == std::string::npos)
            next = rel.size();
        folder += rel.substr(pos, next - pos);
        pos = next;
    }
}

// The path below the mount point, starting with "/".
std::string BelowMountPoint(const std::string& path, const std::string& mountPoint)
{
    return mountPoint == "/" ? path : path.substr(mountPoint.size());
}

}  // namespace

bool DeletePermanently(const std::string& path)
{
    return IsRegularFile(path) && ::unlink(path.c_str()) == 0;
}

bool MoveToTrash(const std::string& path, TDeleteJournal* journal)
{
    if (!IsRegularFile(path))
        return false;
    TTrashBeforeMove record;
    if (journal)
        record = [journal](const TTrashResult& planned) {
            return journal->RecordMove(planned.OriginalPath, planned.TrashedPath(), planned.InfoPath);
        };
    if (!TrashFile(path, record).Ok)
        return false;
    if (journal)
        journal->RecordDone();
    return true;
}

bool MoveToDupeFolderOn(const std::string& path, const std::string& mountPoint, const std::string& home,
                        TDeleteJournal* journal)
{
    if (!IsRegularFile(path) || mountPoint.empty() || path.size() <= mountPoint.size() ||
        path.compare(0, mountPoint.size(), mountPoint) != 0 || (mountPoint != "/" && path[mountPoint.size()] != '/'))
        return false;
    std::string below = BelowMountPoint(path, mountPoint);
    std::string belowFolder(DirName(below));
    if (belowFolder == "/")
        belowFolder.clear();
    std::string dupe = JoinPath(mountPoint, "Dupe$$$$");
    if (!MakeFoldersBelow(dupe, belowFolder)) {
        if (home.empty() || home == mountPoint || !FolderOnVolume(home, mountPoint))
            return false;
        dupe = JoinPath(home, "Dupe$$$$");
        if (!MakeFoldersBelow(dupe, belowFolder))
            return false;
    }
    const std::string destination = dupe + below;
    if (journal) {
        // A name already taken there fails the rename anyway; not recording
        // it keeps the journal from naming someone else's file as ours.
        struct stat st;
        if (::lstat(destination.c_str(), &st) == 0 || !journal->RecordMove(path, destination, std::string()))
            return false;
    }
    if (RenameNoReplace(path, destination) != 0)
        return false;
    if (journal)
        journal->RecordDone();
    return true;
}

bool MoveToDupeFolder(const std::string& path, TDeleteJournal* journal)
{
    return MoveToDupeFolderOn(path, MountPointOf(path), HomeFolder(), journal);
}

bool RemoveFileByMode(TDeleteMode deleteMode, const std::string& path, TDeleteJournal* journal)
{
    switch (deleteMode) {
    case dmPermanent:
        return DeletePermanently(path);
    case dmTrash:
        return MoveToTrash(path, journal);
    case dmDupeFolder:
        return MoveToDupeFolder(path, journal);
    }
    return false;
}
