#include "engine/ContentSplitter.h"

#include "engine/FileRecord.h"
#include "engine/UnreadableLog.h"
#include "platform/EqualRuns.h"
#include "platform/Exceptions.h"
#include "platform/FileHandleBudget.h"
#include "platform/Hex.h"
#include "platform/ReadRing.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <endian.h>
#include <exception>
#include <fcntl.h>
#include <thread>

namespace {

// A bucket's first bytes read back from the scratch file at once; a bigger
// bucket (thousands of equal small files) is read from the files themselves.
constexpr size_t kMaxBucketHeads = size_t(8) << 20;
// Small files in flight at once in a ring's batch.
constexpr size_t kRingDepth = 32;
// Key groups of at least this many files are split by two threads.
constexpr size_t kSplitInTwoFrom = 8192;

}  // namespace

// A ring with its batch's buffers, made once: a key group of a few files
// must not pay for fresh buffers (page faults, zeroing) each time.
struct TRingBatch {
    struct TQueued {
        size_t Record;
        uint64_t Size;
        bool Timed;  // Modified holds the time the scan saw
        TFileTime Modified;
        std::string Path;
        size_t NameAt;  // where the name starts in Path when Dir is a folder handle
        int Dir;
    };
    TReadRing Ring{unsigned(kRingDepth)};
    std::vector<TRingRead> Reads = std::vector<TRingRead>(kRingDepth);
    std::vector<unsigned char> Buffers = std::vector<unsigned char>(kRingDepth * kProbeBuffer);
    std::vector<TQueued> Queued;
};

TContentSplitter::~TContentSplitter()
{
    for (auto& ring : rings_)
        if (ring)
            FileHandleBudget::Release(1);
}

TContentSplitter::TContentSplitter(bool sameSize, bool sameDate, const std::function<bool()>& stop,
                                   TUnreadableLog* unreadable, unsigned sharers, std::string scratchFolder,
                                   size_t memoryHeads, TContentCache* cache)
    : sameSize_(sameSize), sameDate_(sameDate), stop_(stop), unreadable_(unreadable), sharers_(std::max(sharers, 1u)),
      matcher_(stop, unreadable, sharers), cache_(cache)
{
    // The second thread serves the other half of a huge key group; of tiny
    // files that half's first bytes fit in memory as well, and spilling them
    // would cost a write and a read back for every file compared.
    heads_[0] = std::make_unique<THeadStore>(scratchFolder, memoryHeads);
    heads_[1] = std::make_unique<THeadStore>(std::move(scratchFolder), memoryHeads);
}

namespace {

// Runs part on a second thread while the caller does its own part; what the
// second thread threw is thrown here once both are done. Without a second
// thread part(0) does the whole work: part(1) may need the partner matcher,
// which exists only for a split group.
template <class TPart>
bool BothHalves(bool parallel, TPart part)
{
    if (!parallel)
        return part(0);
    std::exception_ptr error;
    bool second = false;
    std::thread other([&] {
        try {
            second = part(1);
        } catch (...) {
            error = std::current_exception();
        }
    });
    bool first = false;
    try {
        first = part(0);
    } catch (...) {
        other.join();
        throw;
    }
    other.join();
    if (error)
        std::rethrow_exception(error);
    return first && second;
}

}  // namespace

void TContentSplitter::ReleaseHandles()
{
    matcher_.Folders().Clear();
    if (partner_)
        partner_->Folders().Clear();
    for (auto& h : heads_)
        h->CloseScratch();
}

