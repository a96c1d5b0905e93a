#pragma once
// The second stage: merges the sorted run files two at a time, pass after
// pass, until WorkBase.000 holds every record in order.
#include "engine/ScanParams.h"
#include "engine/SharedThd.h"
#include "platform/TextFile.h"

#include <string_view>

class TMergeThd : public TSharedThd {
public:
    // Reads only the work base of params; runCount is how many run files the
    // walk wrote.
    TMergeThd(const TScanParams& params, TProgressEvent onProgress, TStatusEvent onStatus, int32_t runCount);

protected:
    void DoWork() override;

private:
    void MergeRuns(int a, int b, int target);
    bool ReadRecord(TTextReader& file, std::string_view& line);

    int32_t RunCount;
    // Kept from one merge to the next: fresh buffers for each of hundreds of
    // merges cost more in zeroing and page faults than the merging itself.
    TTextReader inA_, inB_;
    TTextWriter out_;
};
