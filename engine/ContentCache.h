#pragma once
// What content scans learnt, kept between scans so that a file unchanged
// since it was read need not be read again. The rules that keep it from ever
// lying, and the file format, are in docs/content-cache.md. In short:
// - a file is the one seen before only if its file system, inode, length,
//   modification and change times (to the nanosecond) are all as recorded;
//   a file changed within two seconds before it was looked at is not kept;
// - two files count as identical only if one comparison of one bucket put
//   them in one set (same group, same class), and as different only if one
//   comparison told them apart (same group, other class) or their first
//   bytes' signatures differ; anything else is read and compared.
#include "engine/FileSignature.h"
#include "platform/LargeArray.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct TRecordStamp;

// Who a file is, as far as its contents are concerned.
struct TFileIdentity {
    uint64_t Device = 0;
    uint64_t FsId = 0;    // the file system's own id (from its UUID where it has one)
    uint64_t FsType = 0;  // the file system's kind
    uint64_t Inode = 0;
    uint64_t Size = 0;
    int64_t MtimeSec = 0;
    int64_t CtimeSec = 0;
    uint32_t MtimeNsec = 0;
    uint32_t CtimeNsec = 0;
};

// What one comparison learnt about a file.
struct TCachedContent {
    TSignature Signature;  // of its first block, from its bytes
    uint64_t Group = 0;    // the comparison of one bucket it took part in; 0: never compared
    uint32_t Class = 0;    // within Group, shared exactly by the files found identical
};

class TContentCache {
public:
    // folder: where the cache file lives (see DefaultFolder).
    explicit TContentCache(std::string folder);
    ~TContentCache();
    TContentCache(const TContentCache&) = delete;
    TContentCache& operator=(const TContentCache&) = delete;

    // $XDG_CACHE_HOME/pairsift, or ~/.cache/pairsift; empty when neither is known.
    static std::string DefaultFolder();
    // Removes the cache file of folder (and what a crashed save left); false
    // with errno when a file could not be removed or the folder is not this
    // user's own.
    static bool Clear(const std::string& folder);

    // Reads the cache file. A file that is missing, damaged, cut short, of
    // another format, or not private to this user is not used: false.
    bool Load();
    // Reads the cache file on a thread of its own, so that a scan reads it
    // while its walk runs; WaitLoaded waits for it (and is needed before any
    // other use). Destroying the cache stops an unfinished read.
    void LoadInBackground();
    void WaitLoaded();
    // Writes what was loaded and learnt, less what is stale, to a new file
    // that then replaces the old one; when the scan taught nothing new (every
    // file it met was known, and seen already today) the file is left as it
    // is. False with errno when it could not be written.
    bool Save();
    // Whether Save wrote the file.
    bool Saved() const { return saved_; }

    // When the walk that recorded the files began (NowSeconds' clock): every
    // look of the walk at a file was made at or after it, so the change
    // times it recorded may stand for a look at the file now. 0: unknown;
    // then no file is answered for or kept.
    void SetWalkStarted(int64_t seconds) { walkStarted_ = seconds; }
    int64_t WalkStarted() const { return walkStarted_; }

    // Fills id from what the walk saw of a file (with its change time),
    // without a look at the file: only the first file of each device is
    // asked for its path, to learn its file system. False when the walk saw
    // no change time. trusted says whether what is known of the file may be
    // kept: its file system's change times can be relied on, and it had not
    // changed for a moment when the walk began.
    bool IdentifyAsWalked(const TRecordStamp& seen, const std::function<std::string()>& path, TFileIdentity& id,
                          bool& trusted);
    // What the cache knows of exactly this file, unchanged; entry (if not
    // null) tells which of the loaded files it is, for Seen.
    bool Find(const TFileIdentity& id, TCachedContent& out, uint32_t* entry = nullptr) const;
    // Asks the processor to fetch what Find will read for this file: first
    // its index slot, then (once that has come) its entry. A batch of files
    // prefetched so waits for memory once rather than once a file.
    void PrefetchSlot(uint64_t device, uint64_t inode) const;
    void PrefetchEntry(uint64_t device, uint64_t inode) const;
    // Loaded files met again unchanged and kept as they were (entries from
    // Find): they are remembered as seen today. Only those last seen on
    // another day need telling.
    bool SeenToday(uint32_t entry) const;
    void Seen(std::vector<uint32_t>& entries);
    // A group number no file of the cache has yet.
    uint64_t NewGroup() { return nextGroup_.fetch_add(1); }
    // Keeps what was learnt (later entries for one file replace earlier ones).
    void Learn(std::vector<std::pair<TFileIdentity, TCachedContent>>& entries);

