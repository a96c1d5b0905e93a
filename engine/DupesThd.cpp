#include "engine/DupesThd.h"

#include "engine/ContentPipeline.h"
#include "engine/FileRecord.h"
#include "engine/WorkFiles.h"
#include "platform/LineCompare.h"
#include "platform/TextFile.h"

#include <algorithm>
#include <unordered_set>

TDupesThd::~TDupesThd() = default;

TDupesThd::TDupesThd(const TScanParams& params, TProgressEvent onProgress, TStatusEvent onStatus,
                     TDuplicateEvent onDuplicate)
    : TSharedThd(params.WorkBase, std::move(onProgress), std::move(onStatus)),
      OnDuplicate(std::move(onDuplicate)),
      SameName(params.SameName),
      SameSize(params.SameSize),
      SameDate(params.SameDate),
      SameContents(params.SameContents)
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

void TDupesThd::DoWork()
{
    nameStart_ = NameStart(SameSize, SameDate);
    // Content helpers never outlive the work, however it ends.
    struct TPipelineEnd {
        std::unique_ptr<TContentPipeline>& p;
        ~TPipelineEnd() { p.reset(); }
    } pipelineEnd{pipeline_};
    TTextReader in;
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
            GroupList.emplace_back(line);
        } else {
            if (!GroupList.empty())
                CloseGroup();
            currentKey.assign(key);
            FirstRecord.assign(line);
        }
        ++ProgressCount;
        if (ProgressCount % 32 == 0)
            ReportProgress();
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
    GroupList.insert(GroupList.begin(), FirstRecord);
    if (!std::is_sorted(GroupList.begin(), GroupList.end(), TLineLess()))
        std::sort(GroupList.begin(), GroupList.end(), TLineLess());
    DropSecondNames();
    if (GroupList.size() < 2) {
        GroupList.clear();  // one file under several names is no group
        return;
    }
    if (SameContents)
        SplitByContents();
    else
        EmitGroup();
    GroupList.clear();
}

void TDupesThd::DropSecondNames()
{
    // Only files with several names carry an identity, so most groups have
    // none and cost one look at each record's end.
    std::vector<bool> keep;
    std::unordered_set<std::string_view> seen;
    for (size_t i = 0; i < GroupList.size(); ++i) {
        std::string_view id = RecordIdentity(GroupList[i], SameSize, SameDate);
        if (id.empty() || seen.insert(id).second)
            continue;
        if (keep.empty())
            keep.assign(GroupList.size(), true);
        keep[i] = false;
    }
    if (keep.empty())
        return;
    size_t out = 0;
    for (size_t i = 0; i < GroupList.size(); ++i)
        if (keep[i])
            GroupList[out++].swap(GroupList[i]);
    GroupList.resize(out);
}

void TDupesThd::EmitGroup()
{
    // A group that has begun is handed over whole, whatever the termination flag says.
    for (const auto& record : GroupList) {
        TRecordFields f = SplitRecord(record, SameSize, SameDate);
        Synchronize([this, &f, group = GroupNumber] {
            if (OnDuplicate)
                OnDuplicate(f.Name, f.Folder, f.SizeHex, f.DateHex, group);
        });
    }
    ++GroupNumber;
}
