#pragma once
// What the command line does with the sets it found when asked to act: the
// keep rules choose the file that stays, the others go to the removal
// library as one plan, checked again file by file and recorded in the
// journal the window's Undo reads too.
#include "cli/CliOptions.h"
#include "removal/DeleteChecked.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// One file of a set as the scan listed it.
struct TFoundFile {
    std::string Path;  // the kernel's bytes
    uint64_t Size = 0;
    uint32_t Date = 0;  // packed as the scan's date field
};

// The plan the keep rules give: in each set the rule's file and every file
// below a --keep-in folder stay, the others are checked. With --keep-in
// alone, a set without a file there is left out. KeptOf names, per item,
// the file it would be linked to (the first kept file).
struct TCliPlan {
    TDeletePlan Plan;
    std::vector<std::string> KeptOf;
};
TCliPlan BuildCliPlan(const std::vector<std::vector<TFoundFile>>& sets, const TCliOptions& options);

// The journal a run acts with: --journal, else the window's.
std::string CliJournalPath(const TCliOptions& options);

// Runs the action on the plan (or only prints it with --dry-run); returns the
// exit status. Files acted on go to out, one a line; files left, with their
// reason, and the summary to err. stop cancels before the next file.
int RunCliAction(const TCliPlan& plan, const TCliOptions& options, const std::atomic<bool>& stop, std::string& out,
                 std::string& err);
// --undo: returns the exit status; the summary and what stays to err.
int RunCliUndo(const TCliOptions& options, std::string& err);
