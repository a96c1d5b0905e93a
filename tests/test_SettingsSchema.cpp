#include "settings/SettingsSchema.h"
#include "tests/TestTree.h"

#include <gtest/gtest.h>

// Found by argument-dependent lookup from inside std::vector's comparison.
bool operator==(const TVolumeChoice& a, const TVolumeChoice& b)
{
    return a.MountPoint == b.MountPoint && a.StartFolder == b.StartFolder && a.Checked == b.Checked;
}

namespace {

class SettingsSchema : public ::testing::Test {
protected:
    std::string Text() const { return ReadWholeFile(path); }
    void Write(const std::string& text) { tree.File("pairsift.INI", text); }

    TTestTree tree;
    std::string path = tree.Path("pairsift.INI");
    TIniFile ini{path};
};

TEST_F(SettingsSchema, MissingFileGivesTheDefaultsAndTheListedVolumes)
{
    const std::vector<TVolumeChoice> listed = {{"/a", "/a", true}, {"/usb", "/usb", false}};
    const TOptions o = LoadOptions(ini, listed);
    EXPECT_TRUE(o.Criteria.SameName && o.Criteria.SameSize);
    EXPECT_FALSE(o.Criteria.SameDate || o.Criteria.SameContents || o.Criteria.ShowVersion);
    EXPECT_EQ(o.Color1, 65535);
    EXPECT_EQ(o.Color2, 16776960);
    EXPECT_EQ(o.DeleteMode, dmTrash);
    EXPECT_EQ(o.Volumes, listed);

    const TExclusions e = LoadExclusions(ini);
    EXPECT_TRUE(e.Enabled);
    EXPECT_TRUE(e.Folders.empty() && e.Names.empty() && e.Extensions.empty());

    const TWindowPlacement p = LoadWindowPlacement(ini);
    EXPECT_EQ(std::vector<int>({p.Left, p.Top, p.Width, p.Height}), std::vector<int>({10, 10, 512, 300}));
    EXPECT_FALSE(p.Maximized);
    EXPECT_EQ(std::vector<int>(p.ColumnWidths + 1, p.ColumnWidths + 5), std::vector<int>({90, 210, 64, 100}));
    EXPECT_EQ(p.VersionWidth, 64);

    EXPECT_TRUE(IsFirstStart(ini));
    EXPECT_EQ(Text(), "");  // reading never creates the file
    MarkStarted(ini);
    EXPECT_FALSE(IsFirstStart(ini));
    EXPECT_EQ(Text(), "[Options]\r\nFirst Time=0\r\n");
}

// The whole layout: which section each value lives in, its key, its form and
// the order a fresh file receives them in.
TEST_F(SettingsSchema, EveryValueIsWrittenInItsPlaceAndReadBack)
{
    TOptions o;
    o.Criteria.SameName = false;
    o.Criteria.SameDate = true;
    o.Criteria.SameContents = true;
    o.Criteria.ShowVersion = true;
    o.KeepContentCache = false;
    o.Color1 = 255;
    o.Color2 = 0x010203;
    o.DeleteMode = dmDupeFolder;
    o.Volumes = {{"/a", "/a/work", true}, {"/b", "/home/u", false}};
    TExclusions e;
    e.Enabled = false;
    e.Folders = {"/A", "/b"};
    e.Extensions = {".x"};
    TWindowPlacement p;
    p.Left = -5;
    p.Top = 20;
    p.Width = 800;
    p.Height = 600;
    p.Maximized = true;
    p.ColumnWidths[1] = 30;
    p.ColumnWidths[4] = 101;
    p.VersionWidth = 77;

    SaveOptions(ini, o);
    SaveExclusions(ini, e);
    SaveWindowPlacement(ini, p);
    EXPECT_EQ(
        Text(),
        "[Options]\r\nSame Name=0\r\nSame Size=1\r\nSame Date=1\r\nCompare Contents=1\r\n"
        "Show Version Info=1\r\nKeep Content Cache=0\r\nColor1=255\r\nColor2=66051\r\nDelete Mode=2\r\nExclusions=0\r\n"
        "[Checked]\r\n/a=1\r\n/b=0\r\n[StartDirs]\r\n/a=/a/work\r\n/b=/home/u\r\n"
        "[SearchFolders]\r\nFolder1=/a/work\r\nSearch1=1\r\nFolder2=/home/u\r\nSearch2=0\r\n"
        "[Excluded Folders]\r\n/A=1\r\n/b=1\r\n[Excluded Extensions]\r\n.x=1\r\n"
        "[Column Widths]\r\n1=30\r\n2=210\r\n3=64\r\n4=101\r\n5=77\r\n"
        "[Main Window]\r\nMaximized=1\r\nLeft=-5\r\nTop=20\r\nWidth=800\r\nHeight=600\r\n");

    const TOptions o2 = LoadOptions(ini, {{"/a", "", false}, {"/b", "", true}, {"/c", "/c", true}});
    EXPECT_EQ(std::vector<bool>({o2.Criteria.SameName, o2.Criteria.SameSize, o2.Criteria.SameDate,
                                 o2.Criteria.SameContents, o2.Criteria.ShowVersion, o2.KeepContentCache}),
              std::vector<bool>({false, true, true, true, true, false}));
    EXPECT_EQ(o2.Color1, 255);
    EXPECT_EQ(o2.Color2, 0x010203);
    EXPECT_EQ(o2.DeleteMode, dmDupeFolder);
    // The stored list stands for itself: the listed volumes add nothing.
    EXPECT_EQ(o2.Volumes, (std::vector<TVolumeChoice>{{"", "/a/work", true}, {"", "/home/u", false}}));
    const TExclusions e2 = LoadExclusions(ini);
    EXPECT_FALSE(e2.Enabled);
    EXPECT_EQ(e2.Folders, e.Folders);
    EXPECT_TRUE(e2.Names.empty());
    EXPECT_EQ(e2.Extensions, e.Extensions);
    const TWindowPlacement p2 = LoadWindowPlacement(ini);
    EXPECT_EQ(std::vector<int>({p2.Left, p2.Top, p2.Width, p2.Height, p2.VersionWidth}),
              std::vector<int>({-5, 20, 800, 600, 77}));
    EXPECT_TRUE(p2.Maximized);
    EXPECT_EQ(std::vector<int>(p2.ColumnWidths + 1, p2.ColumnWidths + 5), std::vector<int>({30, 210, 64, 101}));
}

TEST_F(SettingsSchema, SavingReplacesTheVolumesAndTheListsWhole)
{
    Write(
        "[Checked]\r\n/gone=1\r\n/a=0\r\n[StartDirs]\r\n/gone=/gone\r\n[Excluded Files]\r\nold=1\r\n"
        "[Options]\r\nFirst Time=0\r\nDelete Mode=0\r\n");
    TOptions o;
    o.Volumes = {{"/a", "/a", true}};
    SaveOptions(ini, o);
    SaveExclusions(ini, TExclusions());
    // Keys already there keep their places; the rest follow them.
    EXPECT_EQ(Text(),
              "[Options]\r\nFirst Time=0\r\nDelete Mode=1\r\nSame Name=1\r\nSame Size=1\r\nSame Date=0\r\n"
              "Compare Contents=0\r\nShow Version Info=0\r\nKeep Content Cache=1\r\nColor1=65535\r\nColor2=16776960\r\n"
              "Exclusions=1\r\n[Checked]\r\n/a=1\r\n[StartDirs]\r\n/a=/a\r\n"
              "[SearchFolders]\r\nFolder1=/a\r\nSearch1=1\r\n");
}

TEST_F(SettingsSchema, ProtectedFoldersAreReadWhateverTheSwitchAndRewrittenWhole)
{
    Write("[Options]\r\nExclusions=0\r\n[Protected Folders]\r\n/old=1\r\n/photos/originals=1\r\n");
    TExclusions e = LoadExclusions(ini);
    EXPECT_FALSE(e.Enabled);
    EXPECT_EQ(e.Protected, (std::vector<std::string>{"/old", "/photos/originals"}));
    EXPECT_TRUE(e.Folders.empty());

    e.Protected = {"/photos/originals", "/music"};
    SaveExclusions(ini, e);
    EXPECT_EQ(Text(), "[Options]\r\nExclusions=0\r\n[Protected Folders]\r\n/photos/originals=1\r\n/music=1\r\n");
    EXPECT_EQ(LoadExclusions(ini).Protected, e.Protected);
    e.Protected.clear();
    SaveExclusions(ini, e);
    EXPECT_EQ(Text(), "[Options]\r\nExclusions=0\r\n");
}

// A folder's name may hold any byte but "/" and NUL; each must come back from
// a fresh read of the file exactly, or the folder loses its protection.
TEST_F(SettingsSchema, ListItemsComeBackByteForByteFromTheFile)
{
    const std::string cases[] = {
        "/keep=2020",
        "/a=b=c",
        "/photos/ trailing blank ",
        " /leading blank",
        "/tab\tinside\t",
        "/semi;colon",
        "/[bracket]",
        "[whole]",
        "/line\nfeed",
        "/carriage\rreturn",
        "/not-utf8-\xff\xfe",
        "/cut-\xc3",           // a character's first byte alone
        "/overlong-\xc0\xaf",  // "/" written in two bytes
        "/caf\xc3\xa9",        // valid UTF-8 stays as it is
        "/100%",
        "/%3D already looks encoded",
        "/quoted\"",
        "\"/fully quoted\"",
        "/Photos",
        "/photos",  // differs from the one above only in case
    };
    TExclusions e;
    e.Protected.assign(std::begin(cases), std::end(cases));
    e.Folders = e.Protected;
    e.Names = {"name=with equals", " spaced "};
    SaveExclusions(ini, e);

    const TExclusions back = LoadExclusions(TIniFile(path));
    ASSERT_EQ(back.Protected.size(), e.Protected.size());
    for (size_t i = 0; i < e.Protected.size(); ++i)
        EXPECT_EQ(back.Protected[i], e.Protected[i]) << "item " << i;
    EXPECT_EQ(back.Folders, e.Folders);
    EXPECT_EQ(back.Names, e.Names);

    // The file stays one entry a line, and ordinary items keep their old form.
    const std::string text = Text();
    EXPECT_NE(text.find("\r\n/Photos=1\r\n/photos=1\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\n/semi;colon=1\r\n/[bracket]=1\r\n[whole]=1\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\n/keep%3D2020=%\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\n/caf\xc3\xa9=1\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1);
    for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; ++at)
        EXPECT_EQ(text[at - 1], '\r') << "a bare line feed at " << at;
}

// Files already written hold every item as its key with the value 1: they
// read as they always did, "%" and all.
TEST_F(SettingsSchema, ListsWrittenBeforeReadAsTheyAlwaysDid)
{
    Write(
        "[Protected Folders]\r\n/data/100%=1\r\n/a%3Db=1\r\n  /trimmed  =1\r\n/hand edited=\r\n/x=yes\r\n"
        "[Excluded Folders]\r\n/tmp=\r\n\"/home/ann/odd = name\"=\r\n");
    const TExclusions e = LoadExclusions(ini);
    EXPECT_EQ(e.Protected, (std::vector<std::string>{"/data/100%", "/a%3Db", "/trimmed", "/hand edited", "/x"}));
    EXPECT_EQ(e.Folders, (std::vector<std::string>{"/tmp", "\"/home/ann/odd"}));
}

TEST_F(SettingsSchema, DeleteModeIsJudgedByItsLowByte)
{
    const struct {
        const char* stored;
        TDeleteMode mode;
    } cases[] = {
        {"0", dmPermanent},
        {"1", dmTrash},
        {"2", dmDupeFolder},
        {"256", dmPermanent},
        {"257", dmTrash},
        {"7", dmDupeFolder},
        {"-1", dmDupeFolder},
        {"$100", dmPermanent},
        {"junk", dmTrash},
        {"", dmTrash},
        // The replacing modes are never an option: read as any unknown value.
        {"3", dmDupeFolder},
        {"4", dmDupeFolder},
    };
    for (const auto& c : cases) {
        Write(std::string("[Options]\r\nDelete Mode=") + c.stored + "\r\n");
        EXPECT_EQ(LoadOptions(ini, {}).DeleteMode, c.mode) << c.stored;
    }
}

TEST_F(SettingsSchema, AReplacingModeIsNeverStored)
{
    Write("[Options]\r\nDelete Mode=0\r\n");
    TOptions o = LoadOptions(ini, {});
    for (TDeleteMode mode : {dmHardLink, dmReflink}) {
        o.DeleteMode = mode;
        SaveOptions(ini, o);
        EXPECT_EQ(LoadOptions(ini, {}).DeleteMode, dmPermanent);
    }
}

TEST(SettingsOptions, CheckedStartFoldersFollowTheVolumesOrder)
{
    TOptions o;
    o.Volumes = {
        {"/b", "/b/x/", true},  // one trailing "/" goes
        {"/", "/", true},       // the root keeps its own
        {"/c", "/c", false},    // not scanned
        {"/d", "", true},       // no folder: nothing to scan
        {"/a", "/a", true},
    };
    EXPECT_EQ(o.CheckedStartFolders(), (std::vector<std::string>{"/b/x", "/", "/a"}));
}

}  // namespace

// A file written by a build with one start folder per volume is read as it
// was, and a list of folders is written so that such a build still reads the
// first folder of each volume.
TEST_F(SettingsSchema, OneStartFolderPerVolumeIsStillReadAndWritten)
{
    ini.WriteBool("Checked", "/a", false);
    ini.WriteBool("Checked", "/b", true);
    ini.WriteString("StartDirs", "/a", "/a/work");
    ini.WriteString("StartDirs", "/b", "/b/home/u");
    // A volume the file does not know keeps what was listed for it.
    TOptions o = LoadOptions(ini, {{"/a", "/a", true}, {"/b", "/b", false}, {"/c", "/c", true}});
    EXPECT_EQ(o.Volumes,
              (std::vector<TVolumeChoice>{{"/a", "/a/work", false}, {"/b", "/b/home/u", true}, {"/c", "/c", true}}));

    struct Case {
        const char* what;
        std::vector<TVolumeChoice> folders;
        std::string older;  // [Checked] and [StartDirs] as written
    } cases[] = {
        {"two of one volume, the first off",
         {{"/b", "/b/photos", false}, {"/a", "/a/x", false}, {"/b", "/b/backup", true}},
         "[Checked]\r\n/b=1\r\n/a=0\r\n[StartDirs]\r\n/b=/b/photos\r\n/a=/a/x\r\n"},
        {"a folder on no known volume",
         {{"", "/gone/x", true}, {"/a", "/a", true}},
         "[Checked]\r\n/a=1\r\n[StartDirs]\r\n/a=/a\r\n"},
    };
    for (const Case& c : cases) {
        ini.EraseSection("Options");
        o.Volumes = c.folders;
        SaveOptions(ini, o);
        const std::string text = Text();
        EXPECT_NE(text.find(c.older + "[SearchFolders]\r\n"), std::string::npos) << c.what << "\n" << text;
        std::vector<TVolumeChoice> back = LoadOptions(ini, {{"/z", "/z", true}}).Volumes;
        ASSERT_EQ(back.size(), c.folders.size()) << c.what;
        for (size_t i = 0; i < back.size(); ++i) {
            EXPECT_EQ(back[i].StartFolder, c.folders[i].StartFolder) << c.what;
            EXPECT_EQ(back[i].Checked, c.folders[i].Checked) << c.what;
        }
    }
}
