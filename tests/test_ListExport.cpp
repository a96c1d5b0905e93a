/*
 * Checks the duplicate list as CSV and JSON, the error raised when a list file cannot be created,
 * and how format and file name are chosen. The fixture fills a grid from short literal records,
 * and WriteListFile writes it into a temporary tree. A test then compares the bytes directly or
 * lets a Python process read both files. Python's output is compared with lines that Row builds by
 * the same scheme, every field in hex. The grid has to be filled before ReadBack, which writes
 * both files itself.
 */
#include "app/DupesGridModel.h"
#include "app/ListExport.h"
#include "platform/Exceptions.h"
#include "tests/TestTree.h"
#include "tests/FoundRows.h"

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

// Packed DOS date and time. The high half 0x2A43 holds year 21 after 1980, month 2, day 3; the low
// half 0x20A3 holds hour 4, minute 5 and 3 two-second steps.
constexpr uint32_t kDate = 0x2A4320A3;  // 2001-02-03 04:05:06

std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The loop variable must be unsigned: a plain char may be negative for 0xff, and the shift
    // would then index before the digit table.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Reads both files with Python's own csv and json modules and prints every
// field as the hex of its bytes, one row a line: what another program would
// really get out of them.
const char* const kReader = R"PY(
import base64, csv, json, sys
h = lambda b: b.hex()
with open(sys.argv[1], newline='', encoding='utf-8') as f:
    for row in csv.reader(f):
        print('csv ' + ' '.join(h(v.encode('utf-8')) for v in row))
with open(sys.argv[2], encoding='utf-8') as f:
    groups = json.load(f)
for g in groups:
    for x in g['files']:
        name = base64.b64decode(x['name_b64']) if 'name_b64' in x else x['name'].encode('utf-8')
        folder = base64.b64decode(x['folder_b64']) if 'folder_b64' in x else x['folder'].encode('utf-8')
        fields = [str(g['group']).encode(), str(x['checked']).encode(), name, folder,
                  str(x['size']).encode(), x['modified'].encode()]
        if 'version' in x:
            fields.append(x['version'].encode('utf-8'))
        print('json ' + ' '.join(h(v) for v in fields))
)PY";

// Size is hexadecimal text, which Fill parses in base 16: "00000001000000FF" becomes 4294967551, a
// size that needs more than 32 bits.
struct TListFile {
    std::string Name, Folder, Size;
    int Group;
};

class ListExport : public ::testing::Test {
protected:
    // Replaces the whole grid, so a test may call it again. Rows are then addressed from 1, in the
    // order of the list.
    void Fill(const std::vector<TListFile>& files)
    {
        grid.Clear();
        for (const TListFile& f : files)
            grid.AddDuplicateRow(FoundRow(f.Name, f.Folder, std::stoull(f.Size, nullptr, 16), kDate, f.Group));
        grid.RemoveTrailingEmptyRow();
    }
    // Python's reading of the two files, or "" with the test skipped when
    // there is no python3.
    std::string ReadBack()
    {
        const QString python = QStandardPaths::findExecutable("python3");
        if (python.isEmpty())
            return std::string();
        WriteListFile(grid, "size", tree.Path("list.csv"), TListFormat::Csv);
        WriteListFile(grid, "size", tree.Path("list.json"), TListFormat::Json);
        QProcess p;
        // With -c, Python puts "-c" itself in sys.argv[0], so the script finds the CSV path in
        // argv[1] and the JSON path in argv[2].
        p.start(python, {"-c", kReader, QString::fromStdString(tree.Path("list.csv")),
                         QString::fromStdString(tree.Path("list.json"))});
        EXPECT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return p.readAllStandardOutput().toStdString();
    }

    TTestTree tree;
    TDupesGridModel grid;
};

// Must mirror the script's print exactly: the kind, then a space and the hex of each field. Hex
// keeps line feeds and spaces inside a name from being taken for separators; "4" becomes "34".
std::string Row(const char* kind, const std::vector<std::string>& fields)
{
    std::string line = kind;
    for (const std::string& f : fields)
        line += ' ' + Hex(f);
    return line + '\n';
}

