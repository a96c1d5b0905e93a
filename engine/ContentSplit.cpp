#include "DupesThd.h"

#include "FileRecord.h"
#include "PathUtil.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// First blocks kept from the signature reads of one key group, so that small
// files, which the signature read holds whole, are never read twice. Beyond
// this the files' first blocks are read again when compared.
constexpr size_t kHeadBudget = size_t(8) << 20;

bool ParseHex(const std::string& text, uint64_t& value)
{
    if (text.empty())
        return false;
    value = 0;
    for (char c : text) {
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0)
            return false;
        value = value << 4 | uint64_t(d);
    }
    return true;
}

}  // namespace

void TDupesThd::SplitByContents()
{
    std::vector<std::string> records;
    records.swap(GroupList);
    // Overlapping start folders list a file twice; it is one file, never its
    // own duplicate.
    records.erase(std::unique(records.begin(), records.end()), records.end());

    SignatureList.clear();
    headArena_.clear();
    if (headArena_.capacity() == 0)
        headArena_.reserve(kHeadBudget);  // pages are only touched when used
    unsigned char head[kSignatureBlock];
    for (size_t i = 0; i < records.size(); ++i) {
        if (Terminated())
            return;
        TRecordFields f = SplitRecord(records[i], SameSize, SameDate);
        uint64_t size = 0;
        if (!ParseHex(f.SizeHex, size))
            continue;
        std::string path = JoinPath(f.Folder, f.Name);
        TFileProbe probe = ProbeFile(path, size, head);
        // A file that cannot be read has the all-zero signature and equals
        // no file, so it can never be part of a set: it is left out here.
        if (!probe.Readable)
            continue;
        size_t len = size_t(std::min<uint64_t>(size, kSignatureBlock));
        size_t at = SIZE_MAX;
        if (headArena_.size() + len <= kHeadBudget) {
            at = headArena_.size();
            headArena_.insert(headArena_.end(), head, head + len);
        }
        TSignedFile file{probe.Signature, i, TMatchEntry{std::move(path), size, probe.Device, probe.Inode, nullptr},
                         at};
        SignatureList.push_back(std::move(file));
    }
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
    for (size_t k = 0; k < SignatureList.size();) {
        size_t e = k + 1;
        while (e < SignatureList.size() &&
               std::memcmp(SignatureList[e].Signature.Fold, SignatureList[k].Signature.Fold, kSignatureBytes) == 0)
            ++e;
        if (e - k >= 2 && !MatchBucket(records, k, e))
            break;
        k = e;
    }
    SignatureList.clear();
    GroupList.clear();
}

bool TDupesThd::MatchBucket(const std::vector<std::string>& records, size_t first, size_t last)
{
    std::vector<TMatchEntry> bucket;
    bucket.reserve(last - first);
    for (size_t k = first; k < last; ++k)
        bucket.push_back(std::move(SignatureList[k].File));
    if (!matcher_.Match(bucket, MatchList))
        return false;
    // Sets come ordered by their first files; each is emitted whole.
    for (const auto& set : MatchList) {
        GroupList.clear();
        for (size_t i : set)
            GroupList.push_back(records[SignatureList[first + i].Record]);
        EmitGroup();
    }
    GroupList.clear();
    MatchList.clear();
    return true;
}
