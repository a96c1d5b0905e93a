#pragma once
// The user's Trash laid out the way freedesktop.org desktops share it (version 1.0),
// so that desktop file managers and trash clients list and restore what we put
// there. A file on the home trash's file system goes to $XDG_DATA_HOME/Trash
// (~/.local/share/Trash); a file elsewhere goes to its volume's
// $topdir/.Trash/$uid or $topdir/.Trash-$uid. A file is only ever renamed,
// never copied across file systems.
//
// Paths are the kernel's bytes: a name that is not UTF-8 is trashed as it is
// and written percent-encoded into its .trashinfo.
#include <functional>
#include <string>

struct TTrashResult {
    bool Ok = false;
    int Error = 0;       // errno of the failure (0 when Ok)
    std::string Reason;  // what failed, in a few words (empty when Ok)
    // Where the file went, so it can be put back: the trash folder (holding
    // files/ and info/), the file's name in files/, and its .trashinfo.
    std::string TrashFolder;
    std::string Name;
    std::string InfoPath;
    std::string OriginalPath;  // the file's absolute path before the move
    std::string TrashedPath() const { return TrashFolder + "/files/" + Name; }
};

// Called once the .trashinfo exists and before the file is renamed into
// files/, with the places filled in (Ok still false). Returning false
// abandons the move: the .trashinfo is removed and the file stays.
using TTrashBeforeMove = std::function<bool(const TTrashResult& planned)>;

// Moves the file or folder at path into the Trash. On failure nothing is left
// behind in the trash and the file stays where it was.
TTrashResult TrashFile(const std::string& path, const TTrashBeforeMove& beforeMove = nullptr);

// The home trash folder: $XDG_DATA_HOME/Trash when that variable holds an
// absolute path, else $HOME/.local/share/Trash. Not created here.
std::string HomeTrashFolder();

// Moves path (absolute, below topdir) into the trash of the volume whose top
// folder is topdir, choosing .Trash/$uid or .Trash-$uid.
TTrashResult MoveToVolumeTrash(const std::string& path, const std::string& topdir,
                               const TTrashBeforeMove& beforeMove = nullptr);

// Percent-encodes bytes as trash clients do: unreserved characters and '/'
// stay, every other byte becomes %XX.
std::string PercentEncodePath(const std::string& bytes);
