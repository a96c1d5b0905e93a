#include "removal/FileRemoval.h"

#include "platform/DupeFolder.h"
#include "platform/FileOps.h"
#include "platform/PathUtil.h"
#include "platform/Trash.h"
#include "platform/Volumes.h"
#include "removal/DeleteJournal.h"

#include <cerrno>
#include <cstring>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool Fail(std::string* whyNot, std::string reason)
{
    if (whyNot)
        *whyNot = std::move(reason);
    return false;
}

bool FailErrno(std::string* whyNot, int err) { return Fail(whyNot, std::strerror(err)); }

bool IsRegularFile(const std::string& path, std::string* whyNot)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return FailErrno(whyNot, errno);
    return S_ISREG(st.st_mode) || Fail(whyNot, "not a regular file");
}

enum class TFolders { Made, Failed, Foreign };

// Creates base + each folder of rel ("/a/b") in turn. Existing parts must be
// real folders of this user that nobody else can write to: a symbolic link
// planted in the Dupe$$$$ tree would otherwise carry the file somewhere
// else, and a folder another user can write to lets them swap the moved file
// for their own before it is put back. New folders are private to the user,
// since a file moved here leaves behind the folders that guarded it.
TFolders MakeFoldersBelow(const std::string& base, const std::string& rel, std::string* whyNot)
{
    std::string folder = base;
    size_t pos = 0;
    for (;;) {
        struct stat st;
        if (::lstat(folder.c_str(), &st) != 0) {
            if (errno != ENOENT || (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)) {
                Fail(whyNot, "cannot make " + folder + ": " + std::strerror(errno));
                return TFolders::Failed;
            }
            if (::lstat(folder.c_str(), &st) != 0) {
                Fail(whyNot, "cannot make " + folder + ": " + std::strerror(errno));
                return TFolders::Failed;
            }
        }
        const std::string foreign = ForeignFolderReason(folder, st);
        if (!foreign.empty()) {
            Fail(whyNot, foreign);
            return S_ISDIR(st.st_mode) ? TFolders::Foreign : TFolders::Failed;
        }
        if (pos >= rel.size())
            return TFolders::Made;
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

std::string ForeignFolderReason(const std::string& folder, const struct stat& st)
{
    if (!S_ISDIR(st.st_mode))
        return folder + " is not a folder";
    if (st.st_uid != ::geteuid())
        return folder + " belongs to another user";
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return folder + " can be written by other users";
    return std::string();
}

bool DeletePermanently(const std::string& path, std::string* whyNot)
{
    if (!IsRegularFile(path, whyNot))
        return false;
    return ::unlink(path.c_str()) == 0 || FailErrno(whyNot, errno);
}

bool MoveToTrash(const std::string& path, std::string* whyNot, TDeleteJournal* journal)
{
    if (!IsRegularFile(path, whyNot))
        return false;
    TTrashBeforeMove record;
    if (journal)
        record = [journal](const TTrashResult& planned) {
            return journal->RecordMove(planned.OriginalPath, planned.TrashedPath(), planned.InfoPath);
        };
    TTrashResult trashed = TrashFile(path, record);
    if (trashed.Ok) {
        if (journal)
            journal->RecordDone();
        return true;
    }
    return Fail(whyNot, trashed.Error ? trashed.Reason + ": " + std::strerror(trashed.Error) : trashed.Reason);
}

bool MoveToDupeFolderOn(const std::string& path, const std::string& mountPoint, const std::string& home,
                        std::string* whyNot, TDeleteJournal* journal)
{
    if (!IsRegularFile(path, whyNot))
        return false;
    if (!PathBelowFolder(path, mountPoint))
        return Fail(whyNot, "no volume found for the file");
    std::string below = BelowMountPoint(path, mountPoint);
    std::string belowFolder(DirName(below));
    if (belowFolder == "/")
        belowFolder.clear();
    std::string dupe = JoinPath(mountPoint, kDupeFolderName);
    switch (MakeFoldersBelow(dupe, belowFolder, whyNot)) {
    case TFolders::Made:
        break;
    case TFolders::Foreign:
        return false;  // someone else's tree is not a way out to another
    case TFolders::Failed:
        if (home.empty() || home == mountPoint || !FolderOnVolume(home, mountPoint))
            return false;
        dupe = JoinPath(home, kDupeFolderName);
        if (MakeFoldersBelow(dupe, belowFolder, whyNot) != TFolders::Made)
            return false;
        break;
    }
    const std::string destination = dupe + below;
    if (journal) {
        // A name already taken there fails the rename anyway; not recording
        // it keeps the journal from naming someone else's file as ours.
        struct stat st;
        if (::lstat(destination.c_str(), &st) == 0)
            return Fail(whyNot, "name exists in the target");
        if (!journal->RecordMove(path, destination, std::string()))
            return Fail(whyNot, "the delete journal cannot be written");
    }
    int err = RenameNoReplace(path, destination);
    if (err == EEXIST)
        return Fail(whyNot, "name exists in the target");
    if (err != 0)
        return FailErrno(whyNot, err);
    if (journal)
        journal->RecordDone();
    return true;
}

bool MoveToDupeFolder(const std::string& path, std::string* whyNot, TDeleteJournal* journal)
{
    return MoveToDupeFolderOn(path, MountPointOf(path), HomeFolder(), whyNot, journal);
}

bool RemoveFileByMode(TDeleteMode deleteMode, const std::string& path, std::string* whyNot, TDeleteJournal* journal)
{
    switch (deleteMode) {
    case dmPermanent:
        return DeletePermanently(path, whyNot);
    case dmTrash:
        return MoveToTrash(path, whyNot, journal);
    case dmDupeFolder:
        return MoveToDupeFolder(path, whyNot, journal);
    case dmHardLink:
    case dmReflink:
        break;  // these replace a file by a kept copy's; ExecutePlannedDelete does that
    }
    if (whyNot)
        *whyNot = "not a way of removing a file";
    return false;
}
