#include "platform/AppFiles.h"

#include "platform/FileOps.h"
#include "platform/PathUtil.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string& ExecutablePathOverride()
{
    static std::string path;
    return path;
}

std::string ReadExecutableLink()
{
    std::vector<char> buf(4096);
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0)
            return std::string();
        if (static_cast<size_t>(n) < buf.size())
            return std::string(buf.data(), static_cast<size_t>(n));
        buf.resize(buf.size() * 2);
    }
}

bool IsWritableFolder(const std::string& folder)
{
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    // access() answers for the real user and also reports a read-only mount
    // (EROFS), which a look at the mode bits would miss.
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

std::string FallbackFolder()
{
    // A relative XDG_DATA_HOME is invalid under the XDG base directory rules
    // and must be ignored, else the files would move with the current folder.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    std::string base = (xdg && xdg[0] == '/') ? std::string(xdg) : JoinPath(HomeFolder(), ".local/share");
    return JoinPath(base, "pairsift");
}

}  // namespace

std::string ExecutablePath()
{
    const std::string& forced = ExecutablePathOverride();
    return forced.empty() ? ReadExecutableLink() : forced;
}

void SetExecutablePathForTesting(const std::string& path) { ExecutablePathOverride() = path; }

std::string ReplaceExtension(const std::string& path, const std::string& ext)
{
    size_t slash = path.rfind('/');
    size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot < nameStart)
        return path + ext;
    return path.substr(0, dot) + ext;
}

namespace {
// The system's program folders hold programs only, whoever may write there:
// an installed program run by root must not leave its settings and work
// files in /usr/bin.
bool IsSystemProgramFolder(const std::string& folder)
{
    return PathBelowFolder(folder, "/usr") || PathInFolder(folder, "/bin") || PathInFolder(folder, "/sbin");
}
}  // namespace

std::string ProgramFilesFolder()
{
    std::string folder(DirName(ExecutablePath()));
    if (!IsSystemProgramFolder(folder) && IsWritableFolder(folder))
        return folder;
    std::string fallback = FallbackFolder();
    // A folder that cannot be made is still returned: the first write there
    // then fails with a message that names the path.
    (void)MakeFolders(fallback);
    return fallback;
}

std::string ProgramFilePath(const std::string& ext)
{
    std::string named = ReplaceExtension(ExecutablePath(), ext);
    return JoinPath(ProgramFilesFolder(), BaseName(named));
}

std::string WorkBasePath() { return JoinPath(ProgramFilesFolder(), "DUPE$$$$"); }
