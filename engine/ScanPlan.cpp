#include "engine/ScanPlan.h"

int32_t RunCountFor(int32_t fileCount) { return fileCount / kRunLength + (fileCount % kRunLength > 0 ? 1 : 0); }

int32_t PassCountFor(int32_t runCount)
{
    int32_t passes = 0;
    for (int64_t reach = 1; reach < runCount; reach *= 2)
        ++passes;
    return passes;
}

std::string BuildCriteriaText(bool sameName, bool sameSize, bool sameDate, bool sameContents)
{
    std::string text;
    if (sameSize)
        text = "size";
    if (sameContents)
        text += ", contents";
    if (sameName)
        text += text.empty() ? "name" : ", name";
    if (sameDate)
        text += ", date";
    return text;
}
