#pragma once
#include <string>
#include <string_view>

// Joins with "/" without doubling it: JoinPath("/", "a") is "/a".
std::string JoinPath(std::string_view folder, std::string_view name);

// Makes a folder text absolute (against the current folder) and clean: no
// "." or ".." parts, no doubled or trailing "/" (except the root "/"). Symbolic
// links are not resolved; the bytes of the names are kept. Throws Exception
// when a relative path is given and the current folder cannot be named (it
// was deleted).
std::string CleanAbsolutePath(std::string_view path);

// The current folder's path. 0, else the errno of the failure (ENOENT when
// the folder was deleted).
int CurrentFolder(std::string& out);

// The path of an existing file or folder through the file system: absolute,
// symbolic links and ".." followed as the kernel follows them ("link/.." is the
// folder that holds link's target). 0, else the errno of the failure.
int ResolvedPath(const std::string& path, std::string& out);

// Whether path is folder itself or lies inside it, by their text alone:
// "/a/b" and "/a/b/c" are in "/a/b", "/a/bc" is not, and "/" holds every
// absolute path. Trailing "/"s are ignored; an empty folder holds nothing.
// Neither text is cleaned or resolved: ".." or a symbolic link is not seen.
bool PathInFolder(std::string_view path, std::string_view folder);
// As PathInFolder, but never the folder itself.
bool PathBelowFolder(std::string_view path, std::string_view folder);

// The user's home folder, without a trailing "/": $HOME when it names an
// absolute path, else the password database's entry for the effective user
// when that is one, else "/".
std::string HomeFolder();
// Makes HomeFolder answer path (empty: the real home again).
void SetHomeFolderForTesting(const std::string& path);

// The last part of a path, and the path without it ("/" for a root entry).
std::string_view BaseName(std::string_view path);
std::string_view DirName(std::string_view path);

// Folder texts keep no trailing "/" except the root itself: "/a//" is "/a",
// "//" is "/". For std::string and QString alike.
template <class TText>
TText WithoutTrailingSlash(TText path)
{
    auto size = path.size();
    while (size > 1 && path[size - 1] == '/')
        --size;
    path.resize(size);
    return path;
}
