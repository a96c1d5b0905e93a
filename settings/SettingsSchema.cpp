/*
 * Maps the program's options, exclusion lists and window placement to sections and keys of the
 * settings file and back. Loading gives a default for what is missing or unreadable, so a file
 * that does not exist yet loads as well. Lists go through WriteList and ReadList, which encode
 * items that a key could not hold unchanged. Search folders are stored twice, by mount point and
 * as a numbered list, and loading prefers the numbered one. A refused write throws from TIniFile
 * and passes through to the caller.
 */
#include "settings/SettingsSchema.h"

#include "platform/AppFiles.h"
#include "platform/Hex.h"

#include <string_view>
#include <utility>

#include <algorithm>

namespace {

// Sections.
const char* const kOptions = "Options";
const char* const kChecked = "Checked";
const char* const kStartDirs = "StartDirs";
const char* const kSearchFolders = "SearchFolders";
const char* const kExcludedFolders = "Excluded Folders";
const char* const kExcludedFiles = "Excluded Files";
const char* const kExcludedExtensions = "Excluded Extensions";
const char* const kProtectedFolders = "Protected Folders";
const char* const kMainWindow = "Main Window";
const char* const kColumnWidths = "Column Widths";

// Keys of [Options].
const char* const kSameName = "Same Name";
const char* const kSameSize = "Same Size";
const char* const kSameDate = "Same Date";
const char* const kCompareContents = "Compare Contents";
const char* const kShowVersionInfo = "Show Version Info";
const char* const kKeepContentCache = "Keep Content Cache";
const char* const kColor1 = "Color1";
const char* const kColor2 = "Color2";
const char* const kDeleteMode = "Delete Mode";
const char* const kExclusions = "Exclusions";
const char* const kFirstTime = "First Time";

// Keys of [Column Widths]: the grid's column numbers; 5 is the Version column.
const char* const kColumnKeys[] = {"", "1", "2", "3", "4", "5"};

// A list is stored as its items' keys, one entry each. An item that would not
// read back as itself from a key (an "=" in it, a line break or other control
// byte, a blank at either end, bytes that are not UTF-8) is written
// percent-encoded with the value kEncoded; every other item is written as it
// is with the value 1, as it always was, so files written before read the
// same and the usual entries stay readable.
const char* const kPlain = "1";
const char* const kEncoded = "%";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The length of the well-formed UTF-8 character at s[i], or 0.
size_t Utf8CharLength(std::string_view s, size_t i)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    if (c < 0x80)
        return 1;
    // C0 and C1 could only begin overlong forms, and nothing above F4 begins a valid code point,
    // so these give 0, as does a continuation byte standing first. For example E2 82 AC gives 3,
    // but E2 82 at the end of the text gives 0.
    size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (len == 0 || i + len > s.size())
        return 0;
    for (size_t k = 1; k < len; ++k)
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
    // Reading a second byte is in bounds here, since len is at least 2 and was checked against the
    // size.
    const unsigned char second = byte(i + 1);
    // Overlong forms, UTF-16 surrogates and code points above U+10FFFF.
    if ((c == 0xE0 && second < 0xA0) || (c == 0xED && second > 0x9F) || (c == 0xF0 && second < 0x90) ||
        (c == 0xF4 && second > 0x8F))
        return 0;
    return len;
}

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// A "%" alone is no reason to encode: "50%" is stored as it is with the value 1, and ReadList does
// not decode such an entry.
bool NeedsEncoding(std::string_view item)
{
    if (!item.empty() && (IsBlank(item.front()) || IsBlank(item.back())))
        return true;
    for (size_t i = 0; i < item.size();) {
        const unsigned char c = static_cast<unsigned char>(item[i]);
        if (c == '=' || IsControl(c))
            return true;
        const size_t len = Utf8CharLength(item, i);
        if (len == 0)
            return true;
        i += len;
    }
    return false;
}

