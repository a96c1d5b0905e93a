#include "settings/IniFile.h"

#include "platform/Exceptions.h"
#include "platform/FileHandle.h"
#include "platform/Hex.h"
#include "platform/LineCompare.h"
#include "platform/PathUtil.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

// The file is read whole at every call and, for a change, written whole to a
// temporary file beside it that is then renamed over it. So an interrupted or
// refused write (full disk, read-only folder, crash) leaves the previous
// settings as they were, never a truncated file.
//
// Layout rules beyond the basic "[section]" and "key=value" lines:
// - A line with "=" is an entry; its key is the text before the first "=",
//   without surrounding blanks. So every key the program writes (paths with
//   "[", ";", "$" or blanks inside) is found again as an entry, never mistaken
//   for a header or a comment.
// - A line without "=" that starts with "[" and holds "]" is a section header;
//   any other line without "=" (blank lines, comments) is kept but ignored.
// - A section that occurs twice in a hand-edited file is read and written in
//   its first occurrence; erasing it removes every occurrence, so no stale
//   copy takes over its name afterwards.

namespace {

constexpr size_t kMaxValueChars = 1023;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool ParseHeader(std::string_view line, std::string_view& name)
{
    if (line.find('=') != std::string_view::npos)
        return false;
    line = Trim(line);
    if (line.empty() || line.front() != '[')
        return false;
    size_t close = line.find(']');
    if (close == std::string_view::npos)
        return false;
    name = Trim(line.substr(1, close - 1));
    return true;
}

bool ParseEntry(std::string_view line, std::string_view& key, std::string_view& value)
{
    size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return false;
    key = Trim(line.substr(0, eq));
    value = line.substr(eq + 1);
    return true;
}

// The name a key is stored and found under: what reading it back gives.
std::string_view KeyName(std::string_view key) { return Trim(key.substr(0, key.find('='))); }

// A line break inside a name or value would end its line early and let the
// rest pass for further entries or a section of its own.
std::string OneLine(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c == '\r' || c == '\n')
            c = ' ';
    return out;
}

// The file's lines without their line ends. False with errno set when the
// file cannot be read (ENOENT when it is missing).
bool LoadLines(const std::string& path, std::vector<std::string>& lines)
{
    lines.clear();
    TFileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.IsOpen())
        return false;
    std::string data;
    char buf[65536];
    for (;;) {
        ssize_t n = ReadSome(file.Get(), buf, sizeof buf);
        if (n < 0)
            return false;  // the handle's close keeps errno
        if (n == 0)
            break;
        data.append(buf, static_cast<size_t>(n));
    }
    std::string_view rest(data);
    if (rest.substr(0, 3) == "\xEF\xBB\xBF")  // a byte-order mark left by an editor
        rest.remove_prefix(3);
    while (!rest.empty()) {
        size_t lf = rest.find('\n');
        std::string_view line = rest.substr(0, lf);
        rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.emplace_back(line);
    }
    return true;
}

struct SectionSpan {
    size_t header;  // index of the header line
    size_t end;     // index of the next header, or the line count
};

std::vector<SectionSpan> FindSections(const std::vector<std::string>& lines, std::string_view section)
{
    std::vector<SectionSpan> spans;
    std::string_view wanted = Trim(section);
    bool inside = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view name;
        if (!ParseHeader(lines[i], name))
            continue;
        if (inside)
            spans.back().end = i;
        inside = SameTextNoCase(name, wanted);
        if (inside)
            spans.push_back({i, lines.size()});
    }
    return spans;
}

// Replaces the file's content with these lines, or leaves it untouched and
// returns false.
bool SaveLines(const std::string& path, const std::vector<std::string>& lines)
{
    std::string data;
    for (const std::string& line : lines) {
        data += line;
        data += "\r\n";
    }

    // A settings file that is a symbolic link stays one: the link's target is
    // replaced, not the link.
    std::string target = path;
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }
    bool existed = ::stat(target.c_str(), &st) == 0;

    static std::atomic<unsigned> serial{0};
    std::string folder(DirName(target));
    std::string stem = JoinPath(folder, "." + std::string(BaseName(target)) + "." + std::to_string(::getpid()) + ".");
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = stem + std::to_string(serial++) + ".tmp";
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    // The new file keeps the permissions the user gave the old one.
    if (existed)
        ::fchmod(fd, st.st_mode & 07777);
    // The data reaches the disk before the rename, so a crash of the system
    // leaves the old file or the whole new one, never an empty one.
    bool ok = WriteFull(fd, data.data(), data.size()) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

// Counts characters as UTF-8 lead bytes, so a cut never splits a character.
std::string_view CutToChars(std::string_view s, size_t maxChars)
{
    size_t chars = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
            continue;
        if (chars == maxChars)
            return s.substr(0, i);
        ++chars;
    }
    return s;
}

// An optional sign and decimal digits, or "$" and hexadecimal digits, with
// nothing else; the value must lie in the 32-bit signed range.
bool ParseInteger(std::string_view s, int32_t& out)
{
    if (s.empty())
        return false;
    int64_t value = 0;
    bool negative = false;
    int base = 10;
    if (s.front() == '$') {
        base = 16;
        s.remove_prefix(1);
    } else if (s.front() == '+' || s.front() == '-') {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty())
        return false;
    for (char c : s) {
        int d = HexDigitValue(c);
        if (d < 0 || d >= base)
            return false;
        value = value * base + d;
        if (value > int64_t(INT32_MAX) + 1)  // stops growth long before int64 overflows
            return false;
    }
    if (negative)
        value = -value;
    if (value < INT32_MIN || value > INT32_MAX)
        return false;
    out = static_cast<int32_t>(value);
    return true;
}

