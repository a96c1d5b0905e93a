#include "engine/FileRecord.h"

#include "platform/Hex.h"
#include "platform/PathUtil.h"

namespace {

bool NeedsEscape(char c) { return c == '%' || c == '?' || c == '*' || c == '\n' || c == '\r'; }

void AppendEscaped(std::string& out, std::string_view text)
{
    for (char c : text) {
        if (NeedsEscape(c)) {
            out.push_back('%');
            out.push_back(kHexDigits[(unsigned char)c >> 4]);
            out.push_back(kHexDigits[(unsigned char)c & 15]);
        } else {
            out.push_back(c);
        }
    }
}

}  // namespace

std::string EscapeRecordText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    AppendEscaped(out, text);
    return out;
}

std::string UnescapeRecordText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 && HexDigitValue(text[i + 2]) >= 0) {
            out.push_back(char(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

uint32_t PackDosDateTime(time_t t)
{
    struct tm lt {};
    if (!localtime_r(&t, &lt))
        lt = tm{};
    int year = lt.tm_year + 1900;
    if (year < 1980)
        return (0u << 25) | (1u << 21) | (1u << 16);  // 1980-01-01 00:00:00
    if (year > 2107)
        return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
    uint32_t date = uint32_t(year - 1980) << 9 | uint32_t(lt.tm_mon + 1) << 5 | uint32_t(lt.tm_mday);
    int sec = lt.tm_sec > 59 ? 59 : lt.tm_sec;  // a leap second
    uint32_t time = uint32_t(lt.tm_hour) << 11 | uint32_t(lt.tm_min) << 5 | uint32_t(sec / 2);
    return date << 16 | time;
}

struct tm UnpackDosDateTime(uint32_t packed)
{
    struct tm t {};
    uint32_t date = packed >> 16, time = packed & 0xFFFF;
    t.tm_year = int(date >> 9) + 80;
    t.tm_mon = int((date >> 5) & 15) - 1;
    t.tm_mday = int(date & 31);
    t.tm_hour = int(time >> 11);
    t.tm_min = int((time >> 5) & 63);
    t.tm_sec = int(time & 31) * 2;
    t.tm_isdst = -1;
    return t;
}

void AppendRecord(std::string& out, std::string_view name, std::string_view folder, uint64_t size,
                  uint32_t dosTime, bool sameSize, bool sameDate)
{
    if (sameSize)
        AppendHex(out, size, kSizeDigits);
    if (sameDate)
        AppendHex(out, dosTime, kDateDigits);
    AppendEscaped(out, name);
    out.push_back('?');
    AppendEscaped(out, folder);
    out.push_back('*');
    if (!sameSize)
        AppendHex(out, size, kSizeDigits);
    if (!sameDate)
        AppendHex(out, dosTime, kDateDigits);
}

std::string MakeRecord(std::string_view name, std::string_view folder, uint64_t size, uint32_t dosTime,
                       bool sameSize, bool sameDate)
{
    std::string out;
    out.reserve(name.size() + folder.size() + 26);
    AppendRecord(out, name, folder, size, dosTime, sameSize, sameDate);
    return out;
}

void AppendIdentity(std::string& out, uint64_t device, uint64_t inode)
{
    AppendHex(out, device, 16);
    AppendHex(out, inode, 16);
}

std::string_view RecordIdentity(std::string_view record, bool sameSize, bool sameDate)
{
    size_t tail = (sameSize ? 0 : kSizeDigits) + (sameDate ? 0 : kDateDigits);
    // Names and folders are escaped, so the last "*" ends the folder.
    size_t star = record.rfind('*');
    if (star == std::string_view::npos || record.size() - star - 1 != tail + kIdentityDigits)
        return std::string_view();
    return record.substr(record.size() - kIdentityDigits);
}

TRecordFields SplitRecord(std::string_view record, bool sameSize, bool sameDate)
{
    TRecordFields f;
    size_t lead = NameStart(sameSize, sameDate);
    size_t tail = (sameSize ? 0 : kSizeDigits) + (sameDate ? 0 : kDateDigits);
    // Names and folders are escaped, so the last "*" ends the folder; the
    // uncompared fixed fields and, maybe, the identity follow it.
    size_t star = record.rfind('*');
    if (star == std::string_view::npos || star < lead + 1)
        return f;
    size_t after = record.size() - star - 1;
    if (after != tail && after != tail + kIdentityDigits)
        return f;
    std::string_view middle = record.substr(lead, star + 1 - lead);
    std::string_view fixedTail = record.substr(star + 1, tail);
    if (sameSize)
        f.SizeHex = std::string(record.substr(0, kSizeDigits));
    else
        f.SizeHex = std::string(fixedTail.substr(0, kSizeDigits));
    if (sameDate)
        f.DateHex = std::string(record.substr(sameSize ? kSizeDigits : 0, kDateDigits));
    else
        f.DateHex = std::string(fixedTail.substr(fixedTail.size() - kDateDigits));
    size_t q = middle.find('?');
    if (q == std::string_view::npos)
        return TRecordFields{};
    f.Name = UnescapeRecordText(middle.substr(0, q));
    f.Folder = UnescapeRecordText(middle.substr(q + 1, middle.size() - q - 2));
    if (after != tail)
        f.Identity = std::string(record.substr(record.size() - kIdentityDigits));
    return f;
}

std::string RecordPath(std::string_view record, bool sameSize, bool sameDate)
{
    TRecordFields f = SplitRecord(record, sameSize, sameDate);
    return JoinPath(f.Folder, f.Name);
}
