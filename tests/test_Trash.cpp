/*
 * Moves real files into trash folders built inside a temporary TTestTree and then inspects what
 * lies on disk: the moved file, its .trashinfo and the modes of the folders. TrashFile picks the
 * trash itself, from XDG_DATA_HOME, HOME and the file's volume, while MoveToVolumeTrash is told
 * the volume. The environment and the current folder belong to the whole process, so guards such
 * as TScopedEnv change them for one scope. Where trash-cli is installed, it confirms that another
 * client can list and restore the same entries.
 */
#include "platform/Trash.h"
#include "tests/TestTree.h"

#include <cerrno>
#include <cstdio>
#include <gtest/gtest.h>
#include <regex>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool Exists(const std::string& path)
{
    // lstat does not follow links, so a symbolic link counts as existing even when its target is
    // gone.
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

unsigned ModeOf(const std::string& path)
{
    // The mask keeps the sticky, setuid and setgid bits along with the permissions. A path that
    // cannot be read gives 0, which no comparison with 0700 accepts.
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
}

// A volume's trash carries the user's number in its path, .Trash-1000 for user 1000, and the tests
// build the expected paths from this.
std::string Uid() { return std::to_string(::geteuid()); }

// The folder's entries, sorted, as "a b c".
std::string Entries(const std::string& folder)
{
    // A folder that does not exist gives "" just as an empty one does, since the complaint of ls
    // is thrown away. The name goes to the shell in single quotes and so must not contain one.
    std::string out;
    if (FILE* p = ::popen(("ls -A '" + folder + "' 2>/dev/null").c_str(), "r")) {
        char line[4096];
        while (std::fgets(line, sizeof line, p)) {
            std::string s(line);
            if (!s.empty() && s.back() == '\n')
                s.pop_back();
            out += (out.empty() ? "" : " ") + s;
        }
        ::pclose(p);
    }
    return out;
}

bool HaveTrashCli()
{
    // command -v prints where it found a program, and && stops at the first one missing, so the
    // second name appears in the output when both are there.
    return RunShell("sh -c 'command -v trash-list && command -v trash-restore'").find("trash-restore") !=
           std::string::npos;
}

// The .trashinfo as trash clients read it: its Path= value and a well-formed
// local DeletionDate.
void ExpectTrashInfo(const std::string& infoPath, const std::string& encodedPath)
{
    std::string text = ReadWholeFile(infoPath);
    // regex_match has to cover the whole text, so an extra line, a missing final newline or
    // another order of the keys fails.
    EXPECT_TRUE(std::regex_match(text, std::regex("\\[Trash Info\\]\nPath=([^\n]*)\nDeletionDate="
                                                  "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n")))
        << text;
    // The line breaks on both sides make this the full value: a path that merely begins with the
    // expected one does not match.
    EXPECT_NE(text.find("\nPath=" + encodedPath + "\n"), std::string::npos) << text;
}

// Changes the current folder for the life of the object.
class TScopedCwd {
public:
    explicit TScopedCwd(const std::string& folder)
    {
        char buf[4096];
        old_ = ::getcwd(buf, sizeof buf) ? buf : "/";
        EXPECT_EQ(::chdir(folder.c_str()), 0);
    }
    // The result of chdir is used up by the negation, because a cast to void alone does not
    // silence the compiler's unused-result warning everywhere.
    ~TScopedCwd() { (void)!::chdir(old_.c_str()); }

private:
    std::string old_;
};

TEST(Trash, PercentEncodingKeepsOnlyUnreservedCharactersAndSlashes)
{
    // Encoding goes byte by byte. The two bytes of the UTF-8 letter in the fourth case become
    // %C3%BC, and the lone 0xFF, which is no valid UTF-8, becomes %FF. A percent sign becomes %25,
    // so that decoding gives the same path again.
    const struct {
        const char* In;
        const char* Out;
    } cases[] = {
        {"/home/ann/a.txt", "/home/ann/a.txt"},
        {"/a b/c%d#e?f", "/a%20b/c%25d%23e%3Ff"},
        {"/x/-_.!~*'()", "/x/-_.!~*'()"},
        {"/\xC3\xBC/\xFF\x01\n", "/%C3%BC/%FF%01%0A"},
        {"docs/&+=;:@,$[]", "docs/%26%2B%3D%3B%3A%40%2C%24%5B%5D"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PercentEncodePath(c.In), c.Out) << c.In;
}

TEST(Trash, TheHomeTrashIsMadeWhenMissingAndNotBesideTheCurrentFolder)
{
    TTestTree tree;
    std::string home = tree.Folder("home");
    TScopedEnv homeEnv("HOME", home);
    TScopedEnv data("XDG_DATA_HOME", nullptr);
    // An empty current folder shows up a trash made from a relative path: whatever was created
    // there is seen by the Entries check further down.
    TScopedCwd cwd(tree.Folder("cwd"));
    EXPECT_EQ(HomeTrashFolder(), home + "/.local/share/Trash");
    {
        // A relative XDG_DATA_HOME is not a valid setting and is ignored.
        TScopedEnv relative("XDG_DATA_HOME", "share");
        EXPECT_EQ(HomeTrashFolder(), home + "/.local/share/Trash");
    }

    std::string file = tree.File("docs/a.txt", "a");
    TTrashResult r = TrashFile(file);
    ASSERT_TRUE(r.Ok) << r.Reason << " " << r.Error;
    std::string trash = home + "/.local/share/Trash";
    EXPECT_EQ(r.TrashFolder, trash);
    EXPECT_EQ(r.Name, "a.txt");
    EXPECT_EQ(r.InfoPath, trash + "/info/a.txt.trashinfo");
    EXPECT_EQ(r.TrashedPath(), trash + "/files/a.txt");
    EXPECT_FALSE(Exists(file));
    EXPECT_EQ(ReadWholeFile(r.TrashedPath()), "a");
    ExpectTrashInfo(r.InfoPath, file);
    // Of this chain just home existed before, so these modes are the ones TrashFile gave the
    // folders it made, the parents .local and share included.
    for (const char* folder :
         {"/.local", "/.local/share", "/.local/share/Trash", "/.local/share/Trash/files", "/.local/share/Trash/info"})
        EXPECT_EQ(ModeOf(home + folder), 0700u) << folder;
    EXPECT_EQ(Entries(tree.Path("cwd")), "");

    // XDG_DATA_HOME, when set, holds the trash instead.
    TScopedEnv set("XDG_DATA_HOME", tree.Path("data/"));
    r = TrashFile(tree.File("docs/b.txt", "b"));
    ASSERT_TRUE(r.Ok) << r.Reason;
    // The setting ends in a slash, yet the folder has to be reported as data/Trash and not as
    // data//Trash.
    EXPECT_EQ(r.TrashFolder, tree.Path("data/Trash"));
    EXPECT_EQ(ReadWholeFile(tree.Path("data/Trash/files/b.txt")), "b");
}

TEST(Trash, EqualNamesGetTheirOwnEntriesAndAFailedMoveLeavesNoTrashInfo)
{
    TTestTree tree;
    TScopedEnv data("XDG_DATA_HOME", tree.Folder("data"));
    std::string trash = tree.Path("data/Trash");
    // A stray file in files/ without its .trashinfo is never replaced.
    tree.File("data/Trash/files/a.2.txt", "stray");
    // Three files of one name from different folders compete for the same entry; their contents
    // tell them apart afterwards.
    std::string first = tree.File("d1/a.txt", "1"), second = tree.File("d2/a.txt", "2"),
                third = tree.File("d3/a.txt", "3");
    std::string names;
    for (const std::string& file : {first, second, third}) {
        TTrashResult r = TrashFile(file);
        ASSERT_TRUE(r.Ok) << r.Reason;
        names += r.Name + " ";
        ExpectTrashInfo(r.InfoPath, file);
        EXPECT_EQ(r.InfoPath, trash + "/info/" + r.Name + ".trashinfo");
    }
    // The first file gets the plain name. The second would be a.2.txt, but the stray holds that in
    // files/, so it becomes a.3.txt, and the third finds that taken too and becomes a.4.txt. The
    // number goes before the extension.
    EXPECT_EQ(names, "a.txt a.3.txt a.4.txt ");
    EXPECT_EQ(ReadWholeFile(trash + "/files/a.2.txt"), "stray");
    EXPECT_EQ(ReadWholeFile(trash + "/files/a.4.txt"), "3");
    // No a.2.txt.trashinfo may remain from the attempt at the stray's name. Digits sort before
    // letters, which puts a.txt last.
    EXPECT_EQ(Entries(trash + "/info"), "a.3.txt.trashinfo a.4.txt.trashinfo a.txt.trashinfo");

    // The file vanishes before the rename: no .trashinfo is left behind.
    TTrashResult r = MoveToVolumeTrash(tree.Path("gone.txt"), tree.Root());
    // gone.txt was never created, which for the rename is the same as a file that vanished just
    // before it.
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Error, ENOENT);
    EXPECT_EQ(Entries(tree.Path(".Trash-" + Uid() + "/info")), "");
    // A file the trash cannot take stays where it is.
    TScopedEnv blocked("XDG_DATA_HOME", tree.File("not-a-folder", ""));
    // XDG_DATA_HOME now names a regular file, below which no Trash folder can be made. Which error
    // comes back is left open; it just has to be nonzero.
    std::string kept = tree.File("kept.txt", "k");
    r = TrashFile(kept);
    EXPECT_FALSE(r.Ok);
    EXPECT_NE(r.Error, 0);
    EXPECT_EQ(ReadWholeFile(kept), "k");
    // A name that is already as long as a name can be still fits.
    std::string longName(250, 'n');
    TScopedEnv back("XDG_DATA_HOME", tree.Path("data"));
    // The name has 254 bytes, within the usual limit of 255, but ".trashinfo" adds 10 and would
    // make 264. The trashed name therefore has to shrink to 245 bytes or fewer, while Path= still
    // records the full original name.
    r = TrashFile(tree.File(longName + ".txt", "long"));
    ASSERT_TRUE(r.Ok) << r.Reason;
    EXPECT_LE(r.Name.size() + 10, size_t(255));
    EXPECT_EQ(ReadWholeFile(r.TrashedPath()), "long");
    ExpectTrashInfo(r.InfoPath, tree.Path(longName + ".txt"));
}

// The caller learns where the file will go while its .trashinfo already
// holds the name and before the file moves, and may still call it off.
TEST(Trash, BeforeMoveSeesThePlannedPlacesAndCanCallTheMoveOff)
{
    TTestTree tree;
    TScopedEnv data("XDG_DATA_HOME", tree.Folder("data"));
    const std::string file = tree.File("docs/a.txt", "a");
    // The refusal comes first, so that the second round finds the file in its place and the name
    // a.txt free again. Had the refused round left its .trashinfo behind, the planned path would
    // differ.
    for (bool allow : {false, true}) {
        TTrashResult planned;
        // Both start as false and are set inside the callback, so a callback that is never run
        // fails the test as well.
        bool infoThere = false, fileStill = false;
        TTrashResult r = TrashFile(file, [&](const TTrashResult& p) {
            planned = p;
            infoThere = Exists(p.InfoPath);
            fileStill = Exists(file) && !Exists(p.TrashedPath());
            return allow;
        });
        EXPECT_TRUE(infoThere && fileStill) << allow;
        EXPECT_EQ(planned.OriginalPath, file);
        EXPECT_EQ(planned.TrashedPath(), tree.Path("data/Trash/files/a.txt"));
        EXPECT_EQ(r.Ok, allow);
        if (allow) {
            EXPECT_EQ(r.InfoPath, planned.InfoPath);
            EXPECT_EQ(ReadWholeFile(r.TrashedPath()), "a");
        } else {
            EXPECT_EQ(r.Error, ECANCELED);
            EXPECT_EQ(ReadWholeFile(file), "a");
            EXPECT_EQ(Entries(tree.Path("data/Trash/info")), "");
        }
    }
}

TEST(Trash, NamesThatAreNotUtf8AreTrashedAsTheirBytes)
{
    TTestTree tree;
    TScopedEnv data("XDG_DATA_HOME", tree.Folder("data"));
    std::string bad = tree.File("d\xE9j\xE0 vu/a\xFF b%.txt", "bad");
    // This neighbour has U+FFFD where the other name has the byte 0xFF. A lossy decoding puts that
    // character there, so a file name converted to text and back would point at this file instead.
    std::string lookalike = tree.File("d\xE9j\xE0 vu/a\xEF\xBF\xBD b%.txt", "other");
    TTrashResult r = TrashFile(bad);
    ASSERT_TRUE(r.Ok) << r.Reason;
    EXPECT_EQ(r.Name, "a\xFF b%.txt");
    EXPECT_EQ(ReadWholeFile(tree.Path("data/Trash/files/a\xFF b%.txt")), "bad");
    EXPECT_EQ(ReadWholeFile(lookalike), "other");
    EXPECT_FALSE(Exists(bad));
    // The root of the tree is encoded separately because its path differs from run to run; the
    // rest is spelled out byte by byte.
    ExpectTrashInfo(r.InfoPath, PercentEncodePath(tree.Root()) + "/d%E9j%E0%20vu/a%FF%20b%25.txt");
}

// The two ways of a volume's trash, and the folders that must be refused.
TEST(Trash, TheVolumeTrashIsTheSharedOneOnlyWhenItIsSafe)
{
    const std::string uid = Uid();
    enum TSetup { None, Sticky, NotSticky, SharedIsLink, OwnIsLink, OwnIsOthers };
    const struct {
        const char* Name;
        TSetup Setup;
        const char* Folder;  // the trash used, below the volume; "" when refused
    } cases[] = {
        {"no trash yet", None, ".Trash-UID"},
        {"a sticky .Trash", Sticky, ".Trash/UID"},
        {".Trash without the sticky bit", NotSticky, ".Trash-UID"},
        {".Trash a link to a sticky folder", SharedIsLink, ".Trash-UID"},
        {".Trash-UID a link", OwnIsLink, ""},
        {".Trash-UID another user's", OwnIsOthers, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case gets a new tree, so a trash folder or link from one setup cannot influence the
        // next.
        TTestTree tree;
        std::string vol = tree.Folder("vol");
        std::string own = vol + "/.Trash-" + uid;
        switch (c.Setup) {
        case None:
            break;
        case Sticky:
        case NotSticky:
            tree.Folder("vol/.Trash");
            // chmod sets the mode exactly, whereas the mode given when a folder is created is
            // reduced by the umask. The two setups differ in the sticky bit alone.
            ASSERT_EQ(::chmod((vol + "/.Trash").c_str(), c.Setup == Sticky ? 01777 : 0777), 0);
            break;
        case SharedIsLink:
            tree.Folder("elsewhere");
            // The target gets the sticky bit, so that being a link is the one thing that can
            // disqualify this .Trash.
            ASSERT_EQ(::chmod(tree.Path("elsewhere").c_str(), 01777), 0);
            ASSERT_EQ(::symlink(tree.Path("elsewhere").c_str(), (vol + "/.Trash").c_str()), 0);
            break;
        case OwnIsLink:
            tree.Folder("elsewhere");
            ASSERT_EQ(::symlink(tree.Path("elsewhere").c_str(), own.c_str()), 0);
            break;
        case OwnIsOthers:
            tree.Folder("vol/.Trash-" + uid);
            // The next user number stands for somebody else. The continue belongs to the for loop,
            // not the switch, so without the right to chown this case is passed over and the test
            // goes on.
            if (::chown(own.c_str(), ::geteuid() + 1, ::getegid()) != 0)
                continue;  // only root can give a folder away
            break;
        }
        std::string file = tree.File("vol/docs/a b.txt", "a");
        TTrashResult r = MoveToVolumeTrash(file, vol);
        std::string folder = c.Folder;
        // When the user's own folder is refused there is nowhere else to go on this volume: the
        // file stays, and nothing is written through the link.
        if (folder.empty()) {
            EXPECT_FALSE(r.Ok);
            EXPECT_EQ(ReadWholeFile(file), "a");
            EXPECT_EQ(Entries(tree.Path("elsewhere")), "");
            continue;
        }
        // With user 1000, ".Trash/UID" becomes ".Trash/1000" and ".Trash-UID" becomes
        // ".Trash-1000".
        folder.replace(folder.find("UID"), 3, uid);
        ASSERT_TRUE(r.Ok) << r.Reason;
        EXPECT_EQ(r.TrashFolder, vol + "/" + folder);
        EXPECT_EQ(ReadWholeFile(vol + "/" + folder + "/files/a b.txt"), "a");
        EXPECT_FALSE(Exists(file));
        // A volume's trash records the path relative to the top of the volume, unlike the home
        // trash with its absolute path, so the entry still holds when the volume is mounted
        // elsewhere.
        ExpectTrashInfo(r.InfoPath, "docs/a%20b.txt");
        EXPECT_EQ(ModeOf(r.TrashFolder), 0700u);
        EXPECT_EQ(ModeOf(r.TrashFolder + "/files"), 0700u);
        EXPECT_EQ(ModeOf(r.TrashFolder + "/info"), 0700u);
        if (c.Setup == SharedIsLink) {
            EXPECT_EQ(Entries(tree.Path("elsewhere")), "");
        }
    }
}

// What we trash, a trash client lists with its original path and restores.
TEST(Trash, TrashCliListsAndRestoresWhatIsTrashed)
{
    if (!HaveTrashCli())
        GTEST_SKIP() << "trash-cli is not installed";
    TTestTree tree;
    TScopedEnv home("HOME", tree.Folder("home"));
    // trash-cli runs as a child process and inherits both variables, so it works on the trash in
    // the tree and not on the user's own.
    TScopedEnv data("XDG_DATA_HOME", tree.Path("home/.local/share"));
    std::string file = tree.File("docs/a b&c.txt", "a");
    ASSERT_TRUE(TrashFile(file).Ok);
    std::string list = RunShell("trash-list");
    EXPECT_NE(list.find(" " + file + "\n"), std::string::npos) << list;
    int status = -1;
    // trash-restore asks which entry to restore; printf answers 0, the first in its list. The
    // folder given as argument limits that list to files from docs.
    std::string out = RunShell("sh -c \"printf '0\\n' | trash-restore '" + tree.Path("docs") + "'\"", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(ReadWholeFile(file), "a") << out;
    EXPECT_EQ(Entries(tree.Path("home/.local/share/Trash/info")), "");
}

// A file on another volume goes to that volume's trash, never copied over to
// the home trash; trash clients find it there.
TEST(Trash, AFileOnASecondVolumeGoesToThatVolumesTrash)
{
    TTestTree tree;
    std::string vol = tree.Folder("vol");
    if (::mount("tmpfs", vol.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    // Declared after the tree and so destroyed before it: the volume is gone by the time the tree
    // is cleaned up. MNT_DETACH lets the unmount succeed even if something still uses the volume.
    struct TUnmount {
        std::string Path;
        ~TUnmount() { ::umount2(Path.c_str(), MNT_DETACH); }
    } unmount{vol};
    TScopedEnv home("HOME", tree.Folder("home"));
    TScopedEnv data("XDG_DATA_HOME", tree.Path("home/.local/share"));
    std::string file = tree.File("vol/docs/a.txt", "a");
    TTrashResult r = TrashFile(file);
    ASSERT_TRUE(r.Ok) << r.Reason;
    // The new tmpfs has no shared .Trash at its top, so the user's own folder is made there.
    EXPECT_EQ(r.TrashFolder, vol + "/.Trash-" + Uid());
    EXPECT_EQ(ReadWholeFile(vol + "/.Trash-" + Uid() + "/files/a.txt"), "a");
    ExpectTrashInfo(r.InfoPath, "docs/a.txt");
    EXPECT_FALSE(Exists(tree.Path("home/.local/share/Trash/files/a.txt")));
    // A file beside the home trash still goes to the home trash.
    r = TrashFile(tree.File("near.txt", "n"));
    ASSERT_TRUE(r.Ok) << r.Reason;
    // With the second volume still mounted, the choice has to follow the volume of the file at
    // hand.
    EXPECT_EQ(r.TrashFolder, tree.Path("home/.local/share/Trash"));

    if (!HaveTrashCli())
        return;
    std::string list = RunShell("trash-list");
    EXPECT_NE(list.find(" " + file + "\n"), std::string::npos) << list;
    int status = -1;
    std::string out = RunShell("sh -c \"printf '0\\n' | trash-restore '" + vol + "/docs'\"", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(ReadWholeFile(file), "a") << out;
}

}  // namespace
