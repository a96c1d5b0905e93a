#include "engine/ContentSplitter.h"

#include "engine/FileRecord.h"
#include "engine/UnreadableLog.h"
#include "platform/EqualRuns.h"
#include "platform/Exceptions.h"
#include "platform/FileHandleBudget.h"
#include "platform/Hex.h"
#include "platform/PathUtil.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

// First blocks kept from the signature reads of one key group, so that small
// files, which the signature read holds whole, are never read twice. Beyond
// this the files' first blocks are read again when compared.
constexpr size_t kHeadBudget = size_t(2) << 20;

}  // namespace

TContentSplitter::TContentSplitter(bool sameSize, bool sameDate, std::function<bool()> stop,
                                   TUnreadableLog* unreadable, unsigned sharers)
    : sameSize_(sameSize), sameDate_(sameDate), stop_(stop), unreadable_(unreadable),
      matcher_(stop, unreadable, sharers)
{
}

bool TContentSplitter::Split(const std::vector<std::string>& records, TContentSets& out)
{
    out.Buckets.clear();
    SignatureList.clear();
    headArena_.clear();
    if (headArena_.capacity() == 0)
        headArena_.reserve(kHeadBudget);  // pages are only touched when used
    unsigned char head[kProbeBuffer];

    // Files are read folder by folder, each opened relative to its held
    // folder, which spares the walk of its whole path; the order of reading
    // decides nothing, as the files are ordered by signature and record below.
    struct TToRead {
        std::string_view Folder;  // as escaped in the record: equal exactly when the folders are
        size_t Record;
    };
    std::vector<TToRead> order;
    order.reserve(records.size());
    SignatureList.reserve(records.size());
    const size_t lead = NameStart(sameSize_, sameDate_);
    for (size_t i = 0; i < records.size(); ++i) {
        std::string_view r = records[i];
        size_t star = r.rfind('*');
        size_t q = star == std::string_view::npos || star < lead ? std::string_view::npos : r.rfind('?', star);
        order.push_back({q == std::string_view::npos ? std::string_view() : r.substr(q + 1, star - q - 1), i});
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const TToRead& a, const TToRead& b) { return a.Folder < b.Folder; });

    // Files that cannot be read are named in the order of their records.
    std::vector<std::pair<size_t, int>> lost;
    TFolderHandles& folders = matcher_.Folders();
    // One handle serves the signature reads, each file closed before the next.
    THandleLease lease;
    for (const TToRead& item : order) {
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
        const size_t i = item.Record;
        TRecordFields f = SplitRecord(records[i], sameSize_, sameDate_);
        uint64_t size = 0;
        if (!ParseHex(f.SizeHex, size))
            continue;
        TFileProbe probe = ProbeFile(JoinPath(f.Folder, f.Name), size, head, &folders);
        // A file that cannot be read equals no file, so it can never be
        // part of a set: it is left out here, and counted.
        if (!probe.Readable) {
            lost.emplace_back(i, probe.Error);
            continue;
        }
        size_t len = size_t(std::min<uint64_t>(size, kSignatureBlock));
        size_t at = SIZE_MAX;
        if (headArena_.size() + len <= kHeadBudget) {
            at = headArena_.size();
            headArena_.insert(headArena_.end(), head, head + len);
        }
        SignatureList.push_back(
            TSignedFile{probe.Signature, i, probe.Identified, size, probe.Device, probe.Inode, at});
    }
    lease.Reset();  // the matcher takes its own
    std::vector<TToRead>().swap(order);
    if (unreadable_) {
        std::sort(lost.begin(), lost.end());
        for (const auto& l : lost)
            unreadable_->Add(RecordPath(records[l.first], sameSize_, sameDate_),
                             l.second != 0 ? std::strerror(l.second) : kChangedSinceScan, false);
    }
    static const unsigned char kNothing = 0;

    // Buckets in ascending signature order (the hexadecimal text sorts as the
    // bytes do); within a bucket the records keep their sorted order.
    std::sort(SignatureList.begin(), SignatureList.end(), [](const TSignedFile& a, const TSignedFile& b) {
        int c = std::memcmp(a.Signature.Fold, b.Signature.Fold, kSignatureBytes);
        return c != 0 ? c < 0 : a.Record < b.Record;
    });
    std::vector<TMatchEntry> bucket;
    auto sameSignature = [](const TSignedFile& a, const TSignedFile& b) {
        return std::memcmp(a.Signature.Fold, b.Signature.Fold, kSignatureBytes) == 0;
    };
    bool finished = ForEachEqualRun(SignatureList.begin(), SignatureList.end(), sameSignature, [&](auto first, auto last) {
        if (last - first < 2)
            return true;
        bucket.clear();
        for (auto m = first; m != last; ++m) {
            const unsigned char* headAt = nullptr;
            if (m->HeadAt != SIZE_MAX)
                headAt = headArena_.empty() ? &kNothing : headArena_.data() + m->HeadAt;
            bucket.push_back(TMatchEntry{RecordPath(records[m->Record], sameSize_, sameDate_), m->Size,
                                         m->Identified, m->Device, m->Inode, headAt});
        }
        if (!matcher_.Match(bucket, MatchList))
            return false;
        if (!MatchList.empty()) {
            for (auto& set : MatchList)
                for (size_t& i : set)
                    i = first[ptrdiff_t(i)].Record;
            out.Buckets.push_back(std::move(MatchList));
            MatchList.clear();
        }
        return true;
    });
    if (!finished)
        return false;
    SignatureList.clear();
    if (SignatureList.capacity() > (size_t(1) << 16))
        SignatureList.shrink_to_fit();  // a huge key group leaves no lasting memory
    return true;
}
