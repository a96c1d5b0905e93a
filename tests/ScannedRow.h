#pragma once
// Lists a real file in the grid as a scan would: its size and modified time
// (as shown, and to the nanosecond) as they are now. The delete checks each
// file against its row just before it goes, so a row made up by hand would be
// "changed since the scan".
#include "app/DupesGridModel.h"
#include "engine/FileRecord.h"
#include "platform/PathUtil.h"

#include <cstdint>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

inline std::string ScannedHex(uint64_t value, int digits)
{
    char text[17];
    std::snprintf(text, sizeof text, "%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

inline void AddScannedRow(TDupesGridModel& grid, const std::string& path, int32_t group)
{
    struct stat st;
    ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
    grid.AddDuplicateRow(std::string(BaseName(path)), std::string(DirName(path)), ScannedHex(uint64_t(st.st_size), 16),
                         ScannedHex(PackDosDateTime(st.st_mtime), 8), group, FileTimeHex(FileTimeOf(st.st_mtim)));
}
