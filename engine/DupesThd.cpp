#include "engine/DupesThd.h"

#include "engine/ContentCache.h"
#include "engine/ContentPipeline.h"
#include "engine/FileRecord.h"
#include "engine/WorkFiles.h"
#include "platform/Exceptions.h"
#include "platform/Hex.h"
#include "platform/LineCompare.h"
#include "platform/TextFile.h"

#include <algorithm>

TDupesThd::~TDupesThd() = default;

TDupesThd::TDupesThd(const TScanParams& params, TProgressEvent onProgress, TStatusEvent onStatus,
                     TDuplicateEvent onDuplicate)
    : TSharedThd(params.WorkBase, std::move(onProgress), std::move(onStatus)), OnDuplicate(std::move(onDuplicate)),
      SameName(params.Criteria.SameName), SameSize(params.Criteria.SameSize), SameDate(params.Criteria.SameDate),
      SameContents(params.Criteria.SameContents), cacheFolder_(params.ContentCacheFolder),
      walkStarted_(params.WalkStarted), contentCache_(params.ContentCache)
{
}

// The key of a record: the leading fixed fields, and with names compared the
// name and the "?" behind it, so AB never shares a key with ABC. The name is
// found per record, so names of different byte lengths that are equal without
// regard to case (K and the Kelvin sign) still share a key.
std::string_view TDupesThd::KeyOf(std::string_view record) const
{
    if (!SameName)
        return record.substr(0, std::min(nameStart_, record.size()));
    size_t q = record.find('?', nameStart_);
    return q == std::string_view::npos ? record : record.substr(0, q + 1);
}

namespace {
// A batch goes over when it has this many rows, or this much text, or when
// its first row has waited this long; the worker waits for the main thread
// only when this many batches are still unshown.
constexpr size_t kBatchRows = 2048;
constexpr size_t kBatchBytes = 256 * 1024;
constexpr auto kBatchAge = std::chrono::milliseconds(4);
constexpr int kBatchesInFlight = 4;
}  // namespace

void TDupesThd::DoWork()
{
    DoGrouping();
    // Also after a stop: a group that has begun is handed over whole.
    FlushRows();
    // What the scan learnt is kept only when it ran to its end, so an Abort
    // is never held up by it; a cache that cannot be written costs the next
    // scan its reads, nothing else.
    if (contentCache_ && !Terminated())
        contentCache_->Save();
    contentCache_.reset();
}

void TDupesThd::DoGrouping()
{
    nameStart_ = NameStart(SameSize, SameDate);
    // Content helpers never outlive the work, however it ends.
    struct TPipelineEnd {
        std::unique_ptr<TContentPipeline>& p;
        ~TPipelineEnd()
        {
            if (p)
                p->Stop();
        }
    } pipelineEnd{pipeline_};
    if (SameContents && !cacheFolder_.empty()) {
        if (contentCache_) {
            contentCache_->WaitLoaded();
        } else {
            contentCache_ = std::make_shared<TContentCache>(cacheFolder_);
            contentCache_->Load();
        }
        contentCache_->SetWalkStarted(walkStarted_);
    } else {
        contentCache_.reset();
    }
    TTextReader& in = runFile_;
    in.Open(RunFileName(WorkBase, 0));
    std::string currentKey = "????";  // no record's key can equal it
    ProgressCount = 0;
    std::string_view line;
    for (;;) {
        if (Terminated())
            return;  // the key group being collected is dropped
        if (!in.ReadLine(line))
            break;
        std::string_view key = KeyOf(line);
        if (SameTextNoCase(key, currentKey)) {
            GroupList.push_back(line);
        } else {
            if (!GroupList.empty())
                CloseGroup();
            currentKey.assign(key);
            FirstRecord.assign(line);
        }
        ++ProgressCount;
        if (ProgressCount % 32 == 0) {
            ReportProgress();
            FlushRowsIfDue();
        }
    }
    if (!GroupList.empty())
        CloseGroup();
    if (SameContents)
        EmitSplitGroups(true);
}

void TDupesThd::CloseGroup()
{
    // The opening record joins its group only once a second record has; the
    // list is kept in line order whatever the order of adding.
    GroupList.push_back(FirstRecord);
    auto& records = GroupList.Views();
    std::rotate(records.begin(), records.end() - 1, records.end());
    if (!std::is_sorted(records.begin(), records.end(), TLineLess()))
        std::sort(records.begin(), records.end(), TLineLess());
    DropSecondNames();
    if (GroupList.size() < 2) {
        GroupList.Reuse(kSpareListBytes);  // one file under several names is no group
        return;
    }
    if (SameContents)
        SplitByContents();
    else
        EmitGroup();
    GroupList.Reuse(kSpareListBytes);
}

