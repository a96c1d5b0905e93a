/*
 * Checks the RTF report of the duplicates grid: how text is escaped, the exact bytes of the
 * document, and the errors raised when it cannot be written. The fixture fills a real grid model
 * from short file lists under a US locale, and the tests compare BuildRtfReport's string with text
 * pieced together from the constants below. WriteRtfReport and SaveRtfReport are tried on real
 * files, and one of these is read back through the external unrtf program, so the format is also
 * judged by an independent reader.
 */
#include "app/DupesGridModel.h"
#include "app/RtfReport.h"
#include "platform/AppFiles.h"
#include "platform/Exceptions.h"
#include "tests/TestTree.h"
#include "tests/FoundRows.h"

#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// The high word 0x2A43 packs the date in DOS form as 7 bits of years since 1980, 4 of month and 5
// of day: 21, 2 and 3. The low word 0x20A3 packs 4 hours, 5 minutes and 3 two-second steps.
constexpr uint32_t kDate = 0x2A4320A3;  // 2/3/01 4:05 AM

struct TFile {
    std::string Name, Folder;
    int Group;
};

class RtfReport : public ::testing::Test {
protected:
    // Sizes and dates follow the default locale, which the whole process shares; TearDown sets the
    // C locale so that later tests do not inherit this one.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    // Each file gets the size 0x4D2, which is 1234 and appears as 1,234. Rows count from 1, so the
    // first file given is row 1 for SetChecked and SetVersion.
    void Fill(const std::vector<TFile>& files)
    {
        grid.Clear();
        for (const TFile& f : files)
            grid.AddDuplicateRow(FoundRow(f.Name, f.Folder, 0x4D2, kDate, f.Group));
        grid.RemoveTrailingEmptyRow();
    }

    TDupesGridModel grid;
};

const std::string kHead =
    "{\\rtf1\\ansi\\widowctrl\\fs32\r\n"
    "{\\info{\\title Duplicates based on size, name}\r\n"
    "{\\author Pairsift, a Ostrevane utility}\r\n"
    "{\\comment This is just a comment}}\r\n"
    "{\\header \\tqc\\tx4320\\tqr\\tx8640\r\n"
    "\\chdate \\tab Pairsift Report \\tab \\chpgn \\par\r\n"
    "\\tab Duplicates based on size, name \\par}\\pard\\fs20\r\n";
// Each \cellx gives the right edge of a column, not its width: 1800, 4680, 5760 and 7920 mean
// widths of 1800, 2880, 1080 and 2160.
const std::string kTableHead4 =
    "\\intbl\\trowd\\clbrdrb\\brdrs\\brdrw10 \\cellx1800\\clbrdrb\\brdrs\\brdrw10 \\cellx4680\\clbrdrb\\brdrs\\brdrw10 "
    "\\cellx5760\\clbrdrb\\brdrs\\brdrw10 \\cellx7920 \r\n"
    "{\\b File\\cell Path\\cell Size\\cell Date\\cell} \\row\r\n";
const std::string kTableHead5 =
    "\\intbl\\trowd\\clbrdrb\\brdrs\\brdrw10 \\cellx1800\\clbrdrb\\brdrs\\brdrw10 \\cellx4680\\clbrdrb\\brdrs\\brdrw10 "
    "\\cellx5760\\clbrdrb\\brdrs\\brdrw10 \\cellx7920\\clbrdrb\\brdrs\\brdrw10 \\cellx9540 \r\n"
    "{\\b File\\cell Path\\cell Size\\cell Date\\cell Version\\cell} \\row\r\n";
const std::string kPlain4 = "\\trowd\\cellx1800\\cellx4680\\cellx5760\\cellx7920 \r\n";
// The line above the cells marks where a new group starts. The first group begins with kPlain4
// instead, directly under the heading's bottom line.
const std::string kBordered4 =
    "\\trowd\\clbrdrt\\brdrs\\brdrw10 \\cellx1800\\clbrdrt\\brdrs\\brdrw10 \\cellx4680\\clbrdrt\\brdrs\\brdrw10 "
    "\\cellx5760\\clbrdrt\\brdrs\\brdrw10 \\cellx7920 \r\n";
