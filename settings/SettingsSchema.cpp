#include "settings/SettingsSchema.h"

#include "platform/AppFiles.h"

namespace {

// Sections.
const char* const kOptions = "Options";
const char* const kChecked = "Checked";
const char* const kStartDirs = "StartDirs";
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

std::vector<std::string> ReadList(const TIniFile& ini, const char* section)
{
    std::vector<std::string> keys;
    ini.ReadSection(section, keys);
    return keys;
}

// A list is stored as its items' keys, each with the value 1.
void WriteList(TIniFile& ini, const char* section, const std::vector<std::string>& items)
{
    ini.EraseSection(section);
    for (const std::string& item : items)
        ini.WriteString(section, item, "1");
}

}  // namespace

TIniFile ProgramSettingsFile() { return TIniFile(ProgramFilePath(".INI")); }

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

TOptions LoadOptions(const TIniFile& ini, std::vector<TVolumeChoice> listed)
{
    TOptions o;
    o.SameName = ini.ReadBool(kOptions, kSameName, true);
    o.SameSize = ini.ReadBool(kOptions, kSameSize, true);
    o.SameDate = ini.ReadBool(kOptions, kSameDate, false);
    o.SameContents = ini.ReadBool(kOptions, kCompareContents, false);
    o.ShowVersion = ini.ReadBool(kOptions, kShowVersionInfo, false);
    o.KeepContentCache = ini.ReadBool(kOptions, kKeepContentCache, true);
    o.Color1 = ini.ReadInteger(kOptions, kColor1, 65535);
    o.Color2 = ini.ReadInteger(kOptions, kColor2, 16776960);
    // Only the low byte counts; any other value there means the Dupe$$$$ folder.
    switch (ini.ReadInteger(kOptions, kDeleteMode, dmTrash) & 0xFF) {
    case dmPermanent: o.DeleteMode = dmPermanent; break;
    case dmTrash: o.DeleteMode = dmTrash; break;
    default: o.DeleteMode = dmDupeFolder; break;
    }
    for (TVolumeChoice& v : listed) {
        v.StartFolder = ini.ReadString(kStartDirs, v.MountPoint, v.StartFolder);
        v.Checked = ini.ReadBool(kChecked, v.MountPoint, v.Checked);
    }
    o.Volumes = std::move(listed);
    return o;
}

void SaveOptions(TIniFile& ini, const TOptions& o)
{
    ini.WriteBool(kOptions, kSameName, o.SameName);
    ini.WriteBool(kOptions, kSameSize, o.SameSize);
    ini.WriteBool(kOptions, kSameDate, o.SameDate);
    ini.WriteBool(kOptions, kCompareContents, o.SameContents);
    ini.WriteBool(kOptions, kShowVersionInfo, o.ShowVersion);
    ini.WriteBool(kOptions, kKeepContentCache, o.KeepContentCache);
    ini.WriteInteger(kOptions, kColor1, o.Color1);
    ini.WriteInteger(kOptions, kColor2, o.Color2);
    ini.WriteInteger(kOptions, kDeleteMode, o.DeleteMode);
    // Volumes that are gone take their entries with them.
    ini.EraseSection(kChecked);
    ini.EraseSection(kStartDirs);
    for (const TVolumeChoice& v : o.Volumes) {
        ini.WriteBool(kChecked, v.MountPoint, v.Checked);
        ini.WriteString(kStartDirs, v.MountPoint, v.StartFolder);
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

void SaveExclusions(TIniFile& ini, const TExclusions& e)
{
    WriteList(ini, kExcludedFolders, e.Folders);
    WriteList(ini, kExcludedFiles, e.Names);
    WriteList(ini, kExcludedExtensions, e.Extensions);
    WriteList(ini, kProtectedFolders, e.Protected);
    ini.WriteBool(kOptions, kExclusions, e.Enabled);
}

bool IsFirstStart(const TIniFile& ini) { return ini.ReadBool(kOptions, kFirstTime, true); }

void MarkStarted(TIniFile& ini) { ini.WriteBool(kOptions, kFirstTime, false); }

TWindowPlacement LoadWindowPlacement(const TIniFile& ini) { return LoadWindowPlacement(ini, TWindowPlacement()); }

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
