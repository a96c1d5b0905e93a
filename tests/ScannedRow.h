#pragma once
// Lists a real file in the grid as a scan would: its size and modified time
// (as shown, and to the nanosecond) as they are now. The delete checks each
// file against its row just before it goes, so a row made up by hand would be
// "changed since the scan".
#include "app/DupesGridModel.h"
#include "engine/FileRecord.h"
#include "platform/PathUtil.h"
#include "tests/FoundRows.h"

#include <cstdint>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

inline void AddScannedRow(TDupesGridModel& grid, const std::string& path, int32_t group)
{
    struct stat st;
    ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
    TFoundRow row = FoundRow(BaseName(path), DirName(path), uint64_t(st.st_size), PackDosDateTime(st.st_mtime), group);
    row.Modified = FileTimeOf(st.st_mtim);
    row.HasTime = true;
    grid.AddDuplicateRow(row);
}
