#pragma once
// The file record: one line per file, laid out so that sorting whole lines
// brings files with equal comparison keys next to each other. The compared
// fixed fields come first (size, then the date key), then name "?" folder
// "*", then the fixed fields that are not compared (the size when it is not
// a key), the modified time as the file system gave it, and last the file's
// identity: device and inode, and the change time the walk saw. Being after
// the folder, none of these changes a key; they can only decide the order of
// two names of one folder that differ in letter case alone.
//
// Every record carries its identity, whatever its link count: a file bind
// mounted onto another name has one link and two names all the same.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

constexpr size_t kSizeDigits = 16;  // the full 64-bit size
constexpr size_t kDateDigits = 16;  // the date key, see DateKey
constexpr size_t kTimeDigits = 24;  // the modified time: seconds (16), nanoseconds (8)

// A file time at the file system's own resolution.
struct TFileTime {
    int64_t Sec = 0;    // since 1970-01-01 00:00:00 UTC
    uint32_t Nsec = 0;  // below 1,000,000,000
    bool operator==(const TFileTime& o) const { return Sec == o.Sec && Nsec == o.Nsec; }
    bool operator!=(const TFileTime& o) const { return !(*this == o); }
};
inline TFileTime FileTimeOf(const struct timespec& t) { return TFileTime{int64_t(t.tv_sec), uint32_t(t.tv_nsec)}; }

// The date compared by the date criterion: the count of 2-second steps since
// 1970 (rounded down), offset so that its hexadecimal digits sort as the
// times do. It counts in universal time, so a time zone or a repeated
// daylight-saving hour never makes two times one date, and it covers every
// time a file system can hold.
uint64_t DateKey(int64_t seconds);

// kTimeDigits digits, and back; false for a text that is no such time.
void AppendFileTime(std::string& out, const TFileTime& t);
std::string FileTimeHex(const TFileTime& t);
bool ParseFileTime(std::string_view text, TFileTime& t);

// "%" "?" "*" LF CR become %25 %3F %2A %0A %0D, so the record's separators and
// line ends never occur inside a name or folder.
std::string EscapeRecordText(std::string_view text);
std::string UnescapeRecordText(std::string_view text);

// Local time packed as a DOS date-time, as the grid shows a date; times
// before 1980 are shown as 1980-01-01 00:00:00 and times after 2107 as
// 2107-12-31 23:59:58. Never used to compare files.
uint32_t PackDosDateTime(time_t t);
// The local time a packed value stands for.
struct tm UnpackDosDateTime(uint32_t packed);

// name and folder are raw (unescaped) bytes; the record ends without its
// identity, which AppendIdentity adds.
std::string MakeRecord(std::string_view name, std::string_view folder, uint64_t size, const TFileTime& modified,
                       bool sameSize, bool sameDate);
// Appends to a buffer the caller reuses, to spare an allocation per file.
void AppendRecord(std::string& out, std::string_view name, std::string_view folder, uint64_t size,
                  const TFileTime& modified, bool sameSize, bool sameDate);

// Appends the identity to a record just made: device ":" inode, in as few
// hexadecimal digits as they need, for it is paid by every record.
void AppendIdentity(std::string& out, uint64_t device, uint64_t inode);
// Appends the change time after the identity: "=" when it is the record's
// modified time (a file written and left alone), else "+" and kTimeDigits
// digits. With it a content cache knows a file unchanged without looking again.
void AppendChangeTime(std::string& out, const TFileTime& changed, const TFileTime& modified);
// The record's identity (device ":" inode, without the change time), or
// empty when it has none.
std::string_view RecordIdentity(std::string_view record, bool sameSize, bool sameDate);

// What the walk saw of a file, taken from a record's fixed fields alone
// (no name or folder is unescaped).
struct TRecordStamp {
    uint64_t Size = 0;
    TFileTime Modified;
    uint64_t Device = 0;
    uint64_t Inode = 0;
    TFileTime Changed;
    bool HasIdentity = false;
    bool HasChanged = false;  // the change time is known (implies HasIdentity)
};
// False for a malformed record.
bool ParseRecordStamp(std::string_view record, bool sameSize, bool sameDate, TRecordStamp& out);

// 0-based offset of the name in a record of this layout.
inline size_t NameStart(bool sameSize, bool sameDate)
{
    return (sameSize ? kSizeDigits : 0) + (sameDate ? kDateDigits : 0);
}

struct TRecordFields {
    std::string Name;      // unescaped
    std::string Folder;    // unescaped
    std::string SizeHex;   // 16 digits
    std::string TimeHex;   // kTimeDigits digits: the modified time
    std::string Identity;  // device ":" inode, or empty (the change time is not part of it)
};
// Takes a record apart from its two ends. A malformed record yields empty fields.
TRecordFields SplitRecord(std::string_view record, bool sameSize, bool sameDate);
// The same parts as they stand in the record, name and folder still escaped,
// with nothing copied: every found file's row is made from them.
struct TRecordText {
    std::string_view Name, Folder, SizeHex, TimeHex;
};
TRecordText RecordText(std::string_view record, bool sameSize, bool sameDate);
// Appends text as UnescapeRecordText returns it.
void AppendUnescapedRecordText(std::string& out, std::string_view text);

// The file's full path (folder "/" name), unescaped.
std::string RecordPath(std::string_view record, bool sameSize, bool sameDate);
