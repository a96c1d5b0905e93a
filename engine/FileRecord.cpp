#include "engine/FileRecord.h"

#include "platform/Hex.h"
#include "platform/PathUtil.h"

#include <cstring>

namespace {

bool NeedsEscape(char c) { return c == '%' || c == '?' || c == '*' || c == '\n' || c == '\r'; }

void AppendEscaped(std::string& out, std::string_view text)
{
    // Paths are long and bytes to escape rare: runs between them go over at
    // once rather than byte by byte.
    size_t from = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!NeedsEscape(c))
            continue;
        out.append(text.data() + from, i - from);
        out.push_back('%');
        out.push_back(kHexDigits[(unsigned char)c >> 4]);
        out.push_back(kHexDigits[(unsigned char)c & 15]);
        from = i + 1;
    }
    out.append(text.data() + from, text.size() - from);
}

void AppendUnescaped(std::string& out, std::string_view text)
{
    size_t from = 0;
    for (;;) {
        const void* hit = std::memchr(text.data() + from, '%', text.size() - from);
        if (!hit)
            break;
        const size_t i = size_t(static_cast<const char*>(hit) - text.data());
        if (i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 && HexDigitValue(text[i + 2]) >= 0) {
            out.append(text.data() + from, i - from);
            out.push_back(char(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2])));
            from = i + 3;
        } else {
            out.append(text.data() + from, i + 1 - from);
            from = i + 1;
        }
    }
    out.append(text.data() + from, text.size() - from);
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
    AppendUnescaped(out, text);
    return out;
}

uint64_t DateKey(int64_t seconds)
{
    // Rounded down also before 1970, where plain division would round up.
    int64_t steps = (seconds - (seconds & 1)) / 2;
    return uint64_t(steps) + (uint64_t(1) << 63);
}

void AppendFileTime(std::string& out, const TFileTime& t)
{
    AppendHex(out, uint64_t(t.Sec), 16);
    AppendHex(out, t.Nsec, 8);
}

std::string FileTimeHex(const TFileTime& t)
{
    std::string out;
    out.reserve(kTimeDigits);
    AppendFileTime(out, t);
    return out;
}

bool ParseFileTime(std::string_view text, TFileTime& t)
{
    uint64_t sec = 0, nsec = 0;
    if (text.size() != kTimeDigits || !ParseHex(text.substr(0, 16), sec) || !ParseHex(text.substr(16), nsec) ||
        nsec >= 1000000000u)
        return false;
    t = TFileTime{int64_t(sec), uint32_t(nsec)};
    return true;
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
                  const TFileTime& modified, bool sameSize, bool sameDate)
{
    // One allocation for the whole record, the identity and change time the
    // walk appends included, however long its folder.
    out.reserve(out.size() + name.size() + folder.size() + 160);
    if (sameSize)
        AppendHex(out, size, kSizeDigits);
    if (sameDate)
        AppendHex(out, DateKey(modified.Sec), kDateDigits);
    AppendEscaped(out, name);
    out.push_back('?');
    AppendEscaped(out, folder);
    out.push_back('*');
    if (!sameSize)
        AppendHex(out, size, kSizeDigits);
    AppendFileTime(out, modified);
}

std::string MakeRecord(std::string_view name, std::string_view folder, uint64_t size, const TFileTime& modified,
                       bool sameSize, bool sameDate)
{
    std::string out;
    out.reserve(name.size() + folder.size() + 2 + kSizeDigits + kDateDigits + kTimeDigits);
    AppendRecord(out, name, folder, size, modified, sameSize, sameDate);
    return out;
}

void AppendIdentity(std::string& out, uint64_t device, uint64_t inode)
{
    auto appendShort = [&out](uint64_t value) {
        size_t digits = 1;
        while (digits < 16 && (value >> (4 * digits)) != 0)
            ++digits;
        AppendHex(out, value, digits);
    };
    appendShort(device);
    out.push_back(':');
    appendShort(inode);
}

void AppendChangeTime(std::string& out, const TFileTime& changed, const TFileTime& modified)
{
    if (changed == modified) {
        out.push_back('=');
        return;
    }
    out.push_back('+');
    AppendFileTime(out, changed);
}

namespace {

// The fixed fields after the folder's "*", before the identity.
size_t TailLength(bool sameSize) { return (sameSize ? 0 : kSizeDigits) + kTimeDigits; }

// The identity and change time that follow the fixed fields, or npos when
// the record is too short for them.
size_t IdentityStart(std::string_view record, bool sameSize, bool sameDate)
{
    // Names and folders are escaped, so the last "*" ends the folder. The
    // library's search from the end, unlike rfind's loop, is paid once a file.
    const void* found = ::memrchr(record.data(), '*', record.size());
    if (!found)
        return std::string_view::npos;
    size_t star = size_t(static_cast<const char*>(found) - record.data());
    size_t tail = TailLength(sameSize);
    if (star < NameStart(sameSize, sameDate) + 1 || record.size() - star - 1 < tail)
        return std::string_view::npos;
    return star + 1 + tail;
}

// The identity without the change time behind it.
std::string_view IdentityOnly(std::string_view rest)
{
    size_t end = rest.find_first_of("+=");
    return end == std::string_view::npos ? rest : rest.substr(0, end);
}

}  // namespace

