#pragma once
// The three ways a checked file leaves its place: deleted, into the Trash, or
// into the Dupe$$$$ folder of its volume. Each takes the file's path as the
// kernel's bytes and returns true when the file is gone from that path.
//
// None of them follows a symbolic link: the file is looked at with lstat, and
// a path that is no longer a regular file is left alone and fails.
// On failure, whyNot (when given) receives the reason in a few words, as the
// user is shown it: "Permission denied", "name exists in the target", ...
//
// A move given a journal records itself there (origin, destination, the
// .trashinfo) before it is made, and refuses to move when that fails; once
// made, it is marked done. Without a journal nothing is recorded.
#include "settings/DeleteMode.h"

#include <string>

class TDeleteJournal;
struct stat;

bool DeletePermanently(const std::string& path, std::string* whyNot = nullptr);
// The freedesktop.org Trash of the user ($XDG_DATA_HOME/Trash, or the
// volume's .Trash/UID or .Trash-UID), by TrashFile in platform/Trash.h.
bool MoveToTrash(const std::string& path, std::string* whyNot = nullptr, TDeleteJournal* journal = nullptr);
// Moves the file to its volume's mount point + "/Dupe$$$$" + its path below
// the mount point, creating the folders as needed. When they cannot be made
// there and the home folder lies on the same volume, $HOME/Dupe$$$$ takes the
// mount point's place. Never replaces an existing file.
bool MoveToDupeFolder(const std::string& path, std::string* whyNot = nullptr, TDeleteJournal* journal = nullptr);
// The same with the mount point and home folder given.
bool MoveToDupeFolderOn(const std::string& path, const std::string& mountPoint, const std::string& home,
                        std::string* whyNot = nullptr, TDeleteJournal* journal = nullptr);

// Why a folder of a Dupe$$$$ tree (looked at with lstat as st) must not be
// used: not a real folder, another user's, or writable by other users; ""
// when it is this user's own.
std::string ForeignFolderReason(const std::string& folder, const struct stat& st);

// The operation of a delete mode.
bool RemoveFileByMode(TDeleteMode deleteMode, const std::string& path, std::string* whyNot = nullptr,
                      TDeleteJournal* journal = nullptr);
