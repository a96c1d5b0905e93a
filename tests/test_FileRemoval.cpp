/*
 * Checks the three ways of getting rid of a file: deleting it, moving it to the trash, and moving
 * it to a Dupe$$$$ folder at the root of its volume or, where that fails, in the home folder. Each
 * test works in a TTestTree, whose root is mostly passed as the volume, so just one test needs a
 * real mount. The result returned is compared with what is left on disk: a refused file must still
 * be there, and a moved one must keep its bytes and its path below the volume.
 */
#include "platform/Volumes.h"
#include "removal/FileRemoval.h"
#include "tests/TestTree.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Uses lstat, so a symbolic link counts by itself, even when its target is missing.
bool Exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

TEST(FileRemoval, LinksAndFoldersAreNeverRemoved)
{
    TTestTree tree;
    // HOME and XDG_DATA_HOME point into the tree, which keeps MoveToTrash away from the trash of
    // whoever runs the test.
    TScopedEnv home("HOME", tree.Folder("home"));
    TScopedEnv data("XDG_DATA_HOME", tree.Folder("home/.local/share"));
    tree.File("target", "data");
    ASSERT_EQ(::symlink(tree.Path("target").c_str(), tree.Path("link").c_str()), 0);
    tree.Folder("folder");
    for (const char* rel : {"link", "folder"}) {
        std::string path = tree.Path(rel);
        EXPECT_FALSE(DeletePermanently(path)) << rel;
        EXPECT_FALSE(MoveToTrash(path)) << rel;
        EXPECT_FALSE(MoveToDupeFolderOn(path, tree.Root(), "")) << rel;
        EXPECT_TRUE(Exists(path)) << rel;
    }
    // Had one of the calls followed the link, this file would be gone.
    EXPECT_EQ(ReadWholeFile(tree.Path("target")), "data");
    EXPECT_FALSE(Exists(tree.Path("Dupe$$$$/link")));
}

TEST(FileRemoval, NamesThatAreNotUtf8)
{
    TTestTree tree;
    TScopedEnv home("HOME", tree.Folder("home"));
    TScopedEnv data("XDG_DATA_HOME", tree.Folder("home/.local/share"));
    // Read as text, the first name would turn into the second: each must be
    // taken by its own bytes.
    std::string bad = tree.File("a\xFF.txt", "bad"), lookalike = tree.File("a\xEF\xBF\xBD.txt", "other");
    // FF cannot occur in UTF-8, and EF BF BD encodes U+FFFD, the character that decoders put in
    // place of such a byte.
    EXPECT_TRUE(MoveToTrash(bad));
    EXPECT_EQ(ReadWholeFile(tree.Path("home/.local/share/Trash/files/a\xFF.txt")), "bad");
    EXPECT_EQ(ReadWholeFile(lookalike), "other");
    // The name is free after the move to the trash, so the same file is made again for the next
    // way.
    bad = tree.File("a\xFF.txt", "bad");
    EXPECT_TRUE(MoveToDupeFolderOn(bad, tree.Root(), ""));
    EXPECT_EQ(ReadWholeFile(tree.Path("Dupe$$$$/a\xFF.txt")), "bad");
    EXPECT_TRUE(DeletePermanently(tree.Path("Dupe$$$$/a\xFF.txt")));
    EXPECT_EQ(ReadWholeFile(lookalike), "other");
}