const std::string kBordered5 =
    "\\trowd\\clbrdrt\\brdrs\\brdrw10 \\cellx1800\\clbrdrt\\brdrs\\brdrw10 \\cellx4680\\clbrdrt\\brdrs\\brdrw10 "
    "\\cellx5760\\clbrdrt\\brdrs\\brdrw10 \\cellx7920\\clbrdrt\\brdrs\\brdrw10 \\cellx9540 \r\n";
const std::string kPlain5 = "\\trowd\\cellx1800\\cellx4680\\cellx5760\\cellx7920\\cellx9540 \r\n";

// The HTML that the Debian unrtf reader makes of a report file.
std::string UnrtfHtml(const std::string& path)
{
    QProcess p;
    p.start(QStringLiteral("unrtf"), {QStringLiteral("--html"), QString::fromStdString(path)});
    // waitForFinished also returns false when the program could not be started, so a missing,
    // stuck or failing unrtf gives an empty string, which the caller must test for.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return std::string();
    // A group inside struck text closes and reopens the strike: join the pieces.
    return p.readAllStandardOutput().replace("</s><s>", "").toStdString();
}

}  // namespace

// Where both functions are applied, EscapeRtf must come first: run second, it would escape the
// backslashes and braces that RtfChars adds.
TEST(RtfText, EscapeRtfAndCharacters)
{
    EXPECT_EQ(EscapeRtf("A\\B{C}"), "A\\\\B\\{C\\}");
    EXPECT_EQ(EscapeRtf("\\\\{{}}"), "\\\\\\\\\\{\\{\\}\\}");
    EXPECT_EQ(EscapeRtf("plain.txt"), "plain.txt");
    const struct {
        const char* In;
        const char* Out;
    } cases[] = {
        {"caf\xC3\xA9.txt", "caf{\\u233?}.txt"},
        {"\xE6\x97\xA5\xE6\x9C\xAC", "{\\u26085?\\u26412?}"},  // one run, below U+8000: positive
        {"\xEF\xBF\xBD", "{\\u-3?}"},                          // U+FFFD as a signed 16-bit number
        {"a\xF0\x9F\x98\x80"
         "b",
         "a{\\u-10179?\\u-8704?}b"},  // U+1F600 as a surrogate pair
        {"a\xFF"
         "b",
         "a\\'ffb"},  // not UTF-8
        {"\xC3\xA9\xFF\xC3\xA9", "{\\u233?}\\'ff{\\u233?}"},
        {"\xC3", "\\'c3"},                             // cut short
        {"\xC0\xAF", "\\'c0\\'af"},                    // overlong "/"
        {"\xED\xA0\x80", "\\'ed\\'a0\\'80"},           // an encoded surrogate
        {"\xF4\x90\x80\x80", "\\'f4\\'90\\'80\\'80"},  // beyond U+10FFFF
        {"a\nb\x7F", "a\\'0ab\\'7f"},                  // control characters
        {"a\\{b}", "a\\{b}"},                          // left to EscapeRtf
    };
    for (const auto& c : cases)
        EXPECT_EQ(RtfChars(c.In), c.Out) << c.In;
    // An escaped name keeps its escapes single: backslash, then the character.
    EXPECT_EQ(RtfChars(EscapeRtf("\\\xC3\xA9{")), "\\\\{\\u233?}\\{");
}

