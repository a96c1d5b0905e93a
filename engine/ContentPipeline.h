#pragma once
// Splits key groups by contents on helper threads while the grouping stage
// goes on reading the run file and posting earlier sets to the main thread in
// batches (it waits only when the main thread falls behind). Results are
// taken in the order the key groups were given, so the emitted order is that
// of one thread doing all.
#include "engine/ContentSplitter.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TContentPipeline {
public:
    // stop is polled by the helpers' reads; threads: helpers to start (at
    // least one); unreadable (if not null) collects the files the helpers
    // could not read; scratchFolder: where the helpers may keep the first
    // bytes of huge key groups' files (see TContentSplitter); cache (if not
    // null) is asked and taught by every helper.
    TContentPipeline(bool sameSize, bool sameDate, std::function<bool()> stop, unsigned threads,
                     TUnreadableLog* unreadable = nullptr, std::string scratchFolder = {},
                     TContentCache* cache = nullptr);
    ~TContentPipeline();  // stops and joins the helpers
    // Stops and joins the helpers; the key groups held are freed only with
    // the pipeline, so a stop can be answered before that cost is paid.
    void Stop();
    TContentPipeline(const TContentPipeline&) = delete;
    TContentPipeline& operator=(const TContentPipeline&) = delete;

    // records: one key group in sorted order.
    void Submit(TRecordList records);
    bool Empty() const;
    // The oldest key group has been split.
    bool Ready() const;
    // So much is waiting that the caller should take results before giving more.
    bool Full() const;
    // Waits for the oldest key group, hands back its records and sets and
    // forgets it. False when its split was stopped. What the split of that
    // key group threw is thrown here, on the caller's thread.
    bool Take(TRecordList& records, TContentSets& sets);

    // Threads for this machine, for the comparison and the walk alike: one
    // per processor, at most four.
    static unsigned DefaultThreads();

private:
    struct TJob {
        TRecordList Records;
        size_t Bytes = 0;  // of its blocks, counted as it came
        TContentSets Sets;
        bool Done = false;
        bool Completed = false;
        std::exception_ptr Error;
    };
    void Helper();

    bool sameSize_, sameDate_;
    std::function<bool()> stop_;
    TUnreadableLog* unreadable_;
    std::string scratchFolder_;
    TContentCache* cache_;
    unsigned threads_;
    mutable std::mutex mutex_;
    std::condition_variable workArrived_, jobDone_;
    std::deque<std::unique_ptr<TJob>> jobs_;  // in order of submission
    std::deque<TJob*> waiting_;               // not yet taken by a helper
    size_t records_ = 0;                      // records of all jobs held
    size_t bytes_ = 0;                        // and the blocks they are kept in
    std::atomic<bool> closing_{false};
    std::vector<std::thread> helpers_;
};
