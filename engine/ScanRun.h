#pragma once
// One scan from start to end: walk the start folders into sorted runs, merge
// the runs, group equal records, and optionally look up versions. The run
// starts each stage from the previous stage's end call, checks its outcome,
// gathers what it could not read, and reports everything to one listener.
// The window and the command line both drive their scans through it, so a
// stage added here reaches both.
//
// Everything runs in the main thread: Start, Abort and StopAndWait are called
// there, and every listener call arrives there.
#include "engine/FoundRow.h"
#include "engine/ScanParams.h"
#include "engine/SharedThd.h"
#include "engine/UnreadableLog.h"

#include <cstdint>
#include <functional>
#include <string>

enum class TScanStage { Walking, Merging, Grouping, Versions };
enum class TScanOutcome { Finished, Failed, Aborted };

// The figures known when a stage starts or ends: the walk fills FileCount,
// RunCount and PassCount follow from it before merging starts.
struct TScanFigures {
    int32_t FileCount = 0;
    int32_t RunCount = 0;
    int32_t PassCount = 0;
};

class IScanListener {
public:
    virtual ~IScanListener() = default;

    // A stage is about to start.
    virtual void OnStageStarted(TScanStage stage, const TScanFigures& figures) = 0;
    // A stage has ended without fault; the next stage, or the end, follows.
    virtual void OnStageDone(TScanStage stage, const TScanFigures& figures) { (void)stage, (void)figures; }
    // The running stage's latest count: files walked, records merged (a new
    // phase carries the pass number), records grouped, version rows left.
    // Progress and status carry only the latest state and may be coalesced or
    // dropped in favour of a later call; they must not be relied on to arrive
    // one by one or to keep the worker waiting.
    virtual void OnProgress(TScanStage stage, int32_t count, bool newPhase) = 0;
    // The running stage's latest status text (the folder being walked).
    virtual void OnStatus(TScanStage stage, const std::string& text) = 0;
    // One file of a group; every row of the scan arrives, in order.
    virtual void OnRowFound(const TFoundRow& row) = 0;
    // The scan has ended. stageWord and message are set for a failure only
    // ("scannng", "sorting", "comparing" or "version-checking"). The log holds
    // what every stage run could not read, also after a failure or an abort.
    virtual void OnEnded(TScanOutcome outcome, const std::string& stageWord, const std::string& message,
                         const TUnreadableLog& unreadable) = 0;
};

class TScanRun {
public:
    // Makes the worker of the version stage; it reports its rows left
    // through progress. Without it the version stage is not offered.
    using TVersionStageFactory = std::function<TSharedThd*(const std::string& workBase, TProgressEvent progress)>;

    TScanRun(TScanParams params, IScanListener& listener, TVersionStageFactory versionStage = nullptr);
    ~TScanRun();
    TScanRun(const TScanRun&) = delete;
    TScanRun& operator=(const TScanRun&) = delete;

    // Starts the first stage. A run is started once.
    void Start();
    // Asks the running stage to stop; its end then reports Aborted instead of
    // starting the next stage. Reports Aborted at once when nothing runs.
    void Abort();
    // Stops the running stage and waits for its end without reporting it; for
    // leaving while a scan runs.
    void StopAndWait();

    bool Running() const { return worker_ != nullptr; }
    const TScanParams& Params() const { return params_; }
    const TScanFigures& Figures() const { return figures_; }
    // What the stages run so far could not read.
    const TUnreadableLog& Unreadable() const { return unreadable_; }

private:
    void Launch(TSharedThd* worker, void (TScanRun::*endHandler)(TSharedThd*));
    void StartWalk();
    void StartMerge();
    void StartGrouping();
    void StartVersions();
    void WalkEnded(TSharedThd* worker);
    void MergeEnded(TSharedThd* worker);
    void GroupingEnded(TSharedThd* worker);
    void VersionsEnded(TSharedThd* worker);
    // Gathers the ended worker's log; true when the worker failed, which is
    // then reported as the scan's end.
    bool CheckFailed(TSharedThd* worker, const char* stageWord);
    void End(TScanOutcome outcome, const std::string& stageWord = std::string(),
             const std::string& message = std::string());
    TProgressEvent ProgressTo(TScanStage stage);
    TStatusEvent StatusTo(TScanStage stage);

    TScanParams params_;
    IScanListener& listener_;
    TVersionStageFactory versionStage_;
    TScanFigures figures_;
    TSharedThd* worker_ = nullptr;
    TUnreadableLog unreadable_;
};
