#include "platform/Exceptions.h"
#include "settings/IniFile.h"
#include "tests/TestTree.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(d);
    }
    return names;
}

std::vector<std::string> Section(const TIniFile& ini, const std::string& section)
{
    std::vector<std::string> keys{"left over"};  // must be emptied first
    ini.ReadSection(section, keys);
    return keys;
}

// Makes every write beyond `bytes` fail with EFBIG, as a full disk would, also
// for root (which permissions would not stop).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim = old_;
        lim.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit old_;
    void (*oldHandler_)(int);
};

}  // namespace

TEST(IniFile, MissingFileSectionOrKeyGivesTheDefaults)
{
    TTestTree tree;
    TIniFile none(tree.Path("none.INI"));
    EXPECT_EQ(none.ReadString("Options", "Same Name", "dflt"), "dflt");
    EXPECT_EQ(none.ReadInteger("Options", "Color1", 65535), 65535);
    EXPECT_TRUE(none.ReadBool("Options", "Same Name", true));
    EXPECT_FALSE(none.ReadBool("Options", "Same Date", false));
    EXPECT_TRUE(Section(none, "Excluded Files").empty());
    EXPECT_TRUE(FolderEntries(tree.Root()).empty()) << "reading must not create the file";

    TIniFile ini(tree.File("p.INI", "[Options]\r\nSame Date=1\r\nEmpty=\r\nBlank=   \r\n"));
    EXPECT_EQ(ini.ReadString("Other", "Same Date", "dflt"), "dflt");
    EXPECT_EQ(ini.ReadString("Options", "Same Name", "dflt"), "dflt");
    EXPECT_EQ(ini.ReadInteger("Options", "Delete Mode", 1), 1);
    // A key that exists with an empty value is not missing.
    EXPECT_EQ(ini.ReadString("Options", "Empty", "dflt"), "");
    EXPECT_EQ(ini.ReadString("Options", "Blank", "dflt"), "");
    // ...but an empty value is no integer, so the integer default applies.
    EXPECT_EQ(ini.ReadInteger("Options", "Empty", 42), 42);
    EXPECT_TRUE(Section(ini, "Missing").empty());
}

TEST(IniFile, IntegerForms)
{
    struct Case {
        const char* stored;
        int32_t expected;  // with the default 77
    };
    const Case cases[] = {
        {"0", 0},
        {"255", 255},
        {"-5", -5},
        {"+5", 5},
        {"-0", 0},
        {"007", 7},
        {"0xFF", 255},
        {"0XfF", 255},
        {"$FF", 255},
        {"$ff", 255},
        {"0x0000FF", 255},
        {"  42  ", 42},  // blanks around the value are dropped first
        {"\"42\"", 42},  // as are enclosing quotes
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"$7FFFFFFF", INT32_MAX},
        {"2147483648", 77},
        {"-2147483649", 77},
        {"$80000000", 77},
        {"99999999999999999999999", 77},
        {"$FFFFFFFFFFFFFFFFFFFF", 77},
        {"12abc", 77},
        {"", 77},
        {"yes", 77},
        {"0x", 77},
        {"$", 77},
        {"-", 77},
        {"+", 77},
        {"0xG1", 77},
        {"-$5", 77},
        {"-0x5", 77},
        {"$-5", 77},
        {"1 2", 77},
        {"1.5", 77},
        {"12 ", 12},
    };
    TTestTree tree;
    std::string text = "[N]\r\n";
    for (size_t i = 0; i < std::size(cases); ++i)
        text += "k" + std::to_string(i) + "=" + cases[i].stored + "\r\n";
    TIniFile ini(tree.File("n.INI", text));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(ini.ReadInteger("N", "k" + std::to_string(i), 77), cases[i].expected)
            << "stored value \"" << cases[i].stored << "\"";
}

