#pragma once
// Rows for the grid as the grouping stage hands them over, written by hand.
#include "engine/FoundRow.h"

#include <cstdint>
#include <string_view>

// shownDate is the packed local date the grid shows (0x2A4320A3 is 3 February
// 2001, 4:05 in the morning); the row has no time to the nanosecond, so a
// delete of its file finds it "changed since the scan".
inline TFoundRow FoundRow(std::string_view name, std::string_view folder, uint64_t size, uint32_t shownDate,
                          int32_t group)
{
    TFoundRow row;
    row.Name = name;
    row.Folder = folder;
    row.Size = size;
    row.ShownDate = shownDate;
    row.Group = group;
    return row;
}
