/*
 * Turns the rows of the results grid into CSV or JSON text and writes a list file, handing over to
 * EmitRtfReport for the RTF format. One table of formats drives the save dialog's filters, the
 * reading of a format from a filter or an extension, and the extension appended to a path. The CSV
 * and JSON emitters walk the grid from row 1 and push finished pieces into a callback, so they
 * know nothing of files; WriteListFile supplies a callback that puts the pieces into a
 * TReportFile. Text from the grid passes through the UTF-8 helpers before it is quoted.
 */
#include "app/ListExport.h"

#include "app/DupesGridModel.h"
#include "app/RtfReport.h"
#include "app/ReportFile.h"

#include <QByteArray>
#include <QFileInfo>
#include <QStringDecoder>
#include <cstdio>

namespace {

const char* const kCrLf = "\r\n";

struct TFormatInfo {
    TListFormat Format;
    const char* Filter;
    const char* Extension;
};

// ListFilters shows the rows in this order. PathWithExtension appends Extension exactly as spelt
// here, so a report gets .RTF, while the lookups ignore letter case.
const TFormatInfo kFormats[] = {
    {TListFormat::Rtf, "RTF report (*.rtf *.RTF)", "RTF"},
    {TListFormat::Csv, "CSV, comma-separated values (*.csv)", "csv"},
    {TListFormat::Json, "JSON (*.json)", "json"},
};

bool IsUtf8(std::string_view bytes)
{
    // Stateless makes a sequence cut off at the end of the bytes count as an error. Otherwise the
    // decoder would hold it back for a next call, and a name ending in a lone C3 byte would pass
    // as valid.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString ignored = decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    return !decoder.hasError();
}

// The text with every byte that is not UTF-8 replaced by U+FFFD.
std::string AsUtf8(std::string_view bytes)
{
    if (IsUtf8(bytes))
        return std::string(bytes);
    QByteArray utf8 = QString::fromUtf8(bytes.data(), qsizetype(bytes.size())).toUtf8();
    return std::string(utf8.constData(), size_t(utf8.size()));
}

std::string Base64(std::string_view bytes)
{
    QByteArray b64 = QByteArray(bytes.data(), qsizetype(bytes.size())).toBase64();
    return std::string(b64.constData(), size_t(b64.size()));
}

std::string Utf8Of(const QString& text)
{
    QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), size_t(utf8.size()));
}

}  // namespace

QStringList ListFilters()
{
    QStringList filters;
    for (const TFormatInfo& f : kFormats)
        filters << QString::fromLatin1(f.Filter);
    return filters;
}

TListFormat FormatOfFilter(const QString& filter)
{
    for (const TFormatInfo& f : kFormats)
        if (filter == QLatin1String(f.Filter))
            return f.Format;
    return TListFormat::Rtf;
}

TListFormat FormatOfPath(const QString& path, TListFormat filterFormat)
{
    const QString suffix = QFileInfo(path).suffix();
    for (const TFormatInfo& f : kFormats)
        if (suffix.compare(QLatin1String(f.Extension), Qt::CaseInsensitive) == 0)
            return f.Format;
    return filterFormat;
}

QString PathWithExtension(const QString& path, TListFormat format)
{
    const QString suffix = QFileInfo(path).suffix();
    for (const TFormatInfo& f : kFormats)
        if (suffix.compare(QLatin1String(f.Extension), Qt::CaseInsensitive) == 0)
            return path;
    for (const TFormatInfo& f : kFormats)
        if (f.Format == format)
            return path + QLatin1Char('.') + QLatin1String(f.Extension);
    return path;
}