TEST_F(RtfReport, TwoGroupsWithOneFileChecked)
{
    Fill({{"a.txt", "/d1", 1}, {"a.txt", "/d2", 1}, {"b.txt", "/", 2}, {"b.txt", "/x", 2}});
    // A checked row is written with \strike in place of \plain; row 2 is the second a.txt.
    grid.SetChecked(2, true);
    std::string expected = kHead + kTableHead4 +  //
                           kPlain4 + "\\plain a.txt\\cell /d1\\cell 1,234\\cell 2/3/01 4:05 AM\\cell \\row\r\n" +
                           kPlain4 + "\\strike a.txt\\cell /d2\\cell 1,234\\cell 2/3/01 4:05 AM\\cell \\row\r\n" +
                           kBordered4 + "\\plain b.txt\\cell /\\cell 1,234\\cell 2/3/01 4:05 AM\\cell \\row\r\n" +
                           kPlain4 + "\\plain b.txt\\cell /x\\cell 1,234\\cell 2/3/01 4:05 AM\\cell \\row\r\n" + "}";
    EXPECT_EQ(BuildRtfReport(grid, "size, name"), expected);

    grid.SetShowVersion(true);
    grid.SetVersion(1, "1.0.0.1");
    std::string withVersion = BuildRtfReport(grid, "size, name");
    EXPECT_EQ(withVersion.substr(0, kHead.size() + kTableHead5.size()), kHead + kTableHead5);
    // Row 2 has no version but still gets a fifth, empty cell, to match the five \cellx edges of
    // its row.
    EXPECT_NE(withVersion.find(
                  kPlain5 + "\\plain a.txt\\cell /d1\\cell 1,234\\cell 2/3/01 4:05 AM\\cell 1.0.0.1\\cell \\row\r\n" +
                  kPlain5 + "\\strike a.txt\\cell /d2\\cell 1,234\\cell 2/3/01 4:05 AM\\cell \\cell \\row\r\n" +
                  kBordered5),
              std::string::npos);
}

TEST_F(RtfReport, DatesAreWrittenAsTheGridShowsThemInTheUsersLocale)
{
    // Replaces the locale set by SetUp, so both the grouping mark and the date order must change
    // in the report.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Fill({{"a.txt", "/d1", 1}, {"a.txt", "/d2", 1}});
    const std::string doc = BuildRtfReport(grid, "size, name");
    EXPECT_NE(doc.find("\\plain a.txt\\cell /d1\\cell 1.234\\cell 03.02.01 04:05\\cell \\row"), std::string::npos)
        << doc;
}

TEST_F(RtfReport, NoDuplicatesGiveOneEmptyBorderedRow)
{
    EXPECT_EQ(BuildRtfReport(grid, "size, name"),
              kHead + kTableHead4 + kBordered4 + "\\plain \\cell \\cell \\cell \\cell \\row\r\n}");
    grid.SetShowVersion(true);
    EXPECT_EQ(BuildRtfReport(grid, "size, name"),
              kHead + kTableHead5 + kBordered5 + "\\plain \\cell \\cell \\cell \\cell \\cell \\row\r\n}");
}

TEST_F(RtfReport, EveryTextOfTheGridIsEscaped)
{
    Fill({{"a{b}.txt", "/X\\Y", 1}, {"a{b}.txt", "/Z", 1}});
    std::string doc = BuildRtfReport(grid, "size, name");
    EXPECT_NE(doc.find("\\plain a\\{b\\}.txt\\cell /X\\\\Y\\cell "), std::string::npos);
    // A version string comes from a foreign file: it must not close the table.
    grid.SetShowVersion(true);
    grid.SetVersion(2, "1}\\par{\\b");
    doc = BuildRtfReport(grid, "size, name");
    EXPECT_NE(doc.find("\\cell 1\\}\\\\par\\{\\\\b\\cell \\row"), std::string::npos);
}

