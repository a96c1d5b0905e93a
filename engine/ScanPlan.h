#pragma once
// Figures of a scan that the window's controller and the headless front end
// must agree on, computed in one place.
#include "platform/ScanCriteria.h"

#include <cstdint>
#include <string>

// Files are written in runs of at most this many records.
constexpr int32_t kRunLength = 4096;

// Number of run files the scan wrote for this many files (0 for none).
int32_t RunCountFor(int32_t fileCount);
// Number of merge passes for this many runs: doublings of 1 until it reaches runCount.
int32_t PassCountFor(int32_t runCount);
// The compared properties in words, always in the order size, contents, name, date.
std::string BuildCriteriaText(const TScanCriteria& criteria);
