/*
 * Turns the rows of the results grid into RTF text and hands it on in pieces. EmitRtfReport does
 * all the formatting and knows only a sink to call; BuildRtfReport gives it one that appends to a
 * string and WriteRtfReport one that feeds a file, so both produce the same bytes. Cell text
 * passes through CellText, which escapes the markup characters first and the non-ASCII ones
 * second. In the other order the backslashes and braces that RtfChars adds would be escaped
 * themselves.
 */
#include "app/RtfReport.h"

#include "app/DupesGridModel.h"
#include "app/ReportFile.h"
#include "platform/AppFiles.h"

#include <cstdio>

namespace {

const char* const kCrLf = "\r\n";

void AppendByteEscape(std::string& out, unsigned char c)
{
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\'%02x", c);
    out += hex;
}

void AppendUnit(std::string& out, unsigned unit)
{
    out += "\\u";
    // The casts wrap units above 32767 to negative numbers, as RTF wants a signed 16-bit value:
    // 0xD83D is 55357 and comes out as -10179.
    out += std::to_string(int(int16_t(uint16_t(unit))));
    // The substitute that a reader without Unicode shows; other readers skip one character after
    // the number.
    out += '?';
}

// Length of the UTF-8 sequence at s[i] and its code point, or 0 when the
// bytes there are no valid sequence (overlong, surrogate, beyond U+10FFFF).
size_t DecodeUtf8(std::string_view s, size_t i, unsigned& cp)
{
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len;
    unsigned min;
    // 0xC0 and 0xC1 could only start overlong forms and 0xF5 upwards only code points beyond the
    // range, so they fall through to 0 with the stray continuation bytes.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2, cp = c & 0x1F, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3, cp = c & 0x0F, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4, cp = c & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (i + len > s.size())
        return 0;
    for (size_t k = 1; k < len; ++k) {
        unsigned char d = static_cast<unsigned char>(s[i + k]);
        if ((d & 0xC0) != 0x80)
            return 0;
        // Each further byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = cp << 6 | (d & 0x3F);
    }
    // min catches the overlong forms the first byte does not reveal: E0 82 80 decodes to 0x80,
    // below the 0x800 that three bytes must reach.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

std::string Bytes(const QString& text)
{
    QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), size_t(utf8.size()));
}

// Every text of the grid goes through the same escaping: a brace or
// backslash in a version string read from a foreign file would otherwise
// end the table or start a control word of the file's choosing.
std::string CellText(const std::string& bytes) { return RtfChars(EscapeRtf(bytes)); }

}  // namespace

std::string EscapeRtf(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '\\' || c == '{' || c == '}')
            out += '\\';
        out += c;
    }
    return out;
}

std::string RtfChars(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // Each run of \uN? escapes stands in a group of its own: some readers
    // (unrtf) drop the text that follows the "?" up to the next blank.
    bool inRun = false;
    // Does nothing when no run is open, so it can be called before each plain character and once
    // more at the end.
    auto endRun = [&] {
        if (inRun)
            out += '}';
        inRun = false;
    };
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            endRun();
            out += char(c);
            ++i;
            continue;
        }
        unsigned cp = 0;
        // Below 0x80 only control characters and 0x7F get this far, and they take the byte escape.
        size_t len = c < 0x80 ? 0 : DecodeUtf8(text, i, cp);
        if (len == 0) {
            endRun();
            AppendByteEscape(out, c);
            // Only the one bad byte is skipped, since the next may start a valid sequence.
            ++i;
            continue;
        }
        if (!inRun)
            out += '{';
        inRun = true;
        if (cp > 0xFFFF) {
            // U+1F600 leaves 0xF600, whose upper ten bits give 0xD83D and lower ten 0xDE00.
            cp -= 0x10000;
            AppendUnit(out, 0xD800 + (cp >> 10));
            AppendUnit(out, 0xDC00 + (cp & 0x3FF));
        } else {
            AppendUnit(out, cp);
        }
        i += len;
    }
    endRun();
    return out;
}