TEST(IniFile, BooleansAreIntegersThatAreNotZero)
{
    TTestTree tree;
    TIniFile ini(tree.File("b.INI", "[Options]\r\nSame Name=yes\r\nSame Date=2\r\nOff=0\r\nNeg=-1\r\nHex=$0\r\n"));
    // An unreadable value gives the default, whichever it is.
    EXPECT_TRUE(ini.ReadBool("Options", "Same Name", true));
    EXPECT_FALSE(ini.ReadBool("Options", "Same Name", false));
    EXPECT_TRUE(ini.ReadBool("Options", "Same Date", false));
    EXPECT_FALSE(ini.ReadBool("Options", "Off", true));
    EXPECT_TRUE(ini.ReadBool("Options", "Neg", false));
    EXPECT_FALSE(ini.ReadBool("Options", "Hex", true));

    ini.WriteBool("Options", "Maximized", true);
    ini.WriteBool("Options", "Exclusions", false);
    ini.WriteInteger("Options", "Left", -12);
    EXPECT_EQ(ini.ReadString("Options", "Maximized", ""), "1");
    EXPECT_EQ(ini.ReadString("Options", "Exclusions", ""), "0");
    EXPECT_EQ(ini.ReadString("Options", "Left", ""), "-12");
    EXPECT_EQ(ini.ReadInteger("Options", "Left", 0), -12);
}

TEST(IniFile, TextLosesBlanksAndOnePairOfQuotes)
{
    struct Case {
        const char* stored;
        const char* expected;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"  a b  ", "a b"},
        {"\tx\t", "x"},
        {"\"quoted\"", "quoted"},
        {"'single'", "single"},
        {"\" kept blanks \"", " kept blanks "},
        {"  \"q\"  ", "q"},
        {"\"\"", ""},
        {"\"", "\""},
        {"'", "'"},
        {"\"mixed'", "\"mixed'"},
        {"\"a\"b\"", "a\"b"},
        {"\"\"twice\"\"", "\"twice\""},
        {"/home/ann/My Files", "/home/ann/My Files"},
        {"a=b", "a=b"},
    };
    TTestTree tree;
    std::string text = "[T]\r\n";
    for (size_t i = 0; i < std::size(cases); ++i)
        text += "k" + std::to_string(i) + "=" + cases[i].stored + "\r\n";
    TIniFile ini(tree.File("t.INI", text));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(ini.ReadString("T", "k" + std::to_string(i), "dflt"), cases[i].expected)
            << "stored value [" << cases[i].stored << "]";
}

TEST(IniFile, TextIsCutAt1023CharactersNotBytes)
{
    TTestTree tree;
    TIniFile ini(tree.Path("long.INI"));
    ini.WriteString("T", "ascii", std::string(2000, 'x'));
    std::string accented;
    for (int i = 0; i < 1500; ++i)
        accented += "\xC3\xA9";  // é, two bytes
    ini.WriteString("T", "utf8", accented);
    ini.WriteString("T", "exact", std::string(1023, 'y'));
    // The quotes are removed before the cut, so they do not count.
    ini.WriteString("T", "quoted", "\"" + std::string(1023, 'z') + "\"");

    EXPECT_EQ(ini.ReadString("T", "ascii", ""), std::string(1023, 'x'));
    EXPECT_EQ(ini.ReadString("T", "utf8", ""), accented.substr(0, 2046));
    EXPECT_EQ(ini.ReadString("T", "exact", ""), std::string(1023, 'y'));
    EXPECT_EQ(ini.ReadString("T", "quoted", ""), std::string(1023, 'z'));
}

TEST(IniFile, NamesMatchWithoutRegardToCase)
{
    TTestTree tree;
    TIniFile ini(tree.Path("c.INI"));
    ini.WriteString("Options", "Same Name", "1");
    ini.WriteString("Excluded Folders", "/home/Ärger", "1");
    EXPECT_EQ(ini.ReadString("OPTIONS", "same name", ""), "1");
    EXPECT_EQ(ini.ReadString("excluded folders", "/HOME/äRGER", ""), "1");
    EXPECT_EQ(ini.ReadString(" Options ", " Same Name ", ""), "1");

    // A write under another spelling replaces the key and uses the section.
    ini.WriteString("options", "SAME NAME", "0");
    EXPECT_EQ(ReadWholeFile(ini.FileName()),
              "[Options]\r\nSAME NAME=0\r\n"
              "[Excluded Folders]\r\n/home/Ärger=1\r\n");
}

