/*
 * Checks that the version text is read correctly from PE files and that damaged or foreign input
 * yields an empty string. Fixture files are loaded as byte strings, Locate() finds the file
 * offsets of their parts, and the Put helpers overwrite single fields before the bytes go back to
 * the reader. Both entry points are used: GetVersionText() for paths and
 * GetVersionTextFromBuffer() for bytes in memory. A layout must be taken from the undamaged bytes,
 * because Locate() trusts the fields it follows.
 */
#include "engine/VersionInfo.h"

#include "tests/TestTree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string Fixtures = PAIRSIFT_PE_FIXTURES;

std::string Fixture(const std::string& name)
{
    std::string bytes = ReadWholeFile(Fixtures + "/" + name);
    // An empty fixture must fail here, because the reader also answers "" for an empty buffer and
    // many tests expect just that.
    EXPECT_FALSE(bytes.empty()) << name;
    return bytes;
}

std::string FromBuffer(const std::string& bytes)
{
    return GetVersionTextFromBuffer(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Reads a little-endian value from the highest byte down: the bytes 80 01 00 00 give 0x180. The
// uint8_t cast keeps bytes from 0x80 up from being sign-extended, and at() throws instead of
// reading past the end.
uint32_t Get32(const std::string& b, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | uint8_t(b.at(at + i));
    return v;
}
uint16_t Get16(const std::string& b, size_t at) { return uint16_t(uint8_t(b.at(at)) | uint8_t(b.at(at + 1)) << 8); }
void Put32(std::string& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.at(at + i) = char(v >> (8 * i));
}
void Put16(std::string& b, size_t at, uint16_t v)
{
    b.at(at) = char(v);
    b.at(at + 1) = char(v >> 8);
}

// Widens ASCII to UTF-16LE by adding a zero byte to each character, without a terminator:
// "FileVersion" becomes 22 bytes. Other characters would come out wrong.
std::string Utf16(const std::string& ascii)
{
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// Where the parts of a well-formed fixture lie in the file, found by
// walking it the plain way, so that the tests can damage each one.
struct TLayout {
    size_t Pe, SectionCount, ResourceDirectory, SectionTable;
    size_t Root, TypeEntry, NameDirectory, LanguageDirectory, DataEntry;
    size_t Block, FileVersionNode;
};

TLayout Locate(const std::string& b)
{
    TLayout l{};
    l.Pe = Get32(b, 0x3C);
    l.SectionCount = l.Pe + 6;
    // The optional header follows the 4-byte signature and the 20-byte file header.
    const size_t opt = l.Pe + 24;
    const bool wide = Get16(b, opt) == 0x20B;
    // The data directories start at 112 in a 64-bit header (magic 0x20B) and at 96 in a 32-bit
    // one. The resource entry is the third, at 2 * 8 = 16 bytes further.
    l.ResourceDirectory = opt + (wide ? 112 : 96) + 16;
    l.SectionTable = opt + Get16(b, l.Pe + 20);
    // Turns a virtual address into a file offset through the section that holds it. With a section
    // at address 0x3000 and its data at 0x800 in the file, 0x3010 gives 0x810.
    auto toOffset = [&](uint32_t rva) -> size_t {
        for (size_t i = 0; i < Get16(b, l.SectionCount); ++i) {
            const size_t s = l.SectionTable + 40 * i;
            const uint32_t va = Get32(b, s + 12);
            if (rva >= va && rva < va + Get32(b, s + 16))
                return Get32(b, s + 20) + (rva - va);
        }
        // FAIL() cannot be used in a lambda that returns a value, so the failure is recorded and
        // the walk goes on with offset 0.
        ADD_FAILURE() << "rva outside the sections";
        return 0;
    };
    l.Root = toOffset(Get32(b, l.ResourceDirectory));
    // A directory has a 16-byte header followed by 8-byte entries. The walk takes the first entry
    // at each level, so a fixture must have its version resource first.
    l.TypeEntry = l.Root + 16;
    // The top bit marks a subdirectory and is masked off to get the offset from the root. The
    // language entry below is a leaf, so it needs no mask.
    l.NameDirectory = l.Root + (Get32(b, l.TypeEntry + 4) & 0x7FFFFFFF);
    l.LanguageDirectory = l.Root + (Get32(b, l.NameDirectory + 16 + 4) & 0x7FFFFFFF);
    l.DataEntry = l.Root + Get32(b, l.LanguageDirectory + 16 + 4);
    l.Block = toOffset(Get32(b, l.DataEntry));
    // The key follows three 16-bit fields (node length, value length, type), hence the 6 bytes
    // back to the start of the node.
    l.FileVersionNode = b.find(Utf16("FileVersion"), l.Block) - 6;
    return l;
}

TEST(VersionInfo, ReadsTheFixtures)
{
    const struct {
        const char* file;
        const char* version;
    } cases[] = {
        {"version-x64.dll", "1.0.0.0"},
        {"version-x86.exe", "1.0.0.0"},
        {"short-x64.exe", ""},   // "1.0.0": fewer than 7 characters
        {"german-x86.dll", ""},  // only a 040704B0 table
        {"plain-x64.exe", ""},   // no version resource
        // A lower-case table name after another language's table, with a
        // text beyond ASCII.
        {"lower-x86.exe", "2.5 b\xC3\xA9ta \xE4\xB8\xAD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // The path and the buffer must give the same answer. Text beyond ASCII comes back as
        // UTF-8.
        EXPECT_EQ(GetVersionText(Fixtures + "/" + c.file), c.version);
        EXPECT_EQ(FromBuffer(Fixture(c.file)), c.version);
    }
}

TEST(VersionInfo, FilesThatAreNoProgramsHaveNoVersion)
{
    TTestTree tree;
    const std::string dll = Fixture("version-x64.dll");
    std::string ne = dll;
    ne.replace(Get32(dll, 0x3C), 2, "NE");  // a 16-bit program
    std::string dosOnly = dll;
    Put32(dosOnly, 0x3C, 0);  // a DOS program: no header beyond its own
    // The text file has only 26 bytes, so it starts like a program but ends before the header
    // offset at 0x3C.
    const std::string paths[] = {
        tree.Path("missing.exe"), tree.File("empty.exe"),        tree.Folder("folder.dll"),
        tree.File("ne.exe", ne),  tree.File("dos.exe", dosOnly), tree.File("text.exe", "MZ is how this text begins"),
        "/proc/self/exe",  // an ELF program
    };
    for (const std::string& path : paths)
        EXPECT_EQ(GetVersionText(path), "") << path;
    EXPECT_EQ(GetVersionTextFromBuffer(nullptr, 0), "");
}

TEST(VersionInfo, AFifoIsNotWaitedOn)
{
    // Opening a FIFO for reading would block until a writer comes.
    TTestTree tree;
    const std::string fifo = tree.Path("pipe.exe");
    // Must succeed before going on: a path that does not exist would also give "" and the test
    // would prove nothing.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(GetVersionText(fifo), "");
}

TEST(VersionInfo, ReportedLengthMustCountSevenCharactersAndTheZero)
{
    std::string dll = Fixture("version-x64.dll");
    const TLayout l = Locate(dll);
    ASSERT_EQ(Get16(dll, l.FileVersionNode + 2), 8);  // "1.0.0.0" and its zero
    // The value length is counted in characters, so 7 leaves room for only six and the zero,
    // although the text itself is unchanged.
    Put16(dll, l.FileVersionNode + 2, 7);
    EXPECT_EQ(FromBuffer(dll), "");
    // A longer reported length still ends the text at its zero.
    Put16(dll, l.FileVersionNode + 2, 40);
    EXPECT_EQ(FromBuffer(dll), "1.0.0.0");
}

TEST(VersionInfo, TruncatedFilesGiveTheVersionOnlyWhenItIsWhole)
{
    TTestTree tree;
    for (const char* name : {"version-x64.dll", "version-x86.exe", "lower-x86.exe"}) {
        SCOPED_TRACE(name);
        const std::string whole = Fixture(name);
        const std::string version = FromBuffer(whole);
        // The text ends with the node, 4-byte aligned, before the file does.
        const TLayout l = Locate(whole);
        // The first field of the node is its whole length in bytes, header and key included, so
        // the sum is the offset just past the node.
        const size_t textEnd = l.FileVersionNode + Get16(whole, l.FileVersionNode);
        for (size_t cut = 0; cut < whole.size(); ++cut) {
            const std::string got = FromBuffer(whole.substr(0, cut));
            if (cut < textEnd)
                ASSERT_EQ(got, "") << "cut at " << cut;
            else
                ASSERT_TRUE(got == "" || got == version) << "cut at " << cut;
        }
        // And the same through the file reader, at a few points.
        for (size_t cut : {size_t(0), size_t(63), size_t(l.Pe + 30), l.Root + 20, l.Block + 10, textEnd - 1}) {
            const std::string path = tree.File("cut.exe", whole.substr(0, cut));
            EXPECT_EQ(GetVersionText(path), "") << "cut at " << cut;
        }
    }
}

TEST(VersionInfo, HostileOffsetsAndLengthsGiveNoVersion)
{
    using TPatch = std::function<void(std::string&, const TLayout&)>;
    // Each patch breaks one thing and leaves the rest well formed. Several values sit close to the
    // 32-bit limit, where a sum could wrap: 0xFFFFFFF0 + 24 is 8 in 32 bits. Others are merely too
    // small: a version node of 10 bytes cannot hold its 6-byte header and 24-byte key.
    const struct {
        const char* what;
        TPatch patch;
    } cases[] = {
        {"PE header beyond the file", [](std::string& b, const TLayout&) { Put32(b, 0x3C, 0xFFFFFFF0); }},
        {"PE header at the DOS header", [](std::string& b, const TLayout&) { Put32(b, 0x3C, 0); }},
        {"65535 sections", [](std::string& b, const TLayout& l) { Put16(b, l.SectionCount, 0xFFFF); }},
        {"no sections", [](std::string& b, const TLayout& l) { Put16(b, l.SectionCount, 0); }},
        {"optional header too short", [](std::string& b, const TLayout& l) { Put16(b, l.Pe + 20, 100); }},
        {"resource table outside every section",
         [](std::string& b, const TLayout& l) { Put32(b, l.ResourceDirectory, 0x7FFFFF00); }},
        {"section's file data beyond the file",
         [](std::string& b, const TLayout& l) {
             // Moves the data of all sections, so there is no need to find out which one holds the
             // resources.
             for (size_t i = 0; i < Get16(b, l.SectionCount); ++i)
                 Put32(b, l.SectionTable + 40 * i + 20, 0xFFFFFE00);
         }},
        {"root directory with 2 x 65535 entries",
         [](std::string& b, const TLayout& l) {
             // The two counts are for named and numbered entries. Together they claim 131070
             // entries of 8 bytes, about 1 MiB.
             Put16(b, l.Root + 12, 0xFFFF);
             Put16(b, l.Root + 14, 0xFFFF);
         }},
        {"type entry pointing at the root itself",
         [](std::string& b, const TLayout& l) { Put32(b, l.TypeEntry + 4, 0x80000000); }},
        {"name entry pointing back at the root",
         [](std::string& b, const TLayout& l) { Put32(b, l.NameDirectory + 16 + 4, 0x80000000); }},
        {"language entry pointing at its own directory",
         [](std::string& b, const TLayout& l) {
             // The top bit keeps the entry a subdirectory, so following it leads back to the same
             // directory. A reader without a depth limit would go round for ever.
             Put32(b, l.LanguageDirectory + 16 + 4, 0x80000000 | uint32_t(l.LanguageDirectory - l.Root));
         }},
        {"language entry pointing at a directory as data",
         [](std::string& b, const TLayout& l) { Put32(b, l.LanguageDirectory + 16 + 4, 0); }},
        {"subdirectory far outside the section",
         [](std::string& b, const TLayout& l) { Put32(b, l.TypeEntry + 4, 0xFFFFFFFF); }},
        {"data beyond every section", [](std::string& b, const TLayout& l) { Put32(b, l.DataEntry, 0xFFFFFFF0); }},
        {"data size of 4 GiB", [](std::string& b, const TLayout& l) { Put32(b, l.DataEntry + 4, 0xFFFFFFFF); }},
        {"data size too small for the text", [](std::string& b, const TLayout& l) { Put32(b, l.DataEntry + 4, 40); }},
        {"root node of length 0", [](std::string& b, const TLayout& l) { Put16(b, l.Block, 0); }},
        {"root node shorter than its children", [](std::string& b, const TLayout& l) { Put16(b, l.Block, 100); }},
        {"version node too short for its key",
         [](std::string& b, const TLayout& l) { Put16(b, l.FileVersionNode, 10); }},
        {"node of length 0 before the version",
         [](std::string& b, const TLayout& l) {
             const size_t table = b.find(Utf16("040904E4"), l.Block) - 6;
             // Skips the table's 6-byte header and its 18-byte key (8 characters and a zero), then
             // rounds up to a multiple of 4: a table at 102 gives 126, rounded to 128.
             const size_t firstString = (table + 6 + 18 + 3) & ~size_t(3);
             // Confirms that the computed offset really is the first string. On a mismatch only
             // the lambda returns, and the unchanged bytes then trip the ASSERT_NE in the loop
             // below.
             ASSERT_EQ(b.substr(firstString + 6, 22), Utf16("CompanyName"));
             // Stepping on by a length of 0 would stay on this node, so the reader has to give up
             // instead of looping.
             Put16(b, firstString, 0);
         }},
        {"no resource table", [](std::string& b, const TLayout& l) { Put32(b, l.ResourceDirectory, 0); }},
    };
    // One 64-bit and one 32-bit file, since their data directories lie at different offsets.
    for (const char* name : {"version-x64.dll", "version-x86.exe"}) {
        const std::string whole = Fixture(name);
        const TLayout l = Locate(whole);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(name) + ": " + c.what);
            std::string b = whole;
            c.patch(b, l);
            ASSERT_NE(b, whole);
            EXPECT_EQ(FromBuffer(b), "");
        }
    }
}

TEST(VersionInfo, RandomDamageNeverEscapes)
{
    // Mostly for the sanitizer build, which reports any read outside the
    // buffer; the text can never be longer than the file.
    std::mt19937 random(8);
    for (const char* name : {"version-x64.dll", "version-x86.exe", "lower-x86.exe"}) {
        SCOPED_TRACE(name);
        const std::string whole = Fixture(name);
        const TLayout l = Locate(whole);
        for (int round = 0; round < 3000; ++round) {
            std::string b = whole;
            // Damage the headers and the resource area, where the reader looks.
            const int hits = 1 + int(random() % 4);
            for (int h = 0; h < hits; ++h) {
                // About half of the hits go to the headers, up to 200 bytes (five section headers)
                // into the section table. The others fall between the resource root and the end of
                // the file.
                const size_t at = random() % 2 ? random() % (l.SectionTable + 200)
                                               : l.Root + random() % (b.size() - l.Root);
                b[at] = char(random());
            }
            // The text itself is not compared, because a hit may miss everything that matters, or
            // write the byte that was already there, and leave the version readable.
            const std::string got = FromBuffer(b);
            ASSERT_LE(got.size(), whole.size());
        }
    }
}

}  // namespace