TEST(FileRemoval, DupeFolderInTheHomeFolderWhenTheVolumeRefusesIt)
{
    TTestTree tree;
    tree.File("Dupe$$$$", "a file where the folder would go");
    std::string file = tree.File("docs/a.txt", "a");
    // The home folder on another volume is no way out.
    EXPECT_FALSE(MoveToDupeFolderOn(file, tree.Root(), "/proc"));
    EXPECT_TRUE(Exists(file));
    std::string home = tree.Folder("home/ann");
    EXPECT_TRUE(MoveToDupeFolderOn(file, tree.Root(), home));
    EXPECT_EQ(ReadWholeFile(tree.Path("home/ann/Dupe$$$$/docs/a.txt")), "a");
    // A file at the top of its volume.
    TTestTree other;
    EXPECT_TRUE(MoveToDupeFolderOn(other.File("top.txt", "t"), other.Root(), ""));
    EXPECT_EQ(ReadWholeFile(other.Path("Dupe$$$$/top.txt")), "t");
    // A link planted in the Dupe$$$$ tree is not followed.
    TTestTree third;
    third.Folder("Dupe$$$$");
    third.Folder("elsewhere");
    // docs is the subfolder this move needs, and going through the link would put b.txt in
    // elsewhere.
    ASSERT_EQ(::symlink(third.Path("elsewhere").c_str(), third.Path("Dupe$$$$/docs").c_str()), 0);
    std::string moved = third.File("docs/b.txt", "b");
    EXPECT_FALSE(MoveToDupeFolderOn(moved, third.Root(), ""));
    EXPECT_TRUE(Exists(moved));
    EXPECT_FALSE(Exists(third.Path("elsewhere/b.txt")));
}

TEST(FileRemoval, DupeFolderAtTheMountPointOfARealVolume)
{
    TTestTree tree;
    std::string vol = tree.Folder("vol");
    if (::mount("tmpfs", vol.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    // Declared after tree, so it is destroyed first and the volume is detached before the tree
    // goes. MNT_DETACH works even while the volume is in use.
    struct TUnmount {
        std::string Path;
        ~TUnmount() { ::umount2(Path.c_str(), MNT_DETACH); }
    } unmount{vol};
    std::string file = tree.File("vol/docs/a.txt", "a");
    EXPECT_EQ(MountPointOf(file), vol);
    // The file beside vol belongs to a mount point further up, whose path must be shorter.
    EXPECT_EQ(MountPointOf(tree.File("outside", "")).size() < vol.size(), true);
    // This form is given no volume root and has to find the mount point itself.
    EXPECT_TRUE(MoveToDupeFolder(file));
    EXPECT_EQ(ReadWholeFile(tree.Path("vol/Dupe$$$$/docs/a.txt")), "a");
    EXPECT_FALSE(Exists(file));
}

TEST(FileRemoval, EachFailureSaysWhy)
{
    TTestTree tree;
    tree.Folder("folder");
    tree.File("Dupe$$$$/taken/a", "earlier");
    tree.File("Dupe$$$$/plain", "a file where a folder would go");
    const struct {
        const char* Name;
        // Called twice for each case, so the lambdas that move a file make it anew inside the
        // call.
        std::function<bool(std::string*)> Remove;
        const char* Why;
    } cases[] = {
        {"delete a folder", [&](std::string* w) { return DeletePermanently(tree.Path("folder"), w); },
         "not a regular file"},
        {"delete a missing file", [&](std::string* w) { return DeletePermanently(tree.Path("missing"), w); },
         "No such file or directory"},
        {"move onto a name taken",
         [&](std::string* w) { return MoveToDupeFolderOn(tree.File("taken/a", "a"), tree.Root(), "", w); },
         "name exists in the target"},
        {"move below a plain file",
         [&](std::string* w) { return MoveToDupeFolderOn(tree.File("plain/b", "b"), tree.Root(), "", w); },
         "is not a folder"},
        {"move a file of no volume",
         [&](std::string* w) { return MoveToDupeFolderOn(tree.File("c", "c"), "/nowhere", "", w); },
         "no volume found for the file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string why;
        EXPECT_FALSE(c.Remove(&why));
        EXPECT_NE(why.find(c.Why), std::string::npos) << why;
        EXPECT_FALSE(c.Remove(nullptr));  // the reason is optional
    }
    EXPECT_EQ(ReadWholeFile(tree.Path("Dupe$$$$/taken/a")), "earlier");
}
