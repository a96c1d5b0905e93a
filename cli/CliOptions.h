#pragma once
#include "cli/HeadlessScan.h"
#include "removal/KeepRules.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TUnreadableLog;

// What the run does with the sets it finds.
enum class TCliAction { List, Trash, Delete, Link, Reflink, Undo };

struct TCliOptions {
    TScanSettings Settings;
    bool ShowHelp = false;
    bool ShowVersion = false;
    bool NullSeparated = false;  // -0: raw paths ended by NUL, sets by an extra NUL
    TCliAction Action = TCliAction::List;
    // Which file of each set stays: the rule's choice (when HasKeepRule) and
    // every file below a KeepIn folder.
    bool HasKeepRule = false;
    TKeepRule Keep = TKeepRule::First;
    std::vector<std::string> KeepIn;
    bool DryRun = false;
    std::string JournalPath;  // empty: the window's journal
};

// Exit statuses beside 0, 1, 2 and the signals'.
inline constexpr int kExitSomeLeft = 3;  // some files were not acted upon (or not restored)
inline constexpr int kExitRefused = 4;   // nothing was done: a volume cannot share extents, or the journal is busy

// Parses the arguments (without the program name). Returns an empty text on
// success, else the reason to print before the usage. Folder names and
// exclusions come back byte for byte, whatever their encoding.
std::string ParseCliOptions(const std::vector<std::string>& args, TCliOptions& out);
// The synopsis, printed with the reason of a usage error.
std::string CliUsage();
// The synopsis and what the options and the exit statuses mean (--help).
std::string CliHelp();
// "pairsift-cli 1.0.0"
std::string CliVersionLine();

// A path for the output: "\" is written "\\", line feed "\n", carriage return
// "\r", any other control character (0x01-0x1F, 0x7F, and the C1 controls:
// a byte 0x80-0x9F that is not part of valid UTF-8, or U+0080-U+009F in
// UTF-8, each of its bytes) "\x" and two lowercase hex digits, so that no name
// can move the cursor or steer the terminal.
std::string EscapeOutputPath(const std::string& path);
// The same, added to the end of out.
void AppendOutputPath(std::string& out, std::string_view path);

// "Found 1 duplicate in 1 set based on name, size.": the properties in the
// order the options are listed.
std::string SummaryLine(int64_t duplicates, int64_t sets, const TScanSettings& settings);

// The text cut in the middle ("head...tail") to at most columns terminal
// cells, so a progress line never wraps; wide characters take two cells,
// combining ones none, a byte that is not UTF-8 one.
std::string FitToColumns(const std::string& text, int columns);
// Empty, else the reason the run cannot go on: a folder given relative to a
// current folder that no longer exists.
std::string LostCurrentFolder(const TScanSettings& settings);
// Makes each folder exclusion absolute and resolves it through the file
// system, as the walk names folders. Returns a warning for each that names no
// existing folder (it is kept, made absolute).
std::vector<std::string> ResolveExcludedFolders(TScanSettings& settings);

// The folder to make the work folder in: TMPDIR when it names a folder this
// user can write to, else /tmp. tmpdirValue is TMPDIR's value (null when unset).
std::string WorkFolderParent(const char* tmpdirValue);

// The warning about what the scan could not read, with the first paths;
// empty when it read everything.
std::string UnreadableWarning(const TUnreadableLog& log);
