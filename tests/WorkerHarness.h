#pragma once
// Runs one worker to its end from the test's thread, which plays the main
// thread: calls the worker hands over are run here, as the program's event
// loop would run them.
#include "engine/ScanParams.h"
#include "engine/SharedThd.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

struct TWorkerResult {
    int32_t ErrorCode = 0;
    std::string ErrorMessage;
    int32_t ProgressCount = 0;
    int EndCalls = 0;
};

// Records the progress and status calls a worker makes.
struct TCallLog {
    std::vector<std::pair<int32_t, bool>> Progress;
    std::vector<std::string> Status;
    TProgressEvent ProgressEvent()
    {
        return [this](int32_t count, bool newPhase) { Progress.emplace_back(count, newPhase); };
    }
    TStatusEvent StatusEvent()
    {
        return [this](const std::string& text) { Status.push_back(text); };
    }
};

// The parameters a worker test needs: a work base and the comparison switches.
inline TScanParams WorkParams(std::string workBase, bool sameName = true, bool sameSize = true, bool sameDate = false,
                              bool sameContents = false)
{
    TScanParams params;
    params.WorkBase = std::move(workBase);
    params.Criteria.SameName = sameName;
    params.Criteria.SameSize = sameSize;
    params.Criteria.SameDate = sameDate;
    params.Criteria.SameContents = sameContents;
    return params;
}

// Starts the (suspended) worker and runs the main loop until its end call has
// been made and the worker has freed itself.
TWorkerResult RunWorker(TSharedThd* worker);

// Counts reported every 32 items: a report may be replaced by a later one
// before it is shown, so the counts shown are rising multiples of 32, at
// most one per 32 items, and the last one shown is the last one reported.
inline testing::AssertionResult CountsEvery32UpTo(const std::vector<std::pair<int32_t, bool>>& progress, int32_t items)
{
    int32_t previous = 0;
    for (const auto& p : progress) {
        if (p.second || p.first % 32 != 0 || p.first <= previous || p.first > items)
            return testing::AssertionFailure() << "count " << p.first << (p.second ? " (new phase)" : "") << " after "
                                               << previous << " of " << items;
        previous = p.first;
    }
    if (previous != items / 32 * 32)
        return testing::AssertionFailure() << "last count " << previous << " of " << items;
    return testing::AssertionSuccess();
}