    // Files read from the cache file.
    size_t Loaded() const;
    // The wall clock in seconds; tests may move it on to call fresh files old.
    static int64_t NowSeconds();
    static void SetClockOffsetForTesting(int64_t seconds);

    // The cache file's name in its folder.
    static constexpr const char* kFileName = "contents.cache";

    struct TEntry;

private:
    struct TFsInfo {
        uint64_t Device;
        uint64_t FsId;
        uint64_t FsType;
        bool Trusted;
    };
    // path is asked only when the device is new.
    bool FsOf(uint64_t device, const std::function<std::string()>& path, TFsInfo& out);
    void BuildIndex();

    std::string folder_;
    const uint64_t serial_;       // tells this cache's answers from an earlier cache's
    TLargeArray<TEntry> loaded_;  // sorted by file, read only once loaded
    size_t loadedCount_ = 0;
    // Open addressing over loaded_ by device and inode: one or two memory
    // reads a file where a binary search of a million entries takes twenty.
    TLargeArray<uint32_t> index_;
    bool loadedWhole_ = false;  // Load found a sound file
    bool saved_ = false;
    uint32_t today_ = 0;
    int64_t walkStarted_ = 0;
    std::atomic<uint64_t> nextGroup_{1};
    std::thread loader_;
    std::atomic<bool> stopLoading_{false};
    std::mutex mutex_;
    std::vector<TEntry> learnt_;
    std::vector<uint32_t> seen_;  // loaded entries met again today
    std::vector<TFsInfo> fs_;
};

// The cache's part in splitting one key group: what it knows of each record
// before any is read, which buckets it settles, and what the split learns.
// A record's entries are written only by the thread that reads that record.
class TContentCacheView {
public:
    explicit TContentCacheView(TContentCache* cache) : cache_(cache) {}
    bool On() const { return cache_ != nullptr; }

    // Before the key group's first look.
    void Begin(size_t records);
    // Prefetching ahead of LookAsWalked, stage 0 then 1 (see TContentCache::PrefetchSlot).
    void Prefetch(const TRecordStamp& seen, int stage) const;
    // Whether LookAsWalked may answer for a record the walk saw so.
    bool Walked(const TRecordStamp& seen) const;
    // Looks the record's file up from what the walk saw of it, without a new
    // look at it (no system call for a file of a device met before); true
    // when its signature is known without a read, then signature, device,
    // inode and stamp (the file's ChangeStamp as the walk saw it, so a file
    // rewritten since the walk is caught when it is read) are filled.
    bool LookAsWalked(size_t record, const TRecordStamp& seen, const std::function<std::string()>& path,
                      TSignature& signature, uint64_t& device, uint64_t& inode, uint64_t& stamp);
    // records: one bucket's records in ascending order. True when the cache
    // alone tells its sets (positions in records, as TBucketMatcher gives them).
    // order and set are the caller's room, kept from bucket to bucket.
    bool Settle(const std::vector<size_t>& records, std::vector<std::vector<size_t>>& sets, std::vector<size_t>& order,
                std::vector<size_t>& set) const;
    // A bucket compared byte for byte: its sets and the positions of the
    // files lost while reading.
    void Compared(const std::vector<size_t>& records, const TSignature& signature,
                  const std::vector<std::vector<size_t>>& sets, const std::vector<size_t>& lost);
    // A file whose signature no other file of its key group shares.
    void Alone(size_t record, const TSignature& signature);
    // The key group was split to its end: hands what was learnt to the cache.
    void Finish();

private:
    struct TSlot {
        TFileIdentity Id;
        TCachedContent Known;
        uint32_t Entry = 0;  // of the loaded files, when kHit
    };
    // A record's state, one byte each, so that the halves of a huge key
    // group never write the same byte.
    enum : uint8_t {
        kIdentified = 1,
        kTrusted = 2,  // identified, and what is known of it may be kept
        kHit = 4,
        kLearnt = 8,  // Compared or Alone has had its say
        // A hit last seen today, told while its entry is at hand: asked at
        // the key group's end, a million entries would each be fetched again.
        kSeenToday = 16,
    };
    bool Is(size_t record, uint8_t state) const { return (state_[record] & state) != 0; }
    void KeepAsItWas(size_t record);

    TContentCache* cache_;
    // Valid where state_ says; kept from one key group to the next, so a
    // huge one's pages are not faulted in afresh each time.
    std::vector<TSlot, TLargeAllocator<TSlot>> slots_;
    std::vector<uint8_t> state_;
    std::mutex mutex_;  // learnt_ and seen_ are filled by both halves of a huge key group
    std::vector<std::pair<TFileIdentity, TCachedContent>> learnt_;
    std::vector<uint32_t> seen_;
};
