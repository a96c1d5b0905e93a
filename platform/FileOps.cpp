/*
 * Renames and makes folders, reporting failure as an errno value returned to the caller.
 */
#include "platform/FileOps.h"

#include "platform/PathUtil.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int RenameNoReplace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // Only a refusal of the flag itself leads to the fallback; other errors, EEXIST among them,
    // are final.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // The file system refuses the flag: a hard link fails on an existing
    // target just the same.
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno;
    // If the old name cannot be removed, the new one is taken away again, so the file is not left
    // under two names.
    if (::unlink(from.c_str()) != 0) {
        int err = errno;
        ::unlink(to.c_str());
        return err;
    }
    return 0;
}

int MakeFolders(const std::string& folder, bool* made)
{
    if (made)
        *made = false;
    struct stat st;
    if (::stat(folder.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    if (errno != ENOENT)
        return errno;
    const std::string parent(DirName(folder));
    // Parents are made first: for /a/b/c with only /a present, b is made, then c. The test ends
    // the recursion where no higher folder remains.
    if (parent != folder && !parent.empty())
        if (int error = MakeFolders(parent))
            return error;
    if (::mkdir(folder.c_str(), 0700) != 0)
        return errno == EEXIST ? 0 : errno;
    if (made)
        *made = true;
    return 0;
}