void TContentSplitter::AttachHeads(const TSignedFile* first, const TSignedFile* last, std::vector<TMatchEntry>& bucket,
                                   std::vector<unsigned char>& buffer) const
{
    size_t spilled = 0;
    for (const TSignedFile* m = first; m != last; ++m) {
        if (m->HeadAt != THeadStore::kNone && !heads_[m->HeadsIn]->InMemory(m->HeadAt))
            spilled += size_t(std::min<uint64_t>(m->Size, kSignatureBlock));
    }
    if (spilled > kMaxBucketHeads)
        spilled = 0;  // none read back; the comparison reads the files
    if (buffer.size() < spilled)
        buffer.resize(spilled);
    size_t used = 0;
    for (const TSignedFile* m = first; m != last; ++m) {
        TMatchEntry& e = bucket[size_t(m - first)];
        if (m->HeadAt == THeadStore::kNone)
            continue;
        const THeadStore& store = *heads_[m->HeadsIn];
        if (const unsigned char* p = store.InMemory(m->HeadAt)) {
            e.Head = p;
            continue;
        }
        size_t len = size_t(std::min<uint64_t>(m->Size, kSignatureBlock));
        if (spilled == 0 || !store.Fetch(m->HeadAt, len, buffer.data() + used))
            continue;
        e.Head = buffer.data() + used;
        used += len;
    }
}

bool TContentSplitter::Probe(const TRecordList& records, const TToRead* first, const TToRead* last,
                             TBucketMatcher& matcher, uint8_t headsIn, TSignedList& list,
                             std::vector<std::pair<size_t, int>>& lost)
{
    unsigned char head[kProbeBuffer];
    TFolderHandles& folders = matcher.Folders();
    auto take = [&](size_t i, uint64_t size, const TFileProbe& probe, const unsigned char* bytes) {
        // A file that cannot be read equals no file, so it can never be
        // part of a set: it is left out here, and counted.
        if (!probe.Readable) {
            lost.emplace_back(i, probe.Error);
            return;
        }
        // A file read whole is never opened again: its bytes are kept, on
        // disk if need be. Of a longer file only a first block held in
        // memory is worth keeping; reading it back would cost a read too.
        size_t len = size_t(std::min<uint64_t>(size, kSignatureBlock));
        uint64_t at = heads_[headsIn]->Keep(bytes, len, size <= kSignatureBlock);
        list.push_back(TSignedFile{probe.Signature, i, size, probe.Device, probe.Inode, probe.Stamp, at,
                                   probe.Identified, headsIn});
    };

    // Small files go through the ring a batch at a time; their paths and
    // buffers stay put until the batch has been read.
    TRingBatch* batch = RingFor(headsIn);
    auto runQueued = [&] {
        auto& queued = batch->Queued;
        for (size_t k = 0; k < queued.size(); ++k) {
            const TRingBatch::TQueued& q = queued[k];
            TRingRead& r = batch->Reads[k];
            r.Dir = q.Dir;
            r.Name = q.Path.c_str() + (q.Dir == AT_FDCWD ? 0 : q.NameAt);
            r.Into = batch->Buffers.data() + k * kProbeBuffer;
            r.Ask = uint32_t(q.Size + 1);
        }
        batch->Ring.Run(batch->Reads.data(), queued.size());
        for (size_t k = 0; k < queued.size(); ++k) {
            TRingRead& r = batch->Reads[k];
            TFileProbe probe;
            if (TakeRingProbe(r, queued[k].Size, probe))
                take(queued[k].Record, queued[k].Size, probe, r.Into);
            else
                take(queued[k].Record, queued[k].Size,
                     ProbeFile(queued[k].Path, queued[k].Size, r.Into, &folders, false,
                               queued[k].Timed ? &queued[k].Modified : nullptr),
                     r.Into);
        }
        queued.clear();
    };

    // One handle serves the signature reads, each file closed before the next.
    THandleLease lease;
    for (const TToRead* item = first; item != last; ++item) {
        if (stop_())
            return false;
        if (lease.Count() == 0) {
            // Without a single handle nothing can be read; that is no stop.
            if (FileHandleBudget::Total() < 1)
                throw Exception(std::strerror(EMFILE));
            if (!FileHandleBudget::TryAcquire(1)) {
                folders.Clear();  // none held while waiting
                if (!FileHandleBudget::Acquire(1, stop_))
                    return false;
            }
            lease.Adopt(1);
        }
        const size_t i = item->Record;
        const TRecordText f = RecordText(records[i], sameSize_, sameDate_);
        uint64_t size = 0;
        if (!ParseHex(f.SizeHex, size))
            continue;
        TFileTime modified;
        const bool timed = ParseFileTime(f.TimeHex, modified);
        // A folder is held only for a folder of several files of the group.
        bool hold = (item != first && item[-1].Folder == item->Folder) ||
                    (item + 1 != last && item[1].Folder == item->Folder);
        // The path is unescaped once, as folder "/" name; its folder is the
        // part before the name.
        std::string path;
        path.reserve(f.Folder.size() + 1 + f.Name.size());
        AppendUnescapedRecordText(path, f.Folder);
        const size_t folderLength = path.size();
        if (path.empty() || path.back() != '/')
            path.push_back('/');
        const size_t nameAt = path.size();
        AppendUnescapedRecordText(path, f.Name);
        if (batch && size > 0 && size <= kSignatureBlock) {
            // No folder handle of the files queued may be given up for this one.
            int dir = folders.Handle(std::string_view(path).substr(0, folderLength), hold, batch->Queued.empty());
            if (dir >= 0 || path.size() < PATH_MAX) {
                batch->Queued.push_back({i, size, timed, modified, std::move(path), nameAt, dir >= 0 ? dir : AT_FDCWD});
                if (batch->Queued.size() == kRingDepth)
                    runQueued();
                continue;
            }
        }
        take(i, size, ProbeFile(path, size, head, &folders, hold, timed ? &modified : nullptr), head);
    }
    if (batch && !batch->Queued.empty())
        runQueued();
    return true;
}

