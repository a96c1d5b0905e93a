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
    // One handle serves the signature reads, each file closed before the next.
    THandleLease lease;
    for (size_t i = 0; i < records.size(); ++i) {
        if (stop_())
            return false;
        if (lease.Count() == 0) {
            // Without a single handle nothing can be read; that is no stop.
            if (FileHandleBudget::Total() < 1)
                throw Exception(std::strerror(EMFILE));
            if (!FileHandleBudget::Acquire(1, stop_))
                return false;
            lease.Adopt(1);
        }
        TRecordFields f = SplitRecord(records[i], sameSize_, sameDate_);
        uint64_t size = 0;
        if (!ParseHex(f.SizeHex, size))
            continue;
        std::string path = JoinPath(f.Folder, f.Name);
        TFileProbe probe = ProbeFile(path, size, head);
        // A file that cannot be read equals no file, so it can never be
        // part of a set: it is left out here, and counted.
        if (!probe.Readable) {
            if (unreadable_)
                unreadable_->Add(std::move(path), probe.Error != 0 ? std::strerror(probe.Error) : kChangedSinceScan,
                                 false);
            continue;
        }
        size_t len = size_t(std::min<uint64_t>(size, kSignatureBlock));
        size_t at = SIZE_MAX;
        if (headArena_.size() + len <= kHeadBudget) {
            at = headArena_.size();
            headArena_.insert(headArena_.end(), head, head + len);
        }
        TMatchEntry entry{std::move(path), size, probe.Identified, probe.Device, probe.Inode, nullptr};
        SignatureList.push_back(TSignedFile{probe.Signature, i, std::move(entry), at});
    }
    lease.Reset();  // the matcher takes its own
    static const unsigned char kNothing = 0;
    for (auto& file : SignatureList)
        if (file.HeadAt != SIZE_MAX)
            file.File.Head = headArena_.empty() ? &kNothing : headArena_.data() + file.HeadAt;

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
        for (auto m = first; m != last; ++m)
            bucket.push_back(std::move(m->File));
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
    return true;
}
