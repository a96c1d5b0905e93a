#pragma once
// Works out which files of one key group have identical contents: their
// signatures sort them into buckets, and only files of one bucket are
// compared, byte for byte. Reading only; emitting the sets is the caller's.
#include "engine/BucketMatcher.h"
#include "engine/ContentCache.h"
#include "engine/FileSignature.h"
#include "engine/HeadStore.h"
#include "engine/RecordList.h"
#include "platform/LargeArray.h"

#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <string>
#include <vector>

struct TContentSets {
    // Buckets in ascending signature order; in each bucket its sets, ordered
    // by their first records; in each set record indices, ascending.
    std::vector<std::vector<std::vector<size_t>>> Buckets;
};

struct TRingBatch;
class TUnreadableLog;

class TContentSplitter {
public:
    // stop is polled before every signature and by the comparisons. Files
    // that cannot be read, or changed since the scan, are added to
    // unreadable (if not null). sharers: threads splitting at the same time,
    // which share the process's budget of file handles. scratchFolder: where
    // the first bytes of files go once memoryHeads bytes of them are held
    // (empty: nowhere, those files are read again when compared). cache (if
    // not null) answers for files unchanged since a comparison and learns
    // from this one.
    TContentSplitter(bool sameSize, bool sameDate, const std::function<bool()>& stop,
                     TUnreadableLog* unreadable = nullptr, unsigned sharers = 1, std::string scratchFolder = {},
                     size_t memoryHeads = kHeadsInMemory, TContentCache* cache = nullptr);

    // First bytes of a key group's files held in memory before any go to the
    // scratch file (by each thread, for a huge key group split by two).
    static constexpr size_t kHeadsInMemory = size_t(512) << 10;

    ~TContentSplitter();
    TContentSplitter(const TContentSplitter&) = delete;
    TContentSplitter& operator=(const TContentSplitter&) = delete;

    // records: one key group in sorted order, no record twice. False when stopped.
    bool Split(const TRecordList& records, TContentSets& out);
    // Gives back the folder and scratch handles held between key groups.
    void ReleaseHandles();

private:
    // Most files have a signature of their own and are never compared, so
    // a path is made only for files of a bucket.
    struct TSignedFile {
        TSignature Signature;
        size_t Record;  // index in the key group
        uint64_t Size;
        dev_t Device;
        ino_t Inode;
        uint64_t Stamp;   // with the identity: the times seen before the first block was read
        uint64_t HeadAt;  // where heads_[HeadsIn] keeps its first bytes, or THeadStore::kNone
        bool Identified;
        uint8_t HeadsIn;
    };
    using TSignedList = std::vector<TSignedFile, TLargeAllocator<TSignedFile>>;
    struct TToRead {
        std::string_view Folder;  // as escaped in the record: equal exactly when the folders are
        size_t Record;
    };
    // Reads the signatures of the files from first to last into list, with
    // the files that cannot be read in lost; false when stopped.
    bool Probe(const TRecordList& records, const TToRead* first, const TToRead* last, TBucketMatcher& matcher,
               uint8_t headsIn, TSignedList& list, std::vector<std::pair<size_t, int>>& lost);
    // Takes from the cache the files of records [from, to) the walk saw
    // unchanged since a comparison into list, marking them in known; false
    // when stopped.
    bool TakeKnown(const TRecordList& records, size_t from, size_t to, uint8_t headsIn, TSignedList& list,
                   std::vector<char>& known);
    // The ring and buffers the signature reads of heads_[headsIn] go
    // through, or null when there is no ring.
    TRingBatch* RingFor(uint8_t headsIn);
    // Points each entry of a bucket at its first bytes, read back into
    // buffer when they are not in memory; entries whose bytes are lost keep none.
    void AttachHeads(const TSignedFile* first, const TSignedFile* last, std::vector<TMatchEntry>& bucket,
                     std::vector<unsigned char>& buffer) const;

    bool sameSize_, sameDate_;
    std::function<bool()> stop_;
    TUnreadableLog* unreadable_;
    // Lists as long as a key group, kept from one key group to the next:
    // made afresh, a huge one's pages would be faulted in again every time.
    // They go with the splitter, when the stage ends.
    TSignedList SignatureList;
    TSignedList other_;  // the second thread's, then room to merge into
    std::vector<char> known_;
    std::vector<std::pair<size_t, size_t>> buckets_;
    // The first bytes read by this thread's signature reads, and by the
    // second thread's for a huge key group.
    std::unique_ptr<THeadStore> heads_[2];
    std::unique_ptr<TRingBatch> rings_[2];
    bool ringTried_[2] = {false, false};
    unsigned sharers_;
    TBucketMatcher matcher_;
    std::unique_ptr<TBucketMatcher> partner_;  // the second thread's, for huge key groups
    TContentCacheView cache_;
};
