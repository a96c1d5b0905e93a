#pragma once
// The file record: one line per file, laid out so that sorting whole lines
// brings files with equal comparison keys next to each other. The compared
// fixed fields come first (size, then date), then name "?" folder "*", then
// the fixed fields that are not compared, then, only for a file with more than
// one name (hard links), its identity: device and inode, 16 hex digits each.
// Being last, it never changes a key, and it can only decide the order of two
// names of one folder that differ in letter case alone. The common file, with
// one name, pays nothing for it.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

constexpr size_t kSizeDigits = 16;  // the full 64-bit size
constexpr size_t kDateDigits = 8;   // the packed DOS date-time
constexpr size_t kIdentityDigits = 32;  // device and inode, 16 each

// "%" "?" "*" LF CR become %25 %3F %2A %0A %0D, so the record's separators and
// line ends never occur inside a name or folder.
std::string EscapeRecordText(std::string_view text);
std::string UnescapeRecordText(std::string_view text);

// Local time packed as a DOS date-time; times before 1980 are stored as
// 1980-01-01 00:00:00 and times after 2107 as 2107-12-31 23:59:58.
uint32_t PackDosDateTime(time_t t);
// The local time a packed value stands for.
struct tm UnpackDosDateTime(uint32_t packed);

// name and folder are raw (unescaped) bytes.
std::string MakeRecord(std::string_view name, std::string_view folder, uint64_t size, uint32_t dosTime,
                       bool sameSize, bool sameDate);
// Appends to a buffer the caller reuses, to spare an allocation per file.
void AppendRecord(std::string& out, std::string_view name, std::string_view folder, uint64_t size,
                  uint32_t dosTime, bool sameSize, bool sameDate);

// Appends the identity to a record just made.
void AppendIdentity(std::string& out, uint64_t device, uint64_t inode);
// The record's identity (kIdentityDigits digits), or empty when it has none.
std::string_view RecordIdentity(std::string_view record, bool sameSize, bool sameDate);

// 0-based offset of the name in a record of this layout.
inline size_t NameStart(bool sameSize, bool sameDate)
{
    return (sameSize ? kSizeDigits : 0) + (sameDate ? kDateDigits : 0);
}

struct TRecordFields {
    std::string Name;     // unescaped
    std::string Folder;   // unescaped
    std::string SizeHex;  // 16 digits
    std::string DateHex;  // 8 digits
    std::string Identity;  // kIdentityDigits digits, or empty
};
// Takes a record apart from its two ends. A malformed record yields empty fields.
TRecordFields SplitRecord(std::string_view record, bool sameSize, bool sameDate);

// The file's full path (folder "/" name), unescaped.
std::string RecordPath(std::string_view record, bool sameSize, bool sameDate);