TEST_F(RtfReport, UnrtfReadsTheTable)
{
    TTestTree tree;
    Fill({{"a{b}.txt", "/X\\Y", 1},
          {"caf\xC3\xA9.txt", "/\xE6\x97\xA5\xE6\x9C\xAC", 1},
          {"bad\xFF.txt", "/m", 2},
          {"plain.txt", "/m", 2}});
    // Rows 2 and 3 are struck and row 4 is not, so the last row shows whether a strike runs on
    // into the next row.
    grid.SetChecked(2, true);
    grid.SetChecked(3, true);
    std::string path = tree.Path("report.RTF");
    WriteRtfReport(grid, "size, name", path);
    // tools/report-screenshot.sh renders this report.
    if (const char* keep = std::getenv("PAIRSIFT_KEEP_REPORT"))
        QFile::copy(QString::fromStdString(path), QString::fromLocal8Bit(keep));
    // Comes after the report is written and copied, so PAIRSIFT_KEEP_REPORT also works where unrtf
    // is not installed.
    if (QStandardPaths::findExecutable(QStringLiteral("unrtf")).isEmpty())
        GTEST_SKIP() << "unrtf is not installed (tools/dev.sh test installs it)";
    std::string html = UnrtfHtml(path);
    ASSERT_FALSE(html.empty());
    EXPECT_NE(html.find("<title>Duplicates based on size, name</title>"), std::string::npos) << html;
    EXPECT_NE(html.find("<b>File</b>"), std::string::npos) << html;
    // Braces and backslashes arrive as text; non-ASCII names as characters
    // (unrtf writes them as HTML entities; \'ff reads as the ANSI ÿ).
    EXPECT_NE(html.find("<td>a{b}.txt</td>\n<td>/X\\Y</td>"), std::string::npos) << html;
    EXPECT_NE(html.find("<s>caf&eacute;.txt</s></td>\n<td>/&#26085;&#26412;</td>"), std::string::npos) << html;
    EXPECT_NE(html.find("<s>bad&yuml;.txt</s>"), std::string::npos) << html;
    // unrtf strikes only a row's first cell; \plain ends the strike, so the
    // last row is not struck.
    EXPECT_NE(html.find("<td>plain.txt</td>"), std::string::npos) << html;
    EXPECT_NE(html.find("1,234"), std::string::npos);
    EXPECT_NE(html.find("2/3/01 4:05 AM"), std::string::npos);
}

TEST_F(RtfReport, SavedBesideTheProgramAndOverwritten)
{
    TTestTree tree;
    SetExecutablePathForTesting(tree.Path("pairsift"));
    Fill({{"a.txt", "/d1", 1}, {"a.txt", "/d2", 1}, {"b.txt", "/d1", 2}, {"b.txt", "/d2", 2}});
    EXPECT_EQ(SaveRtfReport(grid, QStringLiteral("size")), tree.Path("pairsift.RTF"));
    // Two files after four make a shorter report, so bytes left over from the first one would show
    // in the comparison below.
    Fill({{"c.txt", "/d1", 1}, {"c.txt", "/d2", 1}});
    EXPECT_EQ(SaveRtfReport(grid, QStringLiteral("size")), tree.Path("pairsift.RTF"));
    EXPECT_EQ(ReadWholeFile(tree.Path("pairsift.RTF")), BuildRtfReport(grid, "size"));
    SetExecutablePathForTesting(std::string());
}

TEST_F(RtfReport, FailedCreateOrWriteRaisesTheErrorNumber)
{
    TTestTree tree;
    // The first path fails when the file is created, as its folder is missing (ENOENT, 2).
    // /dev/full can be opened but takes no data (ENOSPC, 28), so that error appears only once
    // bytes are written out.
    const struct {
        std::string Path;
        const char* Message;
    } cases[] = {
        {tree.Path("missing/report.RTF"), "I/O error 2"},
        {"/dev/full", "I/O error 28"},
    };
    for (const auto& c : cases) {
        try {
            WriteRtfReport(grid, "size", c.Path);
            ADD_FAILURE() << c.Path;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.Message);
        }
    }
}