std::string_view RecordIdentity(std::string_view record, bool sameSize, bool sameDate)
{
    size_t at = IdentityStart(record, sameSize, sameDate);
    return at == std::string_view::npos ? std::string_view() : IdentityOnly(record.substr(at));
}

bool ParseRecordStamp(std::string_view record, bool sameSize, bool sameDate, TRecordStamp& out)
{
    out = TRecordStamp();
    size_t at = IdentityStart(record, sameSize, sameDate);
    if (at == std::string_view::npos)
        return false;
    std::string_view size = sameSize ? record.substr(0, kSizeDigits)
                                     : record.substr(at - TailLength(false), kSizeDigits);
    if (!ParseHex(size, out.Size) || !ParseFileTime(record.substr(at - kTimeDigits, kTimeDigits), out.Modified))
        return false;
    std::string_view rest = record.substr(at);
    if (rest.empty())
        return true;
    std::string_view id = IdentityOnly(rest);
    size_t colon = id.find(':');
    if (colon == std::string_view::npos || !ParseHex(id.substr(0, colon), out.Device) ||
        !ParseHex(id.substr(colon + 1), out.Inode))
        return false;
    out.HasIdentity = true;
    std::string_view changed = rest.substr(id.size());
    if (changed.empty())
        return true;
    if (changed == "=")
        out.Changed = out.Modified;
    else if (changed.size() != 1 + kTimeDigits || changed[0] != '+' || !ParseFileTime(changed.substr(1), out.Changed))
        return false;
    out.HasChanged = true;
    return true;
}

namespace {

// The escaped name and folder of a record, and its fixed tail; false when the
// record is not whole.
bool RecordParts(std::string_view record, bool sameSize, bool sameDate, std::string_view& name,
                 std::string_view& folder, std::string_view& fixedTail, size_t& star)
{
    size_t lead = NameStart(sameSize, sameDate);
    size_t tail = TailLength(sameSize);
    // Names and folders are escaped, so the last "*" ends the folder; the
    // uncompared fixed fields and the identity follow it.
    // memrchr, not rfind: the tail after the "*" is dozens of bytes, which
    // rfind steps through one at a time, for every row of every set.
    const void* found = record.empty() ? nullptr : ::memrchr(record.data(), '*', record.size());
    if (!found)
        return false;
    star = size_t(static_cast<const char*>(found) - record.data());
    if (star < lead + 1)
        return false;
    if (record.size() - star - 1 < tail)
        return false;
    std::string_view middle = record.substr(lead, star + 1 - lead);
    fixedTail = record.substr(star + 1, tail);
    size_t q = middle.find('?');
    if (q == std::string_view::npos)
        return false;
    name = middle.substr(0, q);
    folder = middle.substr(q + 1, middle.size() - q - 2);
    return true;
}

}  // namespace

TRecordFields SplitRecord(std::string_view record, bool sameSize, bool sameDate)
{
    TRecordFields f;
    std::string_view name, folder, fixedTail;
    size_t star = 0;
    if (!RecordParts(record, sameSize, sameDate, name, folder, fixedTail, star))
        return f;
    size_t tail = TailLength(sameSize);
    f.SizeHex = std::string(sameSize ? record.substr(0, kSizeDigits) : fixedTail.substr(0, kSizeDigits));
    f.TimeHex = std::string(fixedTail.substr(tail - kTimeDigits));
    f.Name = UnescapeRecordText(name);
    f.Folder = UnescapeRecordText(folder);
    f.Identity = std::string(IdentityOnly(record.substr(star + 1 + tail)));
    return f;
}

TRecordText RecordText(std::string_view record, bool sameSize, bool sameDate)
{
    TRecordText t;
    std::string_view name, folder, fixedTail;
    size_t star = 0;
    if (!RecordParts(record, sameSize, sameDate, name, folder, fixedTail, star))
        return t;
    t.Name = name;
    t.Folder = folder;
    t.SizeHex = sameSize ? record.substr(0, kSizeDigits) : fixedTail.substr(0, kSizeDigits);
    t.TimeHex = fixedTail.substr(TailLength(sameSize) - kTimeDigits);
    return t;
}

void AppendUnescapedRecordText(std::string& out, std::string_view text) { AppendUnescaped(out, text); }

std::string RecordPath(std::string_view record, bool sameSize, bool sameDate)
{
    // Made straight from the record's text: the paths of a deep tree are
    // long, and every file of a bucket needs its own.
    std::string_view name, folder, fixedTail;
    size_t star = 0;
    if (!RecordParts(record, sameSize, sameDate, name, folder, fixedTail, star))
        return JoinPath({}, {});
    std::string out;
    out.reserve(folder.size() + 1 + name.size());
    AppendUnescaped(out, folder);
    if (out.empty() || out.back() != '/')
        out.push_back('/');
    AppendUnescaped(out, name);
    return out;
}
