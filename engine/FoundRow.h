#pragma once
// One file of a set of duplicates, as the grouping stage hands it to a front
// end. Its figures are numbers: the work files' text forms end at the stage
// that reads them.
#include "engine/FileRecord.h"

#include <cstdint>
#include <string_view>

struct TFoundRow {
    std::string_view Name;    // as the file system gave it
    std::string_view Folder;  // as the file system gave it
    uint64_t Size = 0;
    // The modified time as the scan saw it, to the nanosecond, which the
    // check before a removal compares; and the local date and time the grid
    // shows for it, packed (PackDosDateTime). A record that was not whole
    // has neither: HasTime false and ShownDate 0, which is no date.
    TFileTime Modified;
    uint32_t ShownDate = 0;
    bool HasTime = false;
    int32_t Group = 0;  // 1, 2, ... in the order the sets are found
};
