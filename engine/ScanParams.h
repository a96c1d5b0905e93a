#pragma once
// What one scan is asked to do, in one place: the run object and every worker
// stage read their settings from it.
#include "platform/ScanCriteria.h"

#include <string>
#include <vector>

struct TScanParams {
    // The prefix of the work files (WorkBase.000, ...) the stages hand on.
    std::string WorkBase;
    // Folders to walk, as absolute paths.
    std::vector<std::string> StartFolders;
    // The properties that make two files duplicates, and whether the version
    // stage runs after grouping (where one is supplied).
    TScanCriteria Criteria;
    // Where a content comparison keeps what it learnt for the next scan;
    // empty: nothing is kept and every file is read.
    std::string ContentCacheFolder;
    // What the walk leaves out; empty when exclusions are switched off, so the
    // walk never looks at the switch itself.
    std::vector<std::string> ExcludedFolders;
    std::vector<std::string> ExcludedNames;
    std::vector<std::string> ExcludedExts;
};