// The views given to out may point into temporary strings, so out must use or copy each piece
// before it returns.
void EmitRtfReport(const TDupesGridModel& grid, const std::string& criteriaText,
                   const std::function<void(std::string_view)>& out)
{
    // Read once, so that the heading, the row definitions and the cells agree on four or five
    // columns.
    const bool version = grid.ShowVersion();
    const std::string criteria = RtfChars(criteriaText);
    auto line = [&](const std::string& text) {
        out(text);
        out(kCrLf);
    };
    line("{\\rtf1\\ansi\\widowctrl\\fs32");
    line("{\\info{\\title Duplicates based on " + criteria + "}");
    line("{\\author Pairsift, a Ostrevane utility}");
    // The second brace ends the info group opened with the title.
    line("{\\comment This is just a comment}}");
    line("{\\header \\tqc\\tx4320\\tqr\\tx8640");
    line("\\chdate \\tab Pairsift Report \\tab \\chpgn \\par");
    line("\\tab Duplicates based on " + criteria + " \\par}\\pard\\fs20");
    if (version) {
        // Each \cellx gives a cell's right edge in twips, 1440 to the inch, and there must be as
        // many of them as \cell marks in the row.
        line(
            "\\intbl\\trowd\\clbrdrb\\brdrs\\brdrw10 \\cellx1800\\clbrdrb\\brdrs\\brdrw10 \\cellx4680"
            "\\clbrdrb\\brdrs\\brdrw10 \\cellx5760\\clbrdrb\\brdrs\\brdrw10 \\cellx7920"
            "\\clbrdrb\\brdrs\\brdrw10 \\cellx9540 ");
        line("{\\b File\\cell Path\\cell Size\\cell Date\\cell Version\\cell} \\row");
    } else {
        line(
            "\\intbl\\trowd\\clbrdrb\\brdrs\\brdrw10 \\cellx1800\\clbrdrb\\brdrs\\brdrw10 \\cellx4680"
            "\\clbrdrb\\brdrs\\brdrw10 \\cellx5760\\clbrdrb\\brdrs\\brdrw10 \\cellx7920 ");
        line("{\\b File\\cell Path\\cell Size\\cell Date\\cell} \\row");
    }
    const std::string plainRow = version ? "\\trowd\\cellx1800\\cellx4680\\cellx5760\\cellx7920\\cellx9540 "
                                         : "\\trowd\\cellx1800\\cellx4680\\cellx5760\\cellx7920 ";
    const std::string borderedRow =
        version ? "\\trowd\\clbrdrt\\brdrs\\brdrw10 \\cellx1800\\clbrdrt\\brdrs\\brdrw10 \\cellx4680"
                  "\\clbrdrt\\brdrs\\brdrw10 \\cellx5760\\clbrdrt\\brdrs\\brdrw10 \\cellx7920"
                  "\\clbrdrt\\brdrs\\brdrw10 \\cellx9540 "
                : "\\trowd\\clbrdrt\\brdrs\\brdrw10 \\cellx1800\\clbrdrt\\brdrs\\brdrw10 \\cellx4680"
                  "\\clbrdrt\\brdrs\\brdrw10 \\cellx5760\\clbrdrt\\brdrs\\brdrw10 \\cellx7920 ";
    static const std::string kNone;
    // Starting at 1 spares the first group its rule: groups 1, 1, 2 give two plain rows and a
    // bordered one.
    int current = 1;
    std::string row;
    for (int r = 1; r < grid.RowCount(); ++r) {
        int group = grid.GroupOf(r);
        if (group == current) {
            line(plainRow);
        } else {
            line(borderedRow);
            current = group;
        }
        // A row without data still writes its empty cells, to match the row definition sent before
        // it.
        bool data = grid.IsDataRow(r);
        // \plain ends the strike-through that a checked row above would otherwise pass on.
        row = grid.IsChecked(r) ? "\\strike " : "\\plain ";
        row += CellText(data ? grid.RowName(r) : kNone) + "\\cell ";
        row += CellText(data ? grid.RowFolder(r) : kNone) + "\\cell ";
        row += CellText(Bytes(grid.Cell(TDupesGridModel::colSize, r))) + "\\cell ";
        row += CellText(Bytes(grid.Cell(TDupesGridModel::colDate, r))) + "\\cell ";
        if (version)
            row += CellText(Bytes(grid.Cell(TDupesGridModel::colVersion, r))) + "\\cell ";
        row += "\\row";
        line(row);
    }
    // Closes the group opened by the very first line.
    out("}");
}

std::string BuildRtfReport(const TDupesGridModel& grid, const std::string& criteriaText)
{
    std::string doc;
    EmitRtfReport(grid, criteriaText, [&](std::string_view piece) { doc.append(piece); });
    return doc;
}

void WriteRtfReport(const TDupesGridModel& grid, const std::string& criteriaText, const std::string& path)
{
    TReportFile file(path);
    EmitRtfReport(grid, criteriaText, [&](std::string_view piece) { file.Put(piece); });
    // Closed here so that a failure to close reaches the caller too.
    file.Close();
}

std::string SaveRtfReport(const TDupesGridModel& grid, const QString& criteriaText)
{
    std::string path = ProgramFilePath(".RTF");
    WriteRtfReport(grid, Bytes(criteriaText), path);
    return path;
}
