#pragma once
// What one scan is asked to do, in one place: the run object and every worker
// stage read their settings from it.
#include "platform/ScanCriteria.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TContentCache;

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
    // That cache, once the run has begun to read it (while the walk runs);
    // without it the grouping stage reads it itself.
    std::shared_ptr<TContentCache> ContentCache;
    // When the walk began, by the content cache's clock (TContentCache::
    // NowSeconds); 0 when not known. Every look the walk made at a file was
    // at or after it, which lets the cache trust the change times the walk
    // recorded instead of looking at each file again.
    int64_t WalkStarted = 0;
    // What the walk leaves out; empty when exclusions are switched off, so the
    // walk never looks at the switch itself.
    std::vector<std::string> ExcludedFolders;
    std::vector<std::string> ExcludedNames;
    std::vector<std::string> ExcludedExts;
};
