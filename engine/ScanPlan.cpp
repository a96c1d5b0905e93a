/*
 * Derives the run count from the file count, then merge passes from runs, and words the criteria.
 */
#include "engine/ScanPlan.h"

// A partly filled last run counts too: 4097 files give 1 + 1 = 2.
int32_t RunCountFor(int32_t fileCount) { return fileCount / kRunLength + (fileCount % kRunLength > 0 ? 1 : 0); }

int32_t PassCountFor(int32_t runCount)
{
    int32_t passes = 0;
    // 64 bits keep the doubling from overflowing; for 5 runs reach goes 1, 2, 4, 8, so 3 passes.
    for (int64_t reach = 1; reach < runCount; reach *= 2)
        ++passes;
    return passes;
}

std::string BuildCriteriaText(const TScanCriteria& criteria)
{
    std::string text;
    if (criteria.SameSize)
        text = "size";
    if (criteria.SameContents)
        text += ", contents";
    if (criteria.SameName)
        text += text.empty() ? "name" : ", name";
    if (criteria.SameDate)
        text += ", date";
    return text;
}
