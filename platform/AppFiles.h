#pragma once
// Where the program's own files live: beside the executable, named after it
// ("pairsift" gives pairsift.INI, pairsift.RTF, DUPE$$$$.000 ...), or, when the
// executable's folder is not writable or is a system program folder (/usr/...,
// /bin, /sbin), under $XDG_DATA_HOME/pairsift/
// (default ~/.local/share/pairsift/), created when needed.
#include <string>

// The executable's full path (from /proc/self/exe), or a path set by a test.
std::string ExecutablePath();
void SetExecutablePathForTesting(const std::string& path);

// The path with its extension replaced: the text from the last "." of the
// file name is cut off and ext put in its place; a name without "." gets ext
// appended. ReplaceExtension("/opt/pairsift", ".INI") is "/opt/pairsift.INI".
std::string ReplaceExtension(const std::string& path, const std::string& ext);

// The folder for the program's own files: the executable's folder when it is
// writable, else the fallback folder (created when needed).
std::string ProgramFilesFolder();
// A program file named after the executable with this extension, in that folder.
std::string ProgramFilePath(const std::string& ext);
// The work files' base: that folder + "/DUPE$$$$".
std::string WorkBasePath();