// Once an item is encoded, its own "%" must be encoded too, or Decode could take it for the start
// of an escape. So " a%" becomes "%20a%25". Blanks inside the item stay, because only those at the
// ends are trimmed when a key is read.
std::string Encode(std::string_view item)
{
    std::string out;
    for (size_t i = 0; i < item.size();) {
        const unsigned char c = static_cast<unsigned char>(item[i]);
        const size_t len = Utf8CharLength(item, i);
        const bool atEnd = i == 0 || i + 1 == item.size();
        // Well-formed multi-byte characters are copied whole and stay readable in the file. A
        // malformed byte is escaped alone and the scan resumes at the very next byte, so nothing
        // after it is lost.
        if (len > 1) {
            out.append(item.substr(i, len));
            i += len;
            continue;
        }
        if (len == 0 || c == '%' || c == '=' || IsControl(c) || (atEnd && IsBlank(char(c)))) {
            out += '%';
            AppendHex(out, c, 2);
        } else {
            out += char(c);
        }
        ++i;
    }
    return out;
}

// A "%" not followed by two hexadecimal digits stays as it is.
std::string Decode(std::string_view key)
{
    std::string out;
    for (size_t i = 0; i < key.size(); ++i) {
        if (key[i] == '%' && i + 2 < key.size() && HexDigitValue(key[i + 1]) >= 0 && HexDigitValue(key[i + 2]) >= 0) {
            out += char(HexDigitValue(key[i + 1]) * 16 + HexDigitValue(key[i + 2]));
            // Skipping both digits keeps a decoded "%" from being looked at again: "%2541" gives
            // "%41", not "A".
            i += 2;
        } else {
            out += key[i];
        }
    }
    return out;
}

// The value decides whether the key is decoded, never the look of the key, so a plain item that
// happens to contain "%20" comes back unchanged. File order is kept, and a missing section gives
// an empty list.
std::vector<std::string> ReadList(const TIniFile& ini, const char* section)
{
    std::vector<std::pair<std::string, std::string>> entries;
    ini.ReadSectionEntries(section, entries);
    std::vector<std::string> items;
    items.reserve(entries.size());
    for (const auto& [key, value] : entries)
        items.push_back(value == kEncoded ? Decode(key) : key);
    return items;
}

// The section is replaced in one write rather than entry by entry, since WriteString would merge
// items that differ only in case. An empty list leaves no section behind.
void WriteList(TIniFile& ini, const char* section, const std::vector<std::string>& items)
{
    std::vector<std::pair<std::string, std::string>> entries;
    entries.reserve(items.size());
    for (const std::string& item : items)
        entries.emplace_back(NeedsEncoding(item) ? std::make_pair(Encode(item), std::string(kEncoded))
                                                 : std::make_pair(item, std::string(kPlain)));
    ini.ReplaceSection(section, entries);
}

}  // namespace

TIniFile ProgramSettingsFile() { return TIniFile(ProgramFilePath(".INI")); }