TEST_F(ListExport, PythonReadsBackEveryAwkwardName)
{
    const std::string comma = "a,b.txt", quote = "say \"hi\".txt", feed = "two\nlines\r.txt";
    const std::string bad = "bad\xff\xfe.txt", utf8 = "\xc3\xa9t\xc3\xa9.txt";
    const std::string badFolder = "/data/\x80old";
    Fill({{comma, "/data/x", "0000000000000004", 1},
          {quote, "/data/y", "0000000000000004", 1},
          {feed, "/data/z", "0000000000000004", 1},
          {bad, badFolder, "00000001000000FF", 2},
          {utf8, "/data/w", "00000001000000FF", 2}});
    // Rows 2 and 4 are the quoted name and the undecodable one, so the expected lines below show 1
    // or True just there.
    grid.SetChecked(2, true);
    grid.SetChecked(4, true);
    grid.SetShowVersion(true);
    grid.SetVersion(4, "1.0, \"beta\"");
    const std::string out = ReadBack();
    if (out.empty())
        GTEST_SKIP() << "no python3";

    const std::string fffd = "\xef\xbf\xbd";
    const std::string when = "2001-02-03T04:05:06";
    std::string expected = Row("csv", {"group", "checked", "name", "folder", "size", "modified", "version"});
    expected += Row("csv", {"1", "0", comma, "/data/x", "4", when, ""});
    expected += Row("csv", {"1", "1", quote, "/data/y", "4", when, ""});
    expected += Row("csv", {"1", "0", feed, "/data/z", "4", when, ""});
    // CSV is read as UTF-8, so each undecodable byte arrives as one U+FFFD: two in the name, one
    // in the folder. The JSON line further down gets the raw bytes back from its base64 fields.
    expected += Row(
        "csv", {"2", "1", "bad" + fffd + fffd + ".txt", "/data/" + fffd + "old", "4294967551", when, "1.0, \"beta\""});
    expected += Row("csv", {"2", "0", utf8, "/data/w", "4294967551", when, ""});
    expected += Row("json", {"1", "False", comma, "/data/x", "4", when, ""});
    expected += Row("json", {"1", "True", quote, "/data/y", "4", when, ""});
    expected += Row("json", {"1", "False", feed, "/data/z", "4", when, ""});
    expected += Row("json", {"2", "True", bad, badFolder, "4294967551", when, "1.0, \"beta\""});
    expected += Row("json", {"2", "False", utf8, "/data/w", "4294967551", when, ""});
    EXPECT_EQ(out, expected);
}

TEST_F(ListExport, WithoutVersionsTheColumnIsLeftOut)
{
    Fill({{"x", "/a", "0000000000000001", 1}, {"x", "/b", "0000000000000001", 1}});
    WriteListFile(grid, "size", tree.Path("l.csv"), TListFormat::Csv);
    WriteListFile(grid, "size", tree.Path("l.json"), TListFormat::Json);
    EXPECT_EQ(ReadWholeFile(tree.Path("l.csv")),
              "group,checked,name,folder,size,modified\r\n"
              "1,0,x,/a,1,2001-02-03T04:05:06\r\n"
              "1,0,x,/b,1,2001-02-03T04:05:06\r\n");
    EXPECT_EQ(ReadWholeFile(tree.Path("l.json")).find("version"), std::string::npos);

    grid.Clear();  // an empty list is still a valid document
    WriteListFile(grid, "size", tree.Path("e.json"), TListFormat::Json);
    EXPECT_EQ(ReadWholeFile(tree.Path("e.json")), "[]\n");
}

TEST_F(ListExport, AFileThatCannotBeCreatedRaisesItsError)
{
    Fill({{"x", "/a", "0000000000000001", 1}, {"x", "/b", "0000000000000001", 1}});
    for (TListFormat format : {TListFormat::Rtf, TListFormat::Csv, TListFormat::Json}) {
        try {
            // The folder "missing" is never made, so creating the file fails with ENOENT, which is
            // 2 on Linux, whatever the format.
            WriteListFile(grid, "size", tree.Path("missing/list"), format);
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()), "I/O error 2");
        }
    }
}

// A known extension decides in any case of letters and is kept as typed. Otherwise the filter
// decides and its extension is appended: ".2" in "v1.2" is no known extension, so the name becomes
// "v1.2.csv", and the dot in the folder "/h.d" does not count.
TEST(ListFormat, TheExtensionWinsOverTheFilter)
{
    const QStringList filters = ListFilters();
    ASSERT_EQ(filters.size(), 3);
    struct {
        const char* Path;
        int Filter;
        TListFormat Format;
        const char* Written;
    } cases[] = {
        {"/h/list", 0, TListFormat::Rtf, "/h/list.RTF"},
        {"/h/list", 1, TListFormat::Csv, "/h/list.csv"},
        {"/h/list", 2, TListFormat::Json, "/h/list.json"},
        {"/h/list.JSON", 0, TListFormat::Json, "/h/list.JSON"},
        {"/h/list.csv", 2, TListFormat::Csv, "/h/list.csv"},
        {"/h/pairsift.rtf", 1, TListFormat::Rtf, "/h/pairsift.rtf"},
        {"/h/v1.2", 1, TListFormat::Csv, "/h/v1.2.csv"},
        {"/h.d/list", 2, TListFormat::Json, "/h.d/list.json"},
    };
    for (const auto& c : cases) {
        TListFormat format = FormatOfPath(c.Path, FormatOfFilter(filters[c.Filter]));
        EXPECT_EQ(format, c.Format) << c.Path;
        EXPECT_EQ(PathWithExtension(c.Path, format).toStdString(), c.Written) << c.Path;
    }
    // A filter text that matches none of the three falls back to RTF.
    EXPECT_EQ(FormatOfFilter("something else"), TListFormat::Rtf);
}

}  // namespace