void TDupesThd::DropSecondNames()
{
    // Most groups are pairs, which need no set.
    if (GroupList.size() == 2) {
        std::string_view a = RecordIdentity(GroupList[0], SameSize, SameDate);
        if (!a.empty() && a == RecordIdentity(GroupList[1], SameSize, SameDate))
            GroupList.Views().pop_back();
        return;
    }
    // Each identity goes into a table of open addressing in line order, so
    // a file's first name is the one met first and every later name finds
    // it there; a set of strings would cost an allocation a record, and a
    // sort of the key groups of hundreds of thousands a content scan meets
    // takes several times as long. A slot holds part of the hash beside the
    // position, so an occupied slot is told apart without a look at the
    // name, and slots are fetched a few names ahead: the table is megabytes
    // of random reads.
    auto& names = names_;
    names.clear();
    names.reserve(GroupList.size());
    for (size_t i = 0; i < GroupList.size(); ++i) {
        std::string_view id = RecordIdentity(GroupList[i], SameSize, SameDate);
        size_t colon = id.find(':');
        TName n{0, 0, 0, i};
        if (colon == std::string_view::npos || !ParseHex(id.substr(0, colon), n.Device) ||
            !ParseHex(id.substr(colon + 1), n.Inode))
            continue;
        n.Hash = n.Inode * 0x9E3779B97F4A7C15ull ^ n.Device * 0xC2B2AE3D27D4EB4Full;
        n.Hash ^= n.Hash >> 29;
        names.push_back(n);
    }
    size_t slots = 16;
    while (slots < 2 * names.size())
        slots *= 2;
    auto& table = nameTable_;
    table.assign(slots, 0);
    const size_t mask = slots - 1;
    constexpr size_t kAhead = 16;
    std::vector<bool> keep;
    for (size_t k = 0; k < names.size(); ++k) {
        if (k + kAhead < names.size())
            __builtin_prefetch(&table[names[k + kAhead].Hash & mask]);
        const TName& n = names[k];
        const uint64_t mark = (n.Hash >> 32) << 32;
        for (size_t at = n.Hash & mask;; at = (at + 1) & mask) {
            if (table[at] == 0) {
                table[at] = mark | (k + 1);  // the position in names, plus one
                break;
            }
            if ((table[at] >> 32 << 32) != mark)
                continue;
            const TName& first = names[(table[at] & 0xFFFFFFFFu) - 1];
            if (first.Device == n.Device && first.Inode == n.Inode) {
                if (keep.empty())
                    keep.assign(GroupList.size(), true);
                keep[n.Index] = false;
                break;
            }
        }
    }
    if (keep.empty())
        return;
    auto& records = GroupList.Views();
    size_t out = 0;
    for (size_t i = 0; i < records.size(); ++i)
        if (keep[i])
            records[out++] = records[i];
    records.resize(out);
}

void TDupesThd::EmitGroup()
{
    for (std::string_view record : GroupList.Views())
        EmitRow(record);
    EndGroup();
}

void TDupesThd::EmitRow(std::string_view record)
{
    // A group that has begun is handed over whole, whatever the termination
    // flag says. A huge group goes over in several batches, never as one
    // batch of all its rows.
    AddRow(record, GroupNumber);
    if (batch_.Rows.size() >= kBatchRows || batch_.Bytes.size() >= kBatchBytes)
        FlushRows();
}

void TDupesThd::EndGroup()
{
    ++GroupNumber;
    FlushRowsIfDue();
}

void TDupesThd::AddRow(std::string_view record, int32_t group)
{
    const TRecordText f = RecordText(record, SameSize, SameDate);
    if (batch_.Rows.empty()) {
        batchStarted_ = std::chrono::steady_clock::now();
        // Room for a whole batch at once: grown by doubling, a batch of a
        // deep tree's rows was copied and faulted in again at every step.
        // Freed on the main thread, the room goes back to this thread's
        // heap, where the next batch finds it.
        batch_.Bytes.reserve(kBatchBytes + kBatchBytes / 8);
        batch_.Rows.reserve(kBatchRows);
    }
    TFoundRow row;
    row.Group = group;
    // A record that is not whole has no size text, and counts as size 0.
    if (!f.SizeHex.empty() && !ParseHex(f.SizeHex, row.Size))
        throw Exception("'" + std::string(f.SizeHex) + "' is not a valid hexadecimal number");
    // The date shown is local time; the time compared before a removal is
    // the one the file system gave.
    if (ParseFileTime(f.TimeHex, row.Modified)) {
        row.HasTime = true;
        row.ShownDate = PackDosDateTime(time_t(row.Modified.Sec));
    }
    // Unescaped straight into the batch: a deep tree's folders are long.
    const size_t start = batch_.Bytes.size();
    AppendUnescapedRecordText(batch_.Bytes, f.Name);
    const size_t name = batch_.Bytes.size() - start;
    AppendUnescapedRecordText(batch_.Bytes, f.Folder);
    batch_.Rows.push_back({uint32_t(name), uint32_t(batch_.Bytes.size() - start - name), row});
}

void TDupesThd::FlushRowsIfDue()
{
    if (batch_.Rows.empty())
        return;
    if (batch_.Rows.size() >= kBatchRows || batch_.Bytes.size() >= kBatchBytes ||
        std::chrono::steady_clock::now() - batchStarted_ >= kBatchAge)
        FlushRows();
}

void TDupesThd::FlushRows()
{
    if (batch_.Rows.empty())
        return;
    batchesInFlight_.fetch_add(1, std::memory_order_relaxed);
    Post([this, batch = std::move(batch_)] {
        batchesInFlight_.fetch_sub(1, std::memory_order_relaxed);
        DeliverRows(batch);
    });
    batch_ = TRowBatch();
    // A main thread that falls behind holds the worker back, so unshown rows
    // never pile up; the wait also raises a failure of the rows shown.
    if (batchesInFlight_.load(std::memory_order_relaxed) >= kBatchesInFlight)
        Synchronize([] {});
}

void TDupesThd::DeliverRows(const TRowBatch& batch)
{
    const std::string_view bytes(batch.Bytes);
    size_t at = 0;
    for (const auto& row : batch.Rows) {
        if (row.Figures.Group != lastDeliveredGroup_ && Terminated())
            return;
        lastDeliveredGroup_ = row.Figures.Group;
        TFoundRow found = row.Figures;
        found.Name = bytes.substr(at, row.NameLength);
        at += row.NameLength;
        found.Folder = bytes.substr(at, row.FolderLength);
        at += row.FolderLength;
        if (OnDuplicate)
            OnDuplicate(found);
    }
}
