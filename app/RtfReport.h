#pragma once
// The duplicate list as a Rich Text Format document: a page header with the
// date, the report's name and the page number, the comparison summary, then
// one table row per grid row, a rule above each group but the first, and
// checked files struck through. Lines end with CR LF.
#include <QString>
#include <functional>
#include <string>
#include <string_view>

class TDupesGridModel;

// A backslash before every backslash and brace: A\B{C} gives A\\B\{C\}.
std::string EscapeRtf(const std::string& text);

// Text as RTF reads it: ASCII as it is; other characters as \uN? (N the
// signed 16-bit code unit, a surrogate pair above U+FFFF), each run of them
// in braces of its own; control characters and bytes that are not UTF-8 as
// \'hh. Backslashes and braces
// are left as they are, so this runs after EscapeRtf.
std::string RtfChars(std::string_view text);

// Hands the document to out piece by piece, in order.
void EmitRtfReport(const TDupesGridModel& grid, const std::string& criteriaText,
                   const std::function<void(std::string_view)>& out);
std::string BuildRtfReport(const TDupesGridModel& grid, const std::string& criteriaText);

// Creates or overwrites the file at path. Raises Exception("I/O error %d")
// with the error number of the first create, write or close that fails;
// what was written so far stays.
void WriteRtfReport(const TDupesGridModel& grid, const std::string& criteriaText, const std::string& path);

// The command Save list: the report beside the executable (or in the
// fallback folder) as pairsift.RTF. Returns the file's path.
std::string SaveRtfReport(const TDupesGridModel& grid, const QString& criteriaText);