// The sequence of a first start, a confirmed options dialog and an exit: a
// new section is appended, a new key goes to the end of its section, an
// existing key keeps its place, and erased sections move to the end.
TEST(IniFile, SectionAndKeyOrderAfterWritesAndErases)
{
    TTestTree tree;
    TIniFile ini(tree.Path("pairsift.INI"));
    ini.WriteBool("Options", "First Time", false);
    EXPECT_EQ(ReadWholeFile(ini.FileName()), "[Options]\r\nFirst Time=0\r\n");

    ini.WriteInteger("Column Widths", "1", 90);
    ini.WriteInteger("Column Widths", "2", 210);
    ini.WriteInteger("Main Window", "Left", 10);
    ini.WriteBool("Options", "Same Name", true);  // new key, older section
    ini.WriteInteger("Column Widths", "3", 64);   // new key, middle section
    ini.WriteInteger("Column Widths", "1", 120);  // replaced in place
    ini.WriteString("Checked", "/", "1");
    ini.WriteString("StartDirs", "/", "/home/ann");
    ini.WriteString("Checked", "/media/usb", "0");
    ini.WriteString("StartDirs", "/media/usb", "/media/usb");
    EXPECT_EQ(ReadWholeFile(ini.FileName()),
              "[Options]\r\nFirst Time=0\r\nSame Name=1\r\n"
              "[Column Widths]\r\n1=120\r\n2=210\r\n3=64\r\n"
              "[Main Window]\r\nLeft=10\r\n"
              "[Checked]\r\n/=1\r\n/media/usb=0\r\n"
              "[StartDirs]\r\n/=/home/ann\r\n/media/usb=/media/usb\r\n");

    // The next options OK: both drive sections are erased and written anew.
    ini.EraseSection("Checked");
    ini.EraseSection("StartDirs");
    ini.WriteBool("Options", "Same Date", true);
    ini.WriteString("Checked", "/", "1");
    ini.WriteString("StartDirs", "/", "/");
    ini.EraseSection("Column Widths");
    ini.WriteInteger("Column Widths", "1", 90);
    EXPECT_EQ(ReadWholeFile(ini.FileName()),
              "[Options]\r\nFirst Time=0\r\nSame Name=1\r\nSame Date=1\r\n"
              "[Main Window]\r\nLeft=10\r\n"
              "[Checked]\r\n/=1\r\n"
              "[StartDirs]\r\n/=/\r\n"
              "[Column Widths]\r\n1=90\r\n");
    EXPECT_EQ(Section(ini, "Options"), (std::vector<std::string>{"First Time", "Same Name", "Same Date"}));
}

TEST(IniFile, LongListComesBackWholeAndInOrder)
{
    TTestTree tree;
    std::vector<std::string> items;
    std::string text = "[Options]\r\nExclusions=1\r\n[Excluded Folders]\r\n";
    size_t bytes = 0;
    for (int i = 0; bytes < 4 * 8192; ++i) {
        // Descending names, so any sorting on the way would show.
        items.push_back("/srv/data/folder-" + std::to_string(100000 - i));
        bytes += items.back().size() + 1;
        text += items.back() + "=1\r\n";
    }
    text += "[Excluded Files]\r\nThumbs.db=1\r\n";
    TIniFile ini(tree.File("list.INI", text));
    EXPECT_EQ(Section(ini, "Excluded Folders"), items);

    // Written one by one, as the exclusions dialog does, it comes back the same.
    TIniFile written(tree.Path("written.INI"));
    size_t count = 0;
    for (size_t nameBytes = 0; nameBytes <= 8192 + 64; ++count) {
        written.WriteString("Excluded Folders", items[count], "1");
        nameBytes += items[count].size() + 1;
    }
    written.WriteString("Excluded Files", "Thumbs.db", "1");
    EXPECT_EQ(Section(written, "Excluded Folders"), std::vector<std::string>(items.begin(), items.begin() + count));
}

TEST(IniFile, ListValuesAreNotLookedAt)
{
    TTestTree tree;
    TIniFile ini(tree.File("v.INI", "[Excluded Extensions]\r\n.tmp=0\r\n.bak=\r\n.log=1\r\n  .old  =x\r\n"));
    EXPECT_EQ(Section(ini, "Excluded Extensions"), (std::vector<std::string>{".tmp", ".bak", ".log", ".old"}));
}

