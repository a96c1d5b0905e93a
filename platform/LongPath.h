#pragma once
// Files deeper than PATH_MAX can be reached by a walk that opens folder by
// folder, but not by one call with the whole path. These open or look at such
// a path in pieces, each shorter than PATH_MAX, relative to the folder
// reached so far; a shorter path costs the single call it always did.
#include <string>
#include <sys/stat.h>

// Like open(path, flags), for any length of path. -1 with errno on failure.
// Only the last part of the path is subject to flags such as O_NOFOLLOW.
int OpenLongPath(const std::string& path, int flags);

// Like lstat(path, st), for any length of path. 0 on success, else -1 with errno.
int StatLongPath(const std::string& path, struct stat* st);