bool TContentSplitter::TakeKnown(const TRecordList& records, size_t from, size_t to, uint8_t headsIn, TSignedList& list,
                                 std::vector<char>& known)
{
    // Looking a file up waits for memory twice (the cache's index, then its
    // entry); a batch asks for all of it first, so the waits overlap.
    constexpr size_t kBatch = 32;
    TRecordStamp seen[kBatch];
    bool walked[kBatch];
    for (size_t at = from; at < to; at += kBatch) {
        if ((at - from) % 4096 == 0 && stop_())
            return false;
        const size_t n = std::min(kBatch, to - at);
        for (size_t k = 0; k < n; ++k) {
            walked[k] = ParseRecordStamp(records[at + k], sameSize_, sameDate_, seen[k]) && cache_.Walked(seen[k]);
            if (walked[k])
                cache_.Prefetch(seen[k], 0);
        }
        for (size_t k = 0; k < n; ++k)
            if (walked[k])
                cache_.Prefetch(seen[k], 1);
        for (size_t k = 0; k < n; ++k) {
            if (!walked[k])
                continue;
            const size_t i = at + k;
            TSignature signature;
            uint64_t device = 0, inode = 0, stamp = 0;
            // The path is made only for the first file of a device, to learn its file system.
            if (cache_.LookAsWalked(
                    i, seen[k], [&] { return RecordPath(records[i], sameSize_, sameDate_); }, signature, device, inode,
                    stamp)) {
                list.push_back(TSignedFile{signature, i, seen[k].Size, dev_t(device), ino_t(inode), stamp,
                                           THeadStore::kNone, true, headsIn});
                known[i] = 1;
            }
        }
    }
    return true;
}

TRingBatch* TContentSplitter::RingFor(uint8_t headsIn)
{
    if (!ringTried_[headsIn]) {
        ringTried_[headsIn] = true;
        // The ring's own handle comes from the budget, for as long as the splitter lives.
        if (FileHandleBudget::TryAcquireForSpeed()) {
            auto batch = std::make_unique<TRingBatch>();
            if (batch->Ring.Ready())
                rings_[headsIn] = std::move(batch);
            else
                FileHandleBudget::Release(1);
        }
    }
    return rings_[headsIn].get();
}

