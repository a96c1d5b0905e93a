/*
 * Builds the names of the work files from a common base path and deletes what bears that base.
 */
#include "engine/WorkFiles.h"

#include "platform/PathUtil.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <unistd.h>

std::string RunFileName(const std::string& workBase, int run)
{
    char ext[16];
    // Pads to at least three digits: run 7 gives ".007", run 1000 gives ".1000".
    std::snprintf(ext, sizeof ext, ".%03d", run);
    return workBase + ext;
}

std::string TempRunName(const std::string& workBase) { return workBase + ".$$$"; }

std::vector<std::string> CleanWorkFiles(const std::string& workBase)
{
    std::vector<std::string> failed;
    std::string folder(DirName(workBase));
    std::string prefix = std::string(BaseName(workBase)) + ".";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return failed;
    // Names are gathered first, because deleting entries while readdir walks the folder may upset
    // the listing.
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir)) {
        std::string_view name(e->d_name);
        if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0)
            names.emplace_back(name);
    }
    ::closedir(dir);
    for (const auto& name : names) {
        std::string path = JoinPath(folder, name);
        // A file already gone counts as deleted.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            failed.push_back(path);
    }
    return failed;
}