// One trailing slash is dropped, so "/home/" becomes "/home", while the root "/" stays as it is.
// Folders that occur twice are returned twice.
std::vector<std::string> TOptions::CheckedStartFolders() const
{
    std::vector<std::string> folders;
    for (const TVolumeChoice& v : Volumes) {
        if (!v.Checked || v.StartFolder.empty())
            continue;
        std::string folder = v.StartFolder;
        if (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        folders.push_back(folder);
    }
    return folders;
}

// listed supplies the volumes and their defaults only when the file has no numbered search
// folders; otherwise it is ignored.
TOptions LoadOptions(const TIniFile& ini, std::vector<TVolumeChoice> listed)
{
    TOptions o;
    o.Criteria.SameName = ini.ReadBool(kOptions, kSameName, true);
    o.Criteria.SameSize = ini.ReadBool(kOptions, kSameSize, true);
    o.Criteria.SameDate = ini.ReadBool(kOptions, kSameDate, false);
    o.Criteria.SameContents = ini.ReadBool(kOptions, kCompareContents, false);
    o.Criteria.ShowVersion = ini.ReadBool(kOptions, kShowVersionInfo, false);
    o.KeepContentCache = ini.ReadBool(kOptions, kKeepContentCache, true);
    o.Color1 = ini.ReadInteger(kOptions, kColor1, 65535);
    o.Color2 = ini.ReadInteger(kOptions, kColor2, 16776960);
    // Only the low byte counts; any other value there means the Dupe$$$$ folder.
    switch (ini.ReadInteger(kOptions, kDeleteMode, dmTrash) & 0xFF) {
    // A missing or non-numeric value has already become dmTrash through the default above, whereas
    // a stored 3 is a number and falls through to dmDupeFolder.
    case dmPermanent:
        o.DeleteMode = dmPermanent;
        break;
    case dmTrash:
        o.DeleteMode = dmTrash;
        break;
    default:
        o.DeleteMode = dmDupeFolder;
        break;
    }
    // Numbered keys: a folder's name may hold any character a key cannot.
    std::vector<TVolumeChoice> stored;
    for (int n = 1;; ++n) {
        const std::string folder = ini.ReadString(kSearchFolders, "Folder" + std::to_string(n), std::string());
        // The first missing or empty number ends the list, so a gap hides what follows it: with
        // Folder1 and Folder3 present, only Folder1 is read.
        if (folder.empty())
            break;
        // A folder without its own Search key counts as checked. The mount point stays empty,
        // which SaveOptions relies on to tell these entries from listed volumes.
        stored.push_back({std::string(), folder, ini.ReadBool(kSearchFolders, "Search" + std::to_string(n), true)});
    }
    if (!stored.empty()) {
        o.Volumes = std::move(stored);
        return o;
    }
    for (TVolumeChoice& v : listed) {
        // A volume the file does not know keeps the start folder and check mark it came with.
        v.StartFolder = ini.ReadString(kStartDirs, v.MountPoint, v.StartFolder);
        v.Checked = ini.ReadBool(kChecked, v.MountPoint, v.Checked);
    }
    o.Volumes = std::move(listed);
    return o;
}

void SaveOptions(TIniFile& ini, const TOptions& o)
{
    ini.WriteBool(kOptions, kSameName, o.Criteria.SameName);
    ini.WriteBool(kOptions, kSameSize, o.Criteria.SameSize);
    ini.WriteBool(kOptions, kSameDate, o.Criteria.SameDate);
    ini.WriteBool(kOptions, kCompareContents, o.Criteria.SameContents);
    ini.WriteBool(kOptions, kShowVersionInfo, o.Criteria.ShowVersion);
    ini.WriteBool(kOptions, kKeepContentCache, o.KeepContentCache);
    ini.WriteInteger(kOptions, kColor1, o.Color1);
    ini.WriteInteger(kOptions, kColor2, o.Color2);
    // A replacing mode is chosen for one command only; the stored choice stays.
    if (!IsReplacingMode(o.DeleteMode))
        ini.WriteInteger(kOptions, kDeleteMode, o.DeleteMode);
    // Volumes that are gone take their entries with them.
    ini.EraseSection(kChecked);
    ini.EraseSection(kStartDirs);
    std::vector<std::string> volumes;
    for (const TVolumeChoice& v : o.Volumes) {
        // Entries loaded from the numbered list have no mount point to serve as a key; they are
        // saved only in the numbered list below.
        if (v.MountPoint.empty())
            continue;
        // Several entries may share a mount point, but it has one key per section. The first gives
        // the start folder, and the volume counts as checked if any of them is: "/data" unchecked
        // and then "/data" checked stores the first folder with a check mark.
        const bool first = std::find(volumes.begin(), volumes.end(), v.MountPoint) == volumes.end();
        if (first) {
            volumes.push_back(v.MountPoint);
            ini.WriteBool(kChecked, v.MountPoint, v.Checked);
            ini.WriteString(kStartDirs, v.MountPoint, v.StartFolder);
        } else if (v.Checked) {
            ini.WriteBool(kChecked, v.MountPoint, true);
        }
    }
    // Erasing first matters when the list has become shorter: going from three folders to two
    // would otherwise leave the old Folder3 to be loaded again.
    ini.EraseSection(kSearchFolders);
    int n = 0;
    for (const TVolumeChoice& v : o.Volumes) {
        if (v.StartFolder.empty())
            continue;
        // The count moves on only for entries that are written, so the numbers have no gap, at
        // which LoadOptions would stop.
        ++n;
        ini.WriteString(kSearchFolders, "Folder" + std::to_string(n), v.StartFolder);
        ini.WriteBool(kSearchFolders, "Search" + std::to_string(n), v.Checked);
    }
}

TExclusions LoadExclusions(const TIniFile& ini)
{
    TExclusions e;
    e.Enabled = ini.ReadBool(kOptions, kExclusions, true);
    e.Folders = ReadList(ini, kExcludedFolders);
    e.Names = ReadList(ini, kExcludedFiles);
    e.Extensions = ReadList(ini, kExcludedExtensions);
    e.Protected = ReadList(ini, kProtectedFolders);
    return e;
}

// The lists are written even when Enabled is false, so switching exclusions off does not lose
// them.
void SaveExclusions(TIniFile& ini, const TExclusions& e)
{
    WriteList(ini, kExcludedFolders, e.Folders);
    WriteList(ini, kExcludedFiles, e.Names);
    WriteList(ini, kExcludedExtensions, e.Extensions);
    WriteList(ini, kProtectedFolders, e.Protected);
    ini.WriteBool(kOptions, kExclusions, e.Enabled);
}

// True until MarkStarted has stored its value, including when there is no settings file at all.
bool IsFirstStart(const TIniFile& ini) { return ini.ReadBool(kOptions, kFirstTime, true); }

void MarkStarted(TIniFile& ini) { ini.WriteBool(kOptions, kFirstTime, false); }

TWindowPlacement LoadWindowPlacement(const TIniFile& ini) { return LoadWindowPlacement(ini, TWindowPlacement()); }

// Each value falls back on its own to the one in defaults, so a partly filled section is fine.
// ColumnWidths[0] has no key and always comes from defaults; column 5 is kept apart in
// VersionWidth.
TWindowPlacement LoadWindowPlacement(const TIniFile& ini, const TWindowPlacement& defaults)
{
    TWindowPlacement p = defaults;
    for (int n = 1; n <= 4; ++n)
        p.ColumnWidths[n] = ini.ReadInteger(kColumnWidths, kColumnKeys[n], p.ColumnWidths[n]);
    p.VersionWidth = ini.ReadInteger(kColumnWidths, kColumnKeys[5], p.VersionWidth);
    p.Left = ini.ReadInteger(kMainWindow, "Left", p.Left);
    p.Top = ini.ReadInteger(kMainWindow, "Top", p.Top);
    p.Width = ini.ReadInteger(kMainWindow, "Width", p.Width);
    p.Height = ini.ReadInteger(kMainWindow, "Height", p.Height);
    p.Maximized = ini.ReadBool(kMainWindow, "Maximized", p.Maximized);
    return p;
}

void SaveWindowPlacement(TIniFile& ini, const TWindowPlacement& p)
{
    for (int n = 1; n <= 4; ++n)
        ini.WriteInteger(kColumnWidths, kColumnKeys[n], p.ColumnWidths[n]);
    ini.WriteInteger(kColumnWidths, kColumnKeys[5], p.VersionWidth);
    ini.WriteBool(kMainWindow, "Maximized", p.Maximized);
    ini.WriteInteger(kMainWindow, "Left", p.Left);
    ini.WriteInteger(kMainWindow, "Top", p.Top);
    ini.WriteInteger(kMainWindow, "Width", p.Width);
    ini.WriteInteger(kMainWindow, "Height", p.Height);
}