std::string CsvField(std::string_view bytes)
{
    std::string text = AsUtf8(bytes);
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string out = "\"";
    for (char c : text) {
        // A quote inside the field is written twice: a"b,c becomes "a""b,c".
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string JsonString(std::string_view bytes)
{
    std::string text = AsUtf8(bytes);
    std::string out = "\"";
    for (char c : text) {
        // Unsigned, because the bytes of a multi-byte UTF-8 character would be negative in a
        // signed char and would wrongly count as control characters below.
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", u);
            out += esc;
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

// From the top bit down the packed value holds 7 bits of years since 1980, 4 of month, 5 of day, 5
// of hour, 6 of minute and 5 of seconds halved. 0x586573CB gives 44, 3, 5, 14, 30 and 11, so
// 2024-03-05T14:30:22; odd seconds cannot occur.
std::string IsoDate(uint32_t packed)
{
    TDupesGridModel::CheckDosDate(packed);
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u", 1980 + (packed >> 25), (packed >> 21) & 15,
                  (packed >> 16) & 31, (packed >> 11) & 31, (packed >> 5) & 63, (packed & 31) * 2);
    return text;
}

void EmitCsvList(const TDupesGridModel& grid, const std::function<void(std::string_view)>& out)
{
    const bool version = grid.ShowVersion();
    out(version ? "group,checked,name,folder,size,modified,version" : "group,checked,name,folder,size,modified");
    out(kCrLf);
    std::string row;
    for (int r = 1; r < grid.RowCount(); ++r) {
        if (!grid.IsDataRow(r))
            continue;
        row = std::to_string(grid.GroupOf(r));
        row += grid.IsChecked(r) ? ",1," : ",0,";
        row += CsvField(grid.RowName(r)) + ',' + CsvField(grid.RowFolder(r)) + ',';
        row += std::to_string(grid.RowSize(r)) + ',' + IsoDate(grid.RowDate(r));
        if (version)
            row += ',' + CsvField(Utf8Of(grid.RowVersion(r)));
        row += kCrLf;
        out(row);
    }
}

void EmitJsonList(const TDupesGridModel& grid, const std::function<void(std::string_view)>& out)
{
    const bool version = grid.ShowVersion();
    out("[");
    bool firstGroup = true;
    int group = 0;
    std::string file;
    for (int r = 1; r < grid.RowCount(); ++r) {
        if (!grid.IsDataRow(r))
            continue;
        // A group is recognised by its number changing from one data row to the next, so the files
        // of a group must stand in adjacent rows. firstGroup covers the first row, where group
        // holds no real number yet.
        const bool newGroup = firstGroup || grid.GroupOf(r) != group;
        if (newGroup) {
            if (!firstGroup)
                out("\n  ]},");
            group = grid.GroupOf(r);
            out("\n  {\"group\": " + std::to_string(group) + ", \"files\": [");
        }
        file = newGroup ? "\n    {" : ",\n    {";
        file += std::string("\"checked\": ") + (grid.IsChecked(r) ? "true" : "false");
        const std::string& name = grid.RowName(r);
        const std::string& folder = grid.RowFolder(r);
        file += ", \"name\": " + JsonString(name);
        if (!IsUtf8(name))
            file += ", \"name_b64\": \"" + Base64(name) + '"';
        file += ", \"folder\": " + JsonString(folder);
        if (!IsUtf8(folder))
            file += ", \"folder_b64\": \"" + Base64(folder) + '"';
        file += ", \"size\": " + std::to_string(grid.RowSize(r));
        file += ", \"modified\": \"" + IsoDate(grid.RowDate(r)) + '"';
        if (version)
            file += ", \"version\": " + JsonString(Utf8Of(grid.RowVersion(r)));
        file += '}';
        out(file);
        firstGroup = false;
    }
    // With no data rows this completes "[]"; otherwise it closes the last group, which the loop
    // leaves open because it closes a group only when the next one starts.
    out(firstGroup ? "]\n" : "\n  ]}\n]\n");
}

void WriteListFile(const TDupesGridModel& grid, const std::string& criteriaText, const std::string& path,
                   TListFormat format)
{
    TReportFile file(path);
    auto put = [&](std::string_view piece) { file.Put(piece); };
    switch (format) {
    case TListFormat::Rtf:
        EmitRtfReport(grid, criteriaText, put);
        break;
    case TListFormat::Csv:
        EmitCsvList(grid, put);
        break;
    case TListFormat::Json:
        EmitJsonList(grid, put);
        break;
    }
    file.Close();
}
