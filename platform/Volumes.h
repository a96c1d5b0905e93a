#pragma once
// The volumes a user can choose to search: the mounted file systems backed by
// a block device, plus the root file system. They play the part that drive
// letters play elsewhere: every start folder belongs to one volume, keyed by
// its mount point.
#include <string>
#include <sys/types.h>
#include <vector>

struct TVolume {
    std::string MountPoint;  // "/", "/home", "/media/usb"
    std::string FsType;
    dev_t Device = 0;  // from the mount table (major:minor)
    bool Removable = false;
};

// Mounted volumes in mount-point byte order ("/" first). A device mounted at
// several places is listed once, at its shortest mount point.
std::vector<TVolume> ListVolumes();

// Parses a mount table in /proc/self/mountinfo form; sysRoot is where
// class/block/<dev>/removable is looked up.
std::vector<TVolume> ParseVolumes(const std::string& mountInfoText, const std::string& sysRoot);

// Tests point the listing at files of their own.
void SetMountInfoPathForTesting(const std::string& path);
void SetSysRootForTesting(const std::string& path);

// Index of the volume whose mount point is the longest one containing path,
// or -1. Paths are compared as text: a folder lies on the volume it is
// mounted under.
int VolumeIndexOf(const std::vector<TVolume>& volumes, const std::string& path);

// True when path is mountPoint or a folder below it as text, and both are on
// the same file system (so a folder of another volume mounted below
// mountPoint is refused).
bool FolderOnVolume(const std::string& path, const std::string& mountPoint);

// The mount point of the file system that holds path (any file system, not
// only the listed volumes): the longest mount point containing path as text
// whose device is the file's. When the text leads elsewhere (a symbolic link
// on the way), the highest folder above path on the file's device. "" when
// path does not exist.
std::string MountPointOf(const std::string& path);
