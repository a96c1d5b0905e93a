#pragma once
// Every section and key of the settings file, and the typed structs the
// program keeps in them. The dialogs and the main window read and write the
// file only through these functions, so the layout of the file (key names,
// value forms, the order entries are written in) is decided here alone.
//
// Each Save function raises Exception("Unable to write to " + path) when the
// file refuses a write; what was written before the refusal stays written.
#include "platform/ScanCriteria.h"
#include "settings/DeleteMode.h"
#include "settings/IniFile.h"

#include <cstdint>
#include <string>
#include <vector>

// The settings file of this program: the program's path with ".INI".
TIniFile ProgramSettingsFile();

// One folder of the options dialog's list of folders to search, and
// whether it is searched; MountPoint is the volume it lies on ("" when not
// known). Stored in order under [SearchFolders]; builds that know only one
// start folder per volume read [Checked] and [StartDirs], which keep the
// first folder of each volume.
struct TVolumeChoice {
    std::string MountPoint;
    std::string StartFolder;  // the kernel's bytes
    bool Checked = false;
};

// [Options] as the options dialog edits it, with the volumes.
struct TOptions {
    TScanCriteria Criteria;
    // A content comparison keeps what it learnt for the next scan.
    bool KeepContentCache = true;
    // The grid's two shading colours, as red + 256 * green + 65536 * blue.
    int32_t Color1 = 65535;     // yellow
    int32_t Color2 = 16776960;  // aqua
    TDeleteMode DeleteMode = dmTrash;
    std::vector<TVolumeChoice> Volumes;

    // The start folders of the checked volumes in their order, each without
    // a trailing "/" (except the root); a volume without a folder is left out.
    std::vector<std::string> CheckedStartFolders() const;
};

// Reads [Options] and the folders to search: the stored list when there is
// one (its entries' MountPoint left empty), else, for each listed volume, its
// start folder and mark as an older build stored them; the listed folder and
// mark stand where nothing is stored. A stored folder comes back as stored:
// whether it still suits its volume is the caller's judgement.
TOptions LoadOptions(const TIniFile& ini, std::vector<TVolumeChoice> listed);
// Writes [Options]'s option keys, then replaces [SearchFolders] with the
// given folders and [Checked] and [StartDirs] with the first folder of each
// volume (checked when any folder on it is).
void SaveOptions(TIniFile& ini, const TOptions& options);

// What a scan ignores: the switch and the three lists (folder, file name and
// extension texts as the user typed them, UTF-8); and the folders whose files
// are shown but never checked, which the switch does not turn off.
struct TExclusions {
    bool Enabled = true;
    std::vector<std::string> Folders;
    std::vector<std::string> Names;
    std::vector<std::string> Extensions;
    std::vector<std::string> Protected;
};

TExclusions LoadExclusions(const TIniFile& ini);
// Replaces the four list sections (an empty list leaves none), then writes
// the switch.
void SaveExclusions(TIniFile& ini, const TExclusions& exclusions);

// True until MarkStarted has been written: the very first start offers
// default exclusions.
bool IsFirstStart(const TIniFile& ini);
void MarkStarted(TIniFile& ini);

// The main window's rectangle (the restored one while maximized) and the
// results grid's column widths.
struct TWindowPlacement {
    int Left = 10;
    int Top = 10;
    int Width = 512;
    int Height = 300;
    bool Maximized = false;
    // Columns 1 to 4 of the grid (0 is the check mark and is not stored).
    int ColumnWidths[5] = {0, 90, 210, 64, 100};
    // The Version column, kept while the column is hidden.
    int VersionWidth = 64;
};

TWindowPlacement LoadWindowPlacement(const TIniFile& ini);
// As above, with the values a missing key takes from defaults.
TWindowPlacement LoadWindowPlacement(const TIniFile& ini, const TWindowPlacement& defaults);
void SaveWindowPlacement(TIniFile& ini, const TWindowPlacement& placement);
