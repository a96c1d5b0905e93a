#pragma once
// The third stage: reads the merged run file and hands every file of every
// group of two or more records with equal keys to the main thread, in batches
// of rows, group by group, each with its group number. With content comparison each key group is
// first split into sets of identical files.
#include "engine/FoundRow.h"
#include "engine/RecordList.h"
#include "engine/ScanParams.h"
#include "engine/SharedThd.h"
#include "platform/LargeArray.h"
#include "platform/TextFile.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct TRecordFields;
struct TContentSets;

class TDupesThd : public TSharedThd {
public:
    // One file of a set; the row's name and folder last as long as the call.
    using TDuplicateEvent = std::function<void(const TFoundRow& row)>;

    // Reads the work base and the four comparison switches of params.
    TDupesThd(const TScanParams& params, TProgressEvent onProgress, TStatusEvent onStatus, TDuplicateEvent onDuplicate);
    ~TDupesThd() override;

protected:
    void DoWork() override;
    // Emits the records of GroupList as one group and raises GroupNumber.
    void EmitGroup();
    // The same a record at a time: rows of the group, then its end.
    void EmitRow(std::string_view record);
    void EndGroup();
    // Hands the key group in GroupList on to be split into sets of identical
    // files, and emits the sets of every key group split so far, in the order
    // the key groups were handed on; returns with GroupList empty. DoWork
    // emits the sets still outstanding when the run file ends.
    void SplitByContents();

    TDuplicateEvent OnDuplicate;
    int32_t GroupNumber = 1;
    bool SameName;
    bool SameSize;
    bool SameDate;
    bool SameContents;
    TRecordList GroupList;    // kept in line order
    std::string FirstRecord;  // the record that opened the current key group

private:
    std::string_view KeyOf(std::string_view record) const;
    void CloseGroup();
    // Leaves out of GroupList every record that is the same file (device and
    // inode) as one before it: hard links and bind mounts of one file are
    // one file, not its duplicates.
    void DropSecondNames();
    // Emits the sets of split key groups: those ready, or with all set every
    // one; stops at a termination request.
    void EmitSplitGroups(bool all);

    void DoGrouping();

    // Found rows go to the main thread in batches, in order: a hand-over per
    // row would cost more than finding it. The bytes of a row are its name
    // and its folder, one row after the other.
    struct TRowBatch {
        struct TRow {
            uint32_t NameLength;
            uint32_t FolderLength;
            TFoundRow Figures;  // all but the name and the folder
        };
        std::string Bytes;
        std::vector<TRow> Rows;
    };
    void AddRow(std::string_view record, int32_t group);
    // Hands the batch over if it is big or old enough, or at all.
    void FlushRowsIfDue();
    void FlushRows();
    // Main thread: hands the rows on; once the work is asked to stop, a
    // group not yet begun is no longer handed on.
    void DeliverRows(const TRowBatch& batch);

    // What a stop leaves behind (the run file, the key group being emitted,
    // the helpers' key groups) is let go only when the stage is freed, after
    // its end call: freeing a huge key group's records one by one, or the
    // cached pages of a deleted run file, would otherwise delay the answer to
    // Abort. The last close of a deleted file is what gives its pages back,
    // so the main thread's delete of the work files stays cheap.
    TTextReader runFile_;
    std::string cacheFolder_;
    int64_t walkStarted_ = 0;
    std::shared_ptr<class TContentCache> contentCache_;  // outlives the helpers that use it
    std::unique_ptr<class TContentPipeline> pipeline_;
    TRecordList taken_;  // records of the key group being emitted
    // Lists of key groups emitted, whose blocks the next key groups reuse;
    // a few, each of ordinary size, so a huge group leaves no lasting memory.
    static constexpr size_t kSpareListBytes = size_t(4) << 20;
    TRecordListPool spareLists_{4, kSpareListBytes};
    std::unique_ptr<TContentSets> takenSets_;  // and its sets
    size_t nameStart_ = 0;
    TRowBatch batch_;
    // The identities of a key group's files and a table of them, kept from
    // one group to the next so a huge group's are not faulted in afresh.
    struct TName {
        uint64_t Device, Inode, Hash;
        size_t Index;
    };
    std::vector<TName, TLargeAllocator<TName>> names_;
    std::vector<uint64_t, TLargeAllocator<uint64_t>> nameTable_;
    std::chrono::steady_clock::time_point batchStarted_;
    std::atomic<int> batchesInFlight_{0};
    int32_t lastDeliveredGroup_ = 0;  // main thread only
};
