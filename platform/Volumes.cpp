/*
 * Turns the kernel's mount table into the list of volumes a user can pick, and tells which mount
 * holds a given path. ListVolumes reads the table and hands its text to ParseVolumes, which
 * filters the lines and keeps one entry per device; VolumeIndexOf then matches paths against that
 * list as text. MountPointOf reads the same table afresh and without the filters, then checks its
 * answer against the file's device. The table's path and the sysfs root are plain file-level
 * variables, so the setters must run before another thread lists volumes.
 */
#include "platform/Volumes.h"

#include "platform/PathUtil.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

std::string g_mountInfoPath = "/proc/self/mountinfo";
std::string g_sysRoot = "/sys";

// mountinfo writes blanks, tabs, new lines and backslashes in paths as \ooo.
std::string Unescape(const std::string& s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // An escape needs three octal digits after the backslash, the first at most 3 because \377
        // is 255, the largest byte. "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a blank. A backslash
        // followed by anything else is kept as it is.
        if (s[i] == '\\' && i + 3 < s.size() + 0 && s[i + 1] >= '0' && s[i + 1] <= '3' && s[i + 2] >= '0' &&
            s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
            out.push_back(char((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// File systems whose files are not the user's own or not on this machine.
bool ExcludedFsType(const std::string& type, const std::string& mountPoint)
{
    static const char* const kExcluded[] = {"proc",        "sysfs",
                                            "tmpfs",       "devtmpfs",
                                            "devpts",      "cgroup",
                                            "cgroup2",     "securityfs",
                                            "debugfs",     "tracefs",
                                            "configfs",    "pstore",
                                            "bpf",         "mqueue",
                                            "hugetlbfs",   "autofs",
                                            "binfmt_misc", "fusectl",
                                            "efivarfs",    "ramfs",
                                            "rpc_pipefs",  "nsfs",
                                            "nfs",         "nfs4",
                                            "cifs",        "smb3",
                                            "smbfs",       "9p",
                                            "afs",         "ceph",
                                            "glusterfs",   "sshfs",
                                            "fuse.sshfs",  "fuse.gvfsd-fuse",
                                            "fuse.portal", "fuse.rclone",
                                            "fuse.s3fs",   "davfs",
                                            "fuse.davfs2", "iso9660",
                                            "udf",         "squashfs",
                                            "overlay",     "aufs"};
    // Where the root itself is an overlay, as in a container, excluding it would leave the system
    // without its root volume.
    if (type == "overlay" && mountPoint == "/")
        return false;
    return std::find(std::begin(kExcluded), std::end(kExcluded), type) != std::end(kExcluded);
}

// A file that is missing, unreadable or not a number counts as not set.
bool ReadFlag(const std::string& path)
{
    std::ifstream in(path);
    int v = 0;
    return in >> v && v == 1;
}

bool IsRemovable(dev_t device, const std::string& sysRoot)
{
    // /sys/dev/block/M:m links to the device; its own "removable" exists for
    // whole disks, a partition's is on its parent disk.
    std::string dev = sysRoot + "/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
    // The kernel follows the link before it applies "..", so this reaches the parent disk's folder
    // in sysfs, not /dev/block itself.
    if (ReadFlag(dev + "/removable") || ReadFlag(dev + "/../removable"))
        return true;
    return false;
}

}  // namespace

void SetMountInfoPathForTesting(const std::string& path) { g_mountInfoPath = path; }
void SetSysRootForTesting(const std::string& path) { g_sysRoot = path; }
// A line that is malformed or filtered out is skipped and the rest still count, so bad text gives
// a shorter list, not an error.
std::vector<TVolume> ParseVolumes(const std::string& mountInfoText, const std::string& sysRoot)
{
    std::vector<TVolume> volumes;
    std::istringstream lines(mountInfoText);
    std::string line;
    while (std::getline(lines, line)) {
        // id parent major:minor root mountpoint options [optional...] - fstype source superoptions
        std::istringstream f(line);
        std::string id, parent, majmin, root, mountPoint, options, word;
        if (!(f >> id >> parent >> majmin >> root >> mountPoint >> options))
            continue;
        // The number of optional fields varies, none included, so words are dropped up to the lone
        // "-". A line that ends without one leaves another word here and is skipped below.
        while (f >> word && word != "-") {
        }
        std::string fsType;
        if (word != "-" || !(f >> fsType))
            continue;
        unsigned maj = 0, min = 0;
        if (std::sscanf(majmin.c_str(), "%u:%u", &maj, &min) != 2)
            continue;
        // Unescaping waits until the line is split: "/media/my\040disk" must stay one field while
        // blanks separate the fields.
        mountPoint = Unescape(mountPoint);
        if (ExcludedFsType(fsType, mountPoint))
            continue;
        // Of the types that start with "fuse" only fuseblk, which sits on a block device, is kept,
        // so types missing from the list above are dropped as well.
        if (fsType.rfind("fuse", 0) == 0 && fsType != "fuseblk")
            continue;
        // Major 0 means the file system has no block device number of its own. With 0:25, a mount
        // at "/" stays and one at "/data" goes.
        if (maj == 0 && mountPoint != "/")
            continue;
        TVolume v;
        v.MountPoint = mountPoint;
        v.FsType = fsType;
        v.Device = makedev(maj, min);
        v.Removable = maj != 0 && IsRemovable(v.Device, sysRoot);
        auto same = std::find_if(volumes.begin(), volumes.end(),
                                 [&](const TVolume& o) { return o.Device == v.Device; });
        // The shorter mount point wins and byte order settles a tie, so the result does not depend
        // on the order of the table. A device at /mnt/data and /data is listed at /data.
        if (same == volumes.end())
            volumes.push_back(v);
        else if (v.MountPoint.size() < same->MountPoint.size() ||
                 (v.MountPoint.size() == same->MountPoint.size() && v.MountPoint < same->MountPoint))
            *same = v;
    }
    std::sort(volumes.begin(), volumes.end(),
              [](const TVolume& a, const TVolume& b) { return a.MountPoint < b.MountPoint; });
    return volumes;
}

std::vector<TVolume> ListVolumes()
{
    // A table that cannot be opened gives empty text, and so an empty list.
    std::ifstream in(g_mountInfoPath, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return ParseVolumes(text.str(), g_sysRoot);
}

int VolumeIndexOf(const std::vector<TVolume>& volumes, const std::string& path)
{
    // The longest match wins whatever the order of the list: with "/" and "/home", "/home/x" fits
    // both and ends at "/home".
    int best = -1;
    for (size_t i = 0; i < volumes.size(); ++i)
        if (PathInFolder(path, volumes[i].MountPoint) &&
            (best < 0 || volumes[i].MountPoint.size() > volumes[size_t(best)].MountPoint.size()))
            best = int(i);
    return best;
}

bool FolderOnVolume(const std::string& path, const std::string& mountPoint)
{
    if (!PathInFolder(path, mountPoint))
        return false;
    // stat follows links, so a link below mountPoint that leads to another file system is refused
    // too, as is a path that is not a folder.
    struct stat a, b;
    if (::stat(path.c_str(), &a) != 0 || !S_ISDIR(a.st_mode) || ::stat(mountPoint.c_str(), &b) != 0)
        return false;
    return a.st_dev == b.st_dev;
}

std::string MountPointOf(const std::string& path)
{
    // lstat asks for the device of the name itself: for a symbolic link that is where the link
    // lies, not its target.
    struct stat file;
    if (::lstat(path.c_str(), &file) != 0)
        return std::string();
    std::ifstream in(g_mountInfoPath, std::ios::binary);
    std::string line, best;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string id, parent, majmin, root, mountPoint;
        if (!(f >> id >> parent >> majmin >> root >> mountPoint))
            continue;
        mountPoint = Unescape(mountPoint);
        if (PathInFolder(path, mountPoint) && mountPoint.size() >= best.size())
            best = mountPoint;
    }
    // The textual match is believed only when its device is the file's. If /home/x/link leads to a
    // USB disk, /home/x/link/f matches /home as text but the devices differ, and the climb below
    // returns /home/x/link.
    struct stat st;
    if (!best.empty() && ::stat(best.c_str(), &st) == 0 && st.st_dev == file.st_dev)
        return best;
    // Climb while the parent is still on the file's device.
    std::string folder = path;
    for (;;) {
        std::string parentFolder(DirName(folder));
        if (parentFolder == folder || parentFolder.empty() || ::stat(parentFolder.c_str(), &st) != 0 ||
            st.st_dev != file.st_dev)
            return folder;
        folder = parentFolder;
    }
}