bool TContentSplitter::Split(const TRecordList& records, TContentSets& out)
{
    out.Buckets.clear();
    SignatureList.clear();
    for (auto& h : heads_)
        h->Clear();
    if (cache_.On())
        cache_.Begin(records.size());

    // Files are read folder by folder, each opened relative to its held
    // folder, which spares the walk of its whole path; the order of reading
    // decides nothing, as the files are ordered by signature and record below.
    std::vector<TToRead> order;
    order.reserve(records.size());
    SignatureList.reserve(records.size());

    // A huge key group is read and compared by two threads, each half of
    // it, so that it keeps a second processor busy while the stage waits.
    const bool parallel = records.size() >= kSplitInTwoFrom && std::thread::hardware_concurrency() > 1;
    if (parallel && !partner_)
        partner_ = std::make_unique<TBucketMatcher>(stop_, unreadable_, 2 * sharers_);
    TSignedList& other = other_;
    other.clear();

    // Files the walk saw unchanged since a comparison take their signatures
    // from the cache before anything is read: they are neither looked at
    // again nor put in the reading order.
    std::vector<char>& known = known_;
    known.clear();
    if (cache_.On()) {
        known.assign(records.size(), 0);
        const size_t half = parallel ? records.size() / 2 : records.size();
        // Most files of a second scan are known: the lists are made long
        // enough for all of them at once, not grown by copying.
        if (parallel)
            other.reserve(records.size() - half);
        bool taken = BothHalves(parallel, [&](int h) {
            return h == 0 ? TakeKnown(records, 0, half, 0, SignatureList, known)
                          : TakeKnown(records, half, records.size(), 1, other, known);
        });
        if (!taken)
            return false;
    }
    const size_t lead = NameStart(sameSize_, sameDate_);
    for (size_t i = 0; i < records.size(); ++i) {
        if (!known.empty() && known[i])
            continue;
        std::string_view r = records[i];
        size_t star = r.rfind('*');
        size_t q = star == std::string_view::npos || star < lead ? std::string_view::npos : r.rfind('?', star);
        order.push_back({q == std::string_view::npos ? std::string_view() : r.substr(q + 1, star - q - 1), i});
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const TToRead& a, const TToRead& b) { return a.Folder < b.Folder; });

    // Files that cannot be read are named in the order of their records.
    std::vector<std::pair<size_t, int>> lost, lostOther;
    const TToRead* mid = order.data() + order.size() / 2;
    if (parallel)
        other.reserve(other.size() + order.size() - order.size() / 2);
    bool read = BothHalves(parallel, [&](int half) {
        if (!parallel)
            return Probe(records, order.data(), order.data() + order.size(), matcher_, 0, SignatureList, lost);
        return half == 0 ? Probe(records, order.data(), mid, matcher_, 0, SignatureList, lost)
                         : Probe(records, mid, order.data() + order.size(), *partner_, 1, other, lostOther);
    });
    if (!read)
        return false;
    const size_t firstHalf = SignatureList.size();
    // The reading order is freed first: the two halves' lists are joined at
    // the highest point of a huge group's memory.
    std::vector<TToRead>().swap(order);
    SignatureList.insert(SignatureList.end(), other.begin(), other.end());
    other.clear();
    if (unreadable_) {
        lost.insert(lost.end(), lostOther.begin(), lostOther.end());
        std::sort(lost.begin(), lost.end());
        for (const auto& l : lost)
            unreadable_->Add(RecordPath(records[l.first], sameSize_, sameDate_), ProbeErrorText(l.second), false);
    }
    // Buckets in ascending signature order (the hexadecimal text sorts as the
    // bytes do); within a bucket the records keep their sorted order.
    // The bytes are compared as two big-endian words: a call of memcmp for
    // each of the millions of comparisons of a huge key group's sort cost
    // more than the sort's own work.
    auto word = [](const TSignedFile& f, int k) {
        uint64_t w;
        std::memcpy(&w, f.Signature.Fold + 8 * k, 8);
        return be64toh(w);
    };
    auto bySignature = [&](const TSignedFile& a, const TSignedFile& b) {
        const uint64_t a0 = word(a, 0), b0 = word(b, 0);
        if (a0 != b0)
            return a0 < b0;
        const uint64_t a1 = word(a, 1), b1 = word(b, 1);
        return a1 != b1 ? a1 < b1 : a.Record < b.Record;
    };
    // A stop is not seen within a sort, and sorting a huge key group at once
    // takes tens of milliseconds, enough to hold up an Abort: the halves are
    // sorted side by side and merged.
    auto middle = SignatureList.begin() + long(parallel ? firstHalf : SignatureList.size());
    BothHalves(parallel, [&](int half) {
        std::sort(half == 0 ? SignatureList.begin() : middle, half == 0 ? middle : SignatureList.end(), bySignature);
        return true;
    });
    if (parallel) {
        // Merged onto the end of the kept list, not into room first filled
        // with zeros: a huge key group's list is megabytes.
        other.clear();
        other.reserve(SignatureList.size());
        std::merge(SignatureList.begin(), middle, middle, SignatureList.end(), std::back_inserter(other), bySignature);
        SignatureList.swap(other);
        other.clear();
    }
    auto sameSignature = [&](const TSignedFile& a, const TSignedFile& b) {
        return word(a, 0) == word(b, 0) && word(a, 1) == word(b, 1);
    };
    // Buckets of two or more files, as ranges of the list.
    std::vector<std::pair<size_t, size_t>>& buckets = buckets_;
    buckets.clear();
    size_t inBuckets = 0;
    ForEachEqualRun(SignatureList.begin(), SignatureList.end(), sameSignature, [&](auto first, auto last) {
        if (last - first >= 2) {
            buckets.emplace_back(size_t(first - SignatureList.begin()), size_t(last - SignatureList.begin()));
            inBuckets += size_t(last - first);
        } else if (cache_.On()) {
            cache_.Alone(first->Record, first->Signature);
        }
        return true;
    });
    // The halves of the buckets hold about as many files each.
    size_t cut = 0;
    for (size_t files = 0; cut < buckets.size() && 2 * files < inBuckets; ++cut)
        files += buckets[cut].second - buckets[cut].first;
    if (!parallel)
        cut = buckets.size();
    TContentSets later;
    auto match = [&](size_t from, size_t to, TBucketMatcher& matcher, TContentSets& into) {
        std::vector<TMatchEntry> bucket;
        std::vector<unsigned char> heads;
        std::vector<std::vector<size_t>> sets;
        std::vector<size_t> inBucket, settleOrder, settleSet;
        for (size_t b = from; b < to; ++b) {
            const TSignedFile* first = SignatureList.data() + buckets[b].first;
            const TSignedFile* last = SignatureList.data() + buckets[b].second;
            inBucket.clear();
            if (cache_.On())
                for (const TSignedFile* m = first; m != last; ++m)
                    inBucket.push_back(m->Record);
            if (!cache_.On() || !cache_.Settle(inBucket, sets, settleOrder, settleSet)) {
                bucket.clear();
                for (const TSignedFile* m = first; m != last; ++m) {
                    TRecordStamp seen;
                    const bool walked = !m->Identified &&
                                        ParseRecordStamp(records[m->Record], sameSize_, sameDate_, seen) &&
                                        seen.HasIdentity;
                    bucket.push_back(TMatchEntry{RecordPath(records[m->Record], sameSize_, sameDate_), m->Size,
                                                 m->Identified, m->Device, m->Inode, m->Stamp, nullptr, walked,
                                                 seen.Device, seen.Inode});
                }
                AttachHeads(first, last, bucket, heads);
                if (!matcher.Match(bucket, sets))
                    return false;
                if (cache_.On())
                    cache_.Compared(inBucket, first->Signature, sets, matcher.LostEntries());
            }
            if (!sets.empty()) {
                for (auto& set : sets)
                    for (size_t& i : set)
                        i = first[i].Record;
                into.Buckets.push_back(std::move(sets));
                sets.clear();
            }
        }
        return true;
    };
    bool finished = BothHalves(parallel, [&](int half) {
        return half == 0 ? match(0, cut, matcher_, out) : match(cut, buckets.size(), *partner_, later);
    });
    if (!finished)
        return false;
    for (auto& b : later.Buckets)
        out.Buckets.push_back(std::move(b));
    if (cache_.On())
        cache_.Finish();
    SignatureList.clear();
    return true;
}