TEST(IniFile, AnEmptyListLeavesNoSection)
{
    TTestTree tree;
    TIniFile ini(tree.Path("e.INI"));
    // Erasing from a missing file is no error and creates nothing.
    ini.EraseSection("Excluded Files");
    EXPECT_TRUE(FolderEntries(tree.Root()).empty());

    ini.WriteBool("Options", "First Time", false);
    ini.WriteString("Excluded Folders", "/tmp", "1");
    ini.WriteString("Excluded Files", "Thumbs.db", "1");
    ini.WriteString("Excluded Extensions", ".tmp", "1");

    // An exclusions OK with an empty file-name list.
    ini.EraseSection("Excluded Folders");
    ini.WriteString("Excluded Folders", "/tmp", "1");
    ini.EraseSection("Excluded Files");
    ini.EraseSection("Excluded Extensions");
    ini.WriteString("Excluded Extensions", ".tmp", "1");
    ini.WriteBool("Options", "Exclusions", true);
    ini.EraseSection("Not There");  // no error either

    EXPECT_EQ(ReadWholeFile(ini.FileName()),
              "[Options]\r\nFirst Time=0\r\nExclusions=1\r\n"
              "[Excluded Folders]\r\n/tmp=1\r\n"
              "[Excluded Extensions]\r\n.tmp=1\r\n");
    EXPECT_TRUE(Section(ini, "Excluded Files").empty());
}

TEST(IniFile, KeysOfAnyTextReadBackAsWritten)
{
    const std::string keys[] = {
        "/",
        "/media/usb",
        "/home/ann/My Files",
        "/home/ann/Dupe$$$$",
        "$HOME",
        "/home/ann/Ärger/日本語",
        "[bracketed]",
        "[Options]",
        ";semicolon",
        "#hash",
        "'quoted'",
        "\"double\"",
        "a\\b",
        "~backup~",
        ".tmp",
    };
    TTestTree tree;
    TIniFile ini(tree.Path("k.INI"));
    for (const std::string& key : keys)
        ini.WriteString("Excluded Files", key, "1");
    ini.WriteString("Options", "Exclusions", "1");
    EXPECT_EQ(Section(ini, "Excluded Files"), std::vector<std::string>(std::begin(keys), std::end(keys)));
    for (const std::string& key : keys)
        EXPECT_EQ(ini.ReadString("Excluded Files", key, ""), "1") << key;
    // "[Options]=1" is an entry, not a second Options section.
    EXPECT_EQ(Section(ini, "Options"), std::vector<std::string>{"Exclusions"});
}

TEST(IniFile, KeyWithEqualsOrBlanksReadsBackAsTheRulesSay)
{
    TTestTree tree;
    TIniFile ini(tree.Path("eq.INI"));
    ini.WriteString("Excluded Files", "a=b.txt", "1");
    ini.WriteString("Excluded Files", "  padded  ", "1");
    EXPECT_EQ(Section(ini, "Excluded Files"), (std::vector<std::string>{"a", "padded"}));
    EXPECT_EQ(ini.ReadString("Excluded Files", "a", ""), "b.txt=1");
}

TEST(IniFile, LineBreaksInNamesCannotForgeEntries)
{
    TTestTree tree;
    TIniFile ini(tree.Path("lf.INI"));
    ini.WriteInteger("Options", "Delete Mode", 1);
    ini.WriteString("Excluded Files", "evil\r\n[Options]\r\nDelete Mode=0\r\nx", "1");
    ini.WriteString("Excluded Folders", "/tmp", "line\nbreak");

    EXPECT_EQ(ini.ReadInteger("Options", "Delete Mode", 7), 1);
    EXPECT_EQ(Section(ini, "Options"), std::vector<std::string>{"Delete Mode"});
    EXPECT_EQ(Section(ini, "Excluded Files").size(), 1u);
    EXPECT_EQ(Section(ini, "Excluded Folders"), std::vector<std::string>{"/tmp"});
    EXPECT_EQ(ini.ReadString("Excluded Folders", "/tmp", ""), "line break");
}

