#include "engine/DupesThd.h"

#include "engine/ContentPipeline.h"
#include "platform/PathUtil.h"

#include <algorithm>

void TDupesThd::SplitByContents()
{
    // Overlapping start folders list a file twice; it is one file, never its
    // own duplicate.
    auto& records = GroupList.Views();
    records.erase(std::unique(records.begin(), records.end()), records.end());
    if (!pipeline_)
        pipeline_ = std::make_unique<TContentPipeline>(
            SameSize, SameDate, [this] { return Terminated(); }, TContentPipeline::DefaultThreads(), &Unreadable,
            std::string(DirName(WorkBase)), contentCache_.get());
    pipeline_->Submit(std::move(GroupList));
    GroupList.clear();
    EmitSplitGroups(false);
    // The next key group goes into the room of one emitted, when there is
    // one by now.
    spareLists_.Take(GroupList);
}

void TDupesThd::EmitSplitGroups(bool all)
{
    if (!takenSets_)
        takenSets_ = std::make_unique<TContentSets>();
    TRecordList& records = taken_;
    TContentSets& sets = *takenSets_;
    while (pipeline_ && !pipeline_->Empty()) {
        if (!all && !pipeline_->Ready() && !pipeline_->Full())
            break;
        // The rows found so far go over before the wait for the next sets.
        if (!pipeline_->Ready())
            FlushRows();
        if (!pipeline_->Take(records, sets))
            return;  // stopped; the run ends at the next poll, and what was taken goes with the stage
        // Sets of one bucket go out together; a termination request seen
        // before a bucket ends the key group without it.
        for (const auto& bucket : sets.Buckets) {
            if (Terminated())
                return;
            // Rows are made from the key group's own records, not copies.
            for (const auto& set : bucket) {
                for (size_t i : set)
                    EmitRow(records[i]);
                EndGroup();
            }
        }
        spareLists_.Give(records);
    }
    // Not held while the next key group is read and split.
    TRecordList().Swap(records);
    sets = TContentSets();
}
