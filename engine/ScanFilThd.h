#pragma once
// The first stage: walks the start folders and writes one record per regular
// file into sorted run files of 4096 records, the last one with the rest.
// Walkers on other threads (TFolderWalker) share the walk of a large tree.
// What it cannot read goes to the Unreadable log; a start folder it cannot
// read at all fails the stage.
#include "engine/FolderWalker.h"
#include "engine/ScanParams.h"
#include "engine/SharedThd.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class TScanFilThd : public TSharedThd {
public:
    // Reads the work base, start folders, exclusions and the name, size and
    // date switches; keeps its own copies.
    TScanFilThd(const TScanParams& params, TProgressEvent onProgress, TStatusEvent onStatus);

    // For tests: walkers per scan (0: as many as suit the machine and the
    // handle budget).
    static void SetWalkersForTesting(unsigned walkers);

protected:
    void DoWork() override;

private:
    unsigned WalkerCount() const;
    // Collects records into runs: a full run is sorted and written by the
    // walker that filled it, outside the lock.
    void TakeRecords(TRecordList& batch);
    void SaveRun(TRecordList& run, int32_t number);
    // Shows the files recorded so far, in steps of 32.
    void ShowCount();

    std::vector<std::string> StartFolders;
    TWalkShared shared_;
    std::atomic<bool> failed_{false};  // a walker failed: every walker stops
    std::mutex runMutex_;
    TRecordList pending_;  // records of the run being filled
    // Lists of runs written, whose blocks the next runs reuse: made afresh,
    // every run's memory would be faulted in anew.
    TRecordListPool spares_{2, SIZE_MAX};
    int32_t runNumber_ = 0;
};