TEST(IniFile, HandEditedFileIsReadAndKeptSensibly)
{
    TTestTree tree;
    TIniFile ini(tree.File("h.INI",
                           "\xEF\xBB\xBF; settings\n"
                           "stray=before any section\n"
                           "[Options]\n"
                           "Same Name=0\n"
                           "a comment without equals\n"
                           "\n"
                           "[Excluded Files]\n"
                           "old.txt=1\n"
                           "[ options ]\n"
                           "Same Name=1\n"
                           "Later=1\n"
                           "[Excluded Files]\n"
                           "stale.txt=1\n"));
    // The first of two like-named sections holds.
    EXPECT_FALSE(ini.ReadBool("Options", "Same Name", true));
    EXPECT_EQ(ini.ReadString("Options", "Later", "dflt"), "dflt");
    EXPECT_EQ(ini.ReadString("", "stray", "dflt"), "dflt");
    EXPECT_EQ(Section(ini, "Options"), std::vector<std::string>{"Same Name"});

    // A new key goes right after the section's last entry; the other lines stay.
    ini.WriteBool("Options", "Same Size", true);
    // Erasing removes every copy, so the stale one cannot take over the name.
    ini.EraseSection("Excluded Files");
    EXPECT_TRUE(Section(ini, "Excluded Files").empty());
    EXPECT_EQ(ReadWholeFile(ini.FileName()),
              "; settings\r\n"
              "stray=before any section\r\n"
              "[Options]\r\n"
              "Same Name=0\r\n"
              "Same Size=1\r\n"
              "a comment without equals\r\n"
              "\r\n"
              "[ options ]\r\n"
              "Same Name=1\r\n"
              "Later=1\r\n");
}

TEST(IniFile, RefusedWriteRaisesAndKeepsTheOldFile)
{
    TTestTree tree;
    const std::string before = "[Options]\r\nFirst Time=0\r\n";
    TIniFile ini(tree.File("full.INI", before));
    {
        FileSizeLimit diskFull(before.size() + 8);
        try {
            ini.WriteString("Options", "Same Name", "1");
            FAIL() << "the write succeeded";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Unable to write to " + ini.FileName());
        }
        ini.WriteString("Options", "First Time", "1");  // still fits: not refused
        EXPECT_THROW(ini.WriteString("Excluded Folders", std::string(100, 'x'), "1"), Exception);
    }
    EXPECT_EQ(ReadWholeFile(ini.FileName()), "[Options]\r\nFirst Time=1\r\n");
    EXPECT_EQ(FolderEntries(tree.Root()), std::vector<std::string>{"full.INI"}) << "a temporary file was left";

    // An erase that is refused keeps the section.
    ini.WriteString("Excluded Files", "a.txt", "1");
    {
        FileSizeLimit noSpace(0);
        try {
            ini.EraseSection("Excluded Files");
            FAIL() << "the erase succeeded";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Unable to write to " + ini.FileName());
        }
    }
    EXPECT_EQ(Section(ini, "Excluded Files"), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(FolderEntries(tree.Root()), std::vector<std::string>{"full.INI"});
}

TEST(IniFile, WriteIntoAFolderThatCannotExistIsRefused)
{
    TTestTree tree;
    std::string path = tree.File("plain-file") + "/pairsift.INI";
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadInteger("Options", "Delete Mode", 1), 1);
    try {
        ini.WriteBool("Options", "First Time", false);
        FAIL() << "the write succeeded";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Unable to write to " + path);
    }
    ini.EraseSection("Options");  // nothing there to erase: no error
}

TEST(IniFile, WriteIntoAReadOnlyFolderIsRefused)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop root";
    TTestTree tree;
    std::string folder = tree.Folder("ro");
    const std::string before = "[Options]\r\nFirst Time=0\r\n";
    TIniFile ini(tree.File("ro/pairsift.INI", before));
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    EXPECT_THROW(ini.WriteBool("Options", "Same Name", true), Exception);
    EXPECT_THROW(ini.EraseSection("Options"), Exception);
    ::chmod(folder.c_str(), 0755);
    EXPECT_EQ(ReadWholeFile(ini.FileName()), before);
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"pairsift.INI"});
}

TEST(IniFile, ReplacingKeepsPermissionsAndSymbolicLinks)
{
    TTestTree tree;
    std::string real = tree.File("real.INI", "[Options]\r\n");
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    std::string link = tree.Path("link.INI");
    ASSERT_EQ(::symlink("real.INI", link.c_str()), 0);
    TIniFile ini(link);
    ini.WriteBool("Options", "First Time", false);

    struct stat st;
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadWholeFile(real), "[Options]\r\nFirst Time=0\r\n");
}
