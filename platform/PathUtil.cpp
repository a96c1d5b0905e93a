#include "platform/PathUtil.h"

#include "platform/Exceptions.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <unistd.h>
#include <vector>

std::string JoinPath(std::string_view folder, std::string_view name)
{
    std::string out;
    out.reserve(folder.size() + 1 + name.size());
    out.append(folder);
    if (out.empty() || out.back() != '/')
        out.push_back('/');
    out.append(name);
    return out;
}

namespace {

std::string_view TrimTrailingSlashes(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    return path;
}

std::string& HomeForTesting()
{
    static std::string home;
    return home;
}

}  // namespace

bool PathInFolder(std::string_view path, std::string_view folder)
{
    folder = TrimTrailingSlashes(folder);
    if (folder.empty())
        return false;
    if (folder == "/")
        return !path.empty() && path[0] == '/';
    return path.compare(0, folder.size(), folder) == 0 && (path.size() == folder.size() || path[folder.size()] == '/');
}

bool PathBelowFolder(std::string_view path, std::string_view folder)
{
    return PathInFolder(path, folder) && TrimTrailingSlashes(path) != TrimTrailingSlashes(folder);
}

void SetHomeFolderForTesting(const std::string& path) { HomeForTesting() = path; }

std::string HomeFolder()
{
    std::string home = HomeForTesting();
    if (home.empty()) {
        // $HOME first, as every other program of the desktop takes it (the
        // trash and the data folders must be the ones they see). A relative
        // one would move the program's files with the current folder, so it
        // counts as unset. The files made there belong to the effective user.
        const char* env = std::getenv("HOME");
        if (env && env[0] == '/')
            home = env;
        else if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
            home = pw->pw_dir;
    }
    home = WithoutTrailingSlash(std::move(home));
    return home.empty() ? std::string("/") : home;
}

std::string CleanAbsolutePath(std::string_view path)
{
    std::string full;
    if (path.empty() || path[0] != '/') {
        if (int err = CurrentFolder(full))
            throw Exception(std::string("Cannot find the current folder: ") + std::strerror(err));
        full.push_back('/');
    }
    full.append(path);
    std::vector<std::string_view> parts;
    std::string_view rest(full);
    while (!rest.empty()) {
        size_t slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (auto part : parts) {
        out.push_back('/');
        out.append(part);
    }
    return out.empty() ? std::string("/") : out;
}

int CurrentFolder(std::string& out)
{
    // Only a buffer too small is worth another try: any other failure (a
    // deleted folder) stays the same however large the buffer grows.
    std::vector<char> cwd(4096);
    while (!::getcwd(cwd.data(), cwd.size())) {
        if (errno != ERANGE || cwd.size() >= (size_t(1) << 24))
            return errno;
        cwd.resize(cwd.size() * 2);
    }
    out = cwd.data();
    return 0;
}

int ResolvedPath(const std::string& path, std::string& out)
{
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return errno;
    out = resolved;
    std::free(resolved);
    return 0;
}

std::string_view BaseName(std::string_view path)
{
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view DirName(std::string_view path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}