// A value as it is read: without surrounding blanks or one pair of quotes,
// and at most kMaxValueChars characters.
std::string ValueText(std::string_view value)
{
    value = Trim(value);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(CutToChars(value, kMaxValueChars));
}

// Every occurrence of the section goes.
void EraseSpans(std::vector<std::string>& lines, const std::vector<SectionSpan>& spans)
{
    for (auto it = spans.rbegin(); it != spans.rend(); ++it)
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(it->header),
                    lines.begin() + static_cast<std::ptrdiff_t>(it->end));
}

}  // namespace

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

std::string TIniFile::ReadString(const std::string& section, const std::string& key, const std::string& def) const
{
    std::vector<std::string> lines;
    if (!LoadLines(fileName_, lines))
        return def;
    std::vector<SectionSpan> spans = FindSections(lines, section);
    if (spans.empty())
        return def;
    std::string_view wanted = KeyName(key);
    for (size_t i = spans.front().header + 1; i < spans.front().end; ++i) {
        std::string_view name, value;
        if (!ParseEntry(lines[i], name, value) || !SameTextNoCase(name, wanted))
            continue;
        return ValueText(value);
    }
    return def;
}

int32_t TIniFile::ReadInteger(const std::string& section, const std::string& key, int32_t def) const
{
    std::string text = ReadString(section, key, std::string());
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.replace(0, 2, "$");
    int32_t value;
    return ParseInteger(text, value) ? value : def;
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool def) const
{
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TIniFile::ReadSection(const std::string& section, std::vector<std::string>& keys) const
{
    keys.clear();
    std::vector<std::string> lines;
    if (!LoadLines(fileName_, lines))
        return;
    std::vector<SectionSpan> spans = FindSections(lines, section);
    if (spans.empty())
        return;
    for (size_t i = spans.front().header + 1; i < spans.front().end; ++i) {
        std::string_view name, value;
        if (ParseEntry(lines[i], name, value))
            keys.emplace_back(name);
    }
}

void TIniFile::ReadSectionEntries(const std::string& section,
                                  std::vector<std::pair<std::string, std::string>>& entries) const
{
    entries.clear();
    std::vector<std::string> lines;
    if (!LoadLines(fileName_, lines))
        return;
    std::vector<SectionSpan> spans = FindSections(lines, section);
    if (spans.empty())
        return;
    for (size_t i = spans.front().header + 1; i < spans.front().end; ++i) {
        std::string_view name, value;
        if (ParseEntry(lines[i], name, value))
            entries.emplace_back(std::string(name), ValueText(value));
    }
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value)
{
    std::vector<std::string> lines;
    if (!LoadLines(fileName_, lines) && errno != ENOENT && errno != ENOTDIR)
        throw Exception("Unable to write to " + fileName_);
    const std::string flatKey = OneLine(Trim(key));
    std::string entry = flatKey + "=" + OneLine(value);
    std::vector<SectionSpan> spans = FindSections(lines, section);
    if (spans.empty()) {
        lines.push_back("[" + OneLine(Trim(section)) + "]");
        lines.push_back(entry);
    } else {
        const SectionSpan& span = spans.front();
        std::string_view wanted = KeyName(flatKey);
        size_t insertAt = span.header + 1;
        bool replaced = false;
        for (size_t i = span.header + 1; i < span.end && !replaced; ++i) {
            std::string_view name, old;
            if (!ParseEntry(lines[i], name, old))
                continue;
            if (SameTextNoCase(name, wanted)) {
                lines[i] = entry;
                replaced = true;
            }
            insertAt = i + 1;
        }
        if (!replaced)
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), entry);
    }
    if (!SaveLines(fileName_, lines))
        throw Exception("Unable to write to " + fileName_);
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int32_t value)
{
    WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& key, bool value)
{
    WriteString(section, key, value ? "1" : "0");
}

void TIniFile::EraseSection(const std::string& section)
{
    std::vector<std::string> lines;
    if (!LoadLines(fileName_, lines)) {
        if (errno == ENOENT || errno == ENOTDIR)  // no file: nothing to erase
            return;
        throw Exception("Unable to write to " + fileName_);
    }
    std::vector<SectionSpan> spans = FindSections(lines, section);
    if (spans.empty())
        return;
    EraseSpans(lines, spans);
    if (!SaveLines(fileName_, lines))
        throw Exception("Unable to write to " + fileName_);
}

void TIniFile::ReplaceSection(const std::string& section,
                              const std::vector<std::pair<std::string, std::string>>& entries)
{
    std::vector<std::string> lines;
    if (!LoadLines(fileName_, lines)) {
        if (errno != ENOENT && errno != ENOTDIR)
            throw Exception("Unable to write to " + fileName_);
        if (entries.empty())  // no file and nothing to write: nothing to do
            return;
    }
    std::vector<SectionSpan> spans = FindSections(lines, section);
    if (spans.empty() && entries.empty())
        return;
    EraseSpans(lines, spans);
    if (!entries.empty()) {
        lines.push_back("[" + OneLine(Trim(section)) + "]");
        for (const auto& [key, value] : entries)
            lines.push_back(OneLine(Trim(key)) + "=" + OneLine(value));
    }
    if (!SaveLines(fileName_, lines))
        throw Exception("Unable to write to " + fileName_);
}
