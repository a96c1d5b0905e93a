#pragma once
// The duplicate list as data for other programs: CSV (RFC 4180, UTF-8, a
// header row, one row per file) and JSON (an array of groups, each with its
// number and its files), and the command Save list as, which writes either
// of them or the RTF report to a path the user chose.
//
// Names and folders are the file system's bytes. Both formats are UTF-8, so
// a byte that is not part of a valid UTF-8 sequence becomes U+FFFD in the
// text; JSON then adds "name_b64" / "folder_b64" holding the exact bytes in
// base64, so a reader can rebuild the path the kernel knows.
#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <string_view>

class TDupesGridModel;

enum class TListFormat { Rtf, Csv, Json };

// The file filters of the save dialog, in the order Rtf, Csv, Json.
QStringList ListFilters();
// The format of a filter from ListFilters (the RTF report for any other).
TListFormat FormatOfFilter(const QString& filter);
// The format the path's extension names (letter case ignored), or
// filterFormat when it names none.
TListFormat FormatOfPath(const QString& path, TListFormat filterFormat);
// The path with the format's extension appended when its own extension
// names none of the formats.
QString PathWithExtension(const QString& path, TListFormat format);

// One CSV field: quoted, with its quotes doubled, when it holds a comma, a
// quote, a CR or a LF; bytes that are not UTF-8 become U+FFFD.
std::string CsvField(std::string_view bytes);
// A JSON string literal of the bytes (quotes included); bytes that are not
// UTF-8 become U+FFFD.
std::string JsonString(std::string_view bytes);
// The packed date of a grid row as ISO 8601 local time, 2024-03-05T14:30:22.
std::string IsoDate(uint32_t packed);

void EmitCsvList(const TDupesGridModel& grid, const std::function<void(std::string_view)>& out);
void EmitJsonList(const TDupesGridModel& grid, const std::function<void(std::string_view)>& out);

// Creates or overwrites path with the list in format. Raises
// Exception("I/O error %d") like the report.
void WriteListFile(const TDupesGridModel& grid, const std::string& criteriaText, const std::string& path,
                   TListFormat format);
