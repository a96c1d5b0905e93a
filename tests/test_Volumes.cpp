/*
 * Checks how mount table text becomes a list of volumes, and how folders are matched to them. The
 * parsing test feeds a fixed table and a made-up sys tree to ParseVolumes, so the result doesn't
 * depend on the machine's mounts. The folder tests use hand-filled volumes or real temporary
 * folders.
 */
#include "platform/Volumes.h"
#include "tests/TestTree.h"

#include <gtest/gtest.h>
#include <sys/sysmacros.h>

namespace {

std::vector<std::string> MountPoints(const std::vector<TVolume>& v)
{
    std::vector<std::string> out;
    for (const auto& x : v)
        out.push_back(x.MountPoint);
    return out;
}

TEST(Volumes, OnlyLocalBlockDevicesAndTheRootAreListed)
{
    TTestTree sys;
    sys.File("dev/block/8:16/removable", "0\n");
    // On Linux a path through 8:17/.. resolves only if 8:17 exists, so this entry comes first.
    sys.File("dev/block/8:17/x", "");  // a partition: its disk decides
    sys.File("dev/block/8:17/../removable", "");
    sys.File("dev/block/8:33/removable", "1\n");
    const std::string table =
        "1 0 0:21 / / rw - overlay overlay rw\n"
        "2 1 0:5 / /proc rw - proc proc rw\n"
        "3 1 0:22 / /run rw - tmpfs tmpfs rw\n"
        "4 1 8:17 / /srv/data rw - ext4 /dev/sdb1 rw\n"
        "5 1 8:17 /sub /srv rw - ext4 /dev/sdb1 rw\n"  // same device, shorter mount point
        "6 1 8:33 / /media/my\\040stick rw shared:5 - vfat /dev/sdc1 rw\n"
        "7 1 0:40 / /mnt/nas rw - nfs4 server:/x rw\n"
        "8 1 7:0 / /snap/core rw - squashfs /dev/loop0 ro\n"
        "9 1 11:0 / /media/cd rw - iso9660 /dev/sr0 ro\n"
        "10 1 0:50 / /home/ann/remote rw - fuse.sshfs host: rw\n"
        "11 1 8:2 / /boot rw - ext4 /dev/sda2 rw\n"
        "garbage line\n";
    const std::vector<TVolume> v = ParseVolumes(table, sys.Root());
    // Results are ordered by mount point, not by table line. Device 8:17 appears once, as /srv
    // rather than /srv/data, and \040 is decoded to a space.
    EXPECT_EQ(MountPoints(v), (std::vector<std::string>{"/", "/boot", "/media/my stick", "/srv"}));
    // Stops the test here on a wrong count, since the indexes below would run past the end.
    ASSERT_EQ(v.size(), 4u);
    EXPECT_FALSE(v[0].Removable);
    EXPECT_TRUE(v[2].Removable);
    EXPECT_EQ(v[3].Device, makedev(8, 17));
}

TEST(Volumes, AFolderBelongsToTheDeepestVolumeAboveIt)
{
    std::vector<TVolume> v(3);
    v[0].MountPoint = "/";
    v[1].MountPoint = "/home";
    v[2].MountPoint = "/home/ann/usb";
    EXPECT_EQ(VolumeIndexOf(v, "/home/ann"), 1);
    // "/home" is a text prefix of "/homer" but ends mid-name, so only "/" matches.
    EXPECT_EQ(VolumeIndexOf(v, "/homer"), 0);
    EXPECT_EQ(VolumeIndexOf(v, "/home/ann/usb/x"), 2);
    EXPECT_EQ(VolumeIndexOf(v, "/home"), 1);
    EXPECT_EQ(VolumeIndexOf(v, "relative"), -1);
}

TEST(Volumes, FolderOnVolumeNeedsAnExistingFolderBelowTheMountPoint)
{
    TTestTree t;
    const std::string vol = t.Folder("vol");
    t.Folder("vol/sub");
    t.File("vol/file");
    t.Folder("volume2");
    EXPECT_TRUE(FolderOnVolume(vol, vol));
    EXPECT_TRUE(FolderOnVolume(vol + "/sub", vol));
    EXPECT_FALSE(FolderOnVolume(vol + "/file", vol));
    EXPECT_FALSE(FolderOnVolume(vol + "/missing", vol));
    // Same trap on disk: "volume2" starts with "vol" but is its sibling.
    EXPECT_FALSE(FolderOnVolume(t.Path("volume2"), vol));
    EXPECT_FALSE(FolderOnVolume("/proc", "/"));  // another file system below "/"
}

}  // namespace
