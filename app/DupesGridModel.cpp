/*
 * Holds the duplicate files of a scan as a flat table and serves it to Qt views. Grid rows count
 * from 1 and Qt's model rows from 0, so the code converts by one. AddDuplicateRow fills the empty
 * row at the end and appends a new one; shown_ is how many rows the views know of, and
 * FlushPendingRows raises it in batches. A group is a run of neighbouring rows with one number,
 * which sorting and compaction renumber from 1. Check totals and wasted space are cached, so code
 * that changes rows must update or drop them.
 */
#include "app/DupesGridModel.h"

#include "app/Pictures.h"
#include "engine/FileRecord.h"
#include "platform/Exceptions.h"
#include "platform/Hex.h"
#include "platform/PathUtil.h"

#include <QCollator>
#include <QDate>
#include <QLocale>
#include <QPainter>
#include <QTime>
#include <algorithm>

namespace {

// Rows that arrive during a scan reach the views at most this often.
constexpr int kFlushMilliseconds = 100;

// An empty field stands for 0.
QString FromBytes(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// Large enough that the chunk list stays short, small enough that a small
// scan's grid stays small.
constexpr size_t kNameChunk = 256 * 1024;

// RowVersion returns a reference, so a row without a version needs a string that outlives the
// call.
const QString kNoVersion;

// A line feed in a name would break the row's single line of text.
QString OneLine(QString text) { return text.replace(QLatin1Char('\n'), QLatin1String("\\n")); }

}  // namespace

uint64_t TDupesGridModel::TNameArena::Add(std::string_view name)
{
    // One byte more than the name, so that every name added has its own
    // position, even an empty one: the position then names the row.
    const size_t need = name.size() + 1;
    // A name is never split over two chunks. One too long for a normal chunk gets a chunk of its
    // own size: 300000 bytes make a capacity of 300001. What is left of the previous chunk stays
    // unused.
    if (chunks_.empty() || capacity_ - used_ < need) {
        capacity_ = std::max(kNameChunk, need);
        chunks_.emplace_back(new char[capacity_]);
        used_ = 0;
    }
    // The chunk's index goes in the upper 32 bits and the offset in the lower 32: offset 10 in the
    // second chunk is (1 << 32) | 10. Chunks are not reallocated as more are added, so a position
    // stays valid until Clear.
    const uint64_t pos = (uint64_t(chunks_.size() - 1) << 32) | used_;
    char* at = chunks_.back().get() + used_;
    std::copy(name.begin(), name.end(), at);
    at[name.size()] = '\0';
    used_ += need;
    return pos;
}

void TDupesGridModel::TNameArena::Clear()
{
    chunks_.clear();
    chunks_.shrink_to_fit();
    used_ = capacity_ = 0;
}

TDupesGridModel::TDupesGridModel(QObject* parent) : QAbstractTableModel(parent)
{
    // The grid starts with the one empty row that the first AddDuplicateRow fills, and the views
    // know of it from the start.
    rows_.emplace_back();
    folders_.emplace_back();  // folder 0, the empty rows' folder
    shown_ = 1;
    checkPictures_[0] = CheckPicture(false);
    checkPictures_[1] = CheckPicture(true);
    lockPicture_ = LockPicture();
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(kFlushMilliseconds);
    connect(&flushTimer_, &QTimer::timeout, this, &TDupesGridModel::FlushPendingRows);
}

QString TDupesGridModel::FormatSize(uint64_t size)
{
    QLocale locale;
    QString sep = locale.groupSeparator();
    // Some locales have no group separator; a comma then keeps long sizes readable.
    if (sep.isEmpty())
        sep = QStringLiteral(",");
    QString digits = QString::number(size);
    QString out;
    out.reserve(digits.size() + digits.size() / 3);
    for (int i = 0; i < digits.size(); ++i) {
        // A separator goes before a digit when the number of digits left is a multiple of three:
        // 1234567 gets one at i = 1 (6 left) and i = 4 (3 left), giving 1,234,567. The test i > 0
        // keeps 123456 from starting with one.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += sep;
        out += digits[i];
    }
    return out;
}

void TDupesGridModel::CheckDosDate(uint32_t packed)
{
    // Year since 1980, month and day fill the upper 16 bits; hour, minute and half the seconds
    // fill the lower 16. 0x58A36D40 is 3 May 2024, 13:42:00. The fields can hold values no
    // calendar has, such as month 0 (a packed value of 0) or second 62, hence the checks below.
    int year = 1980 + int(packed >> 25), month = int((packed >> 21) & 15), day = int((packed >> 16) & 31);
    int hour = int((packed >> 11) & 31), minute = int((packed >> 5) & 63), second = int(packed & 31) * 2;
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] + (month == 2 && leap))
        throw Exception("Invalid argument to date encode");
    if (hour > 23 || minute > 59 || second > 59)
        throw Exception("Invalid argument to time encode");
}

QString TDupesGridModel::FormatDosDate(uint32_t packed)
{
    CheckDosDate(packed);
    int year = 1980 + int(packed >> 25), month = int((packed >> 21) & 15), day = int((packed >> 16) & 31);
    int hour = int((packed >> 11) & 31), minute = int((packed >> 5) & 63);
    const QLocale locale;
    if (locale.language() != QLocale::C) {
        // Date and time are formatted apart, never as one local QDateTime: a
        // time that falls in a daylight-saving gap would be moved.
        return locale.toString(QDate(year, month, day), QLocale::ShortFormat) + QLatin1Char(' ') +
               locale.toString(QTime(hour, minute), QLocale::ShortFormat);
    }
    // Hours 0 and 12 are both written as 12, told apart by AM and PM. 13:42 on 3 May 2024 comes
    // out as 5/3/24 1:42 PM.
    int hour12 = hour % 12 == 0 ? 12 : hour % 12;
    return QStringLiteral("%1/%2/%3 %4:%5 %6")
        .arg(month)
        .arg(day)
        .arg(year % 100, 2, 10, QChar('0'))
        .arg(hour12)
        .arg(minute, 2, 10, QChar('0'))
        .arg(hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

QString TDupesGridModel::Cell(int col, int row) const
{
    if (row <= 0 || row >= RowCount())
        return QString();
    const TRow& r = At(row);
    if (r.Empty)
        return QString();
    switch (col) {
    case colCheck:
        return r.Checked ? QStringLiteral("X") : QStringLiteral("_");
    case colName:
        return FromBytes(NameOf(r));
    case colFolder:
        return FromBytes(folders_[r.Folder].Path);
    case colSize:
        return FormatSize(r.Size);
    case colDate:
        return FormatDosDate(r.Date);
    case colGroup: {
        // The group's figures are written once, on its first row. The test row > 1 comes first
        // because row 1 has no row above it to compare with.
        if (row > 1 && At(row - 1).Group == r.Group && !At(row - 1).Empty)
            return QString();
        const int files = GroupSize(row);
        return QStringLiteral("%1: %2 files, %3 wasted")
            .arg(r.Group)
            .arg(files)
            .arg(QLocale().formattedDataSize(qint64(GroupWaste(row))));
    }
    case colVersion:
        return showVersion_ ? RowVersion(row) : QString();
    }
    return QString();
}

uint64_t TDupesGridModel::GroupWaste(int row) const
{
    int first, last;
    GroupBounds(row, first, last);
    return SpanWaste(first, last);
}

// One copy has to stay, so the largest file is not counted as waste: three files of 100 bytes
// waste 200. A hard-linked row takes no space of its own and is left out; with one of the three
// linked, the waste is 100. A span with no counted rows gives 0.
uint64_t TDupesGridModel::SpanWaste(int first, int last) const
{
    uint64_t sum = 0, largest = 0;
    for (int r = first; r <= last; ++r) {
        const TRow& row = At(r);
        if (row.Empty || row.Link == TRowLink::HardLink)
            continue;
        sum += row.Size;
        largest = std::max(largest, row.Size);
    }
    return sum - largest;
}

void TDupesGridModel::SetLinked(int row, TRowLink link)
{
    if (!IsDataRow(row))
        return;
    // Unchecked through SetChecked, so that the row's size leaves the checked totals.
    SetChecked(row, false);
    At(row).Link = link;
    wastedKnown_ = false;
    int first, last;
    GroupBounds(row, first, last);
    RowChanged(row, 0, ColCount() - 1);
    // The group's first row displays its wasted space, which the link may have changed, so it is
    // redrawn along with the row itself.
    RowChanged(first, colGroup, colGroup);
    emit ChecksChanged();
}

TGroupOrder TDupesGridModel::OrderForColumn(int column)
{
    switch (column) {
    case colName:
        return TGroupOrder::Name;
    case colFolder:
        return TGroupOrder::Folder;
    case colSize:
        return TGroupOrder::Size;
    case colDate:
        return TGroupOrder::Date;
    case colGroup:
        return TGroupOrder::WastedSpace;
    // The check and version columns have no order of their own and lead back to the order of the
    // scan.
    default:
        return TGroupOrder::Found;
    }
}

// Group 0 stands for a row outside the grid.
int TDupesGridModel::GroupOf(int row) const { return row > 0 && row < RowCount() ? At(row).Group : 0; }
bool TDupesGridModel::IsDataRow(int row) const { return row > 0 && row < RowCount() && !At(row).Empty; }
bool TDupesGridModel::IsChecked(int row) const { return IsDataRow(row) && At(row).Checked; }

bool TDupesGridModel::RowModified(int row, TFileTime& modified) const
{
    const TRow& r = At(row);
    // The nanosecond field doubles as the mark for an unknown time; modified is then left as the
    // caller passed it.
    if (r.ModifiedNsec == kNoTime)
        return false;
    modified = TFileTime{r.ModifiedSec, r.ModifiedNsec};
    return true;
}

// The row accessors from here on do no range check of their own: callers must pass a row that is
// in the grid.
std::string TDupesGridModel::RowName(int row) const { return std::string(NameOf(At(row))); }
const std::string& TDupesGridModel::RowFolder(int row) const { return folders_[At(row).Folder].Path; }
std::string TDupesGridModel::RowPath(int row) const { return JoinPath(RowFolder(row), RowName(row)); }

const QString& TDupesGridModel::RowVersion(int row) const
{
    auto it = versions_.find(At(row).NamePos);
    return it == versions_.end() ? kNoVersion : it->second;
}

uint32_t TDupesGridModel::FolderIndex(std::string_view folderText)
{
    // A file from the same folder as the one before it is answered here, without a string copy or
    // a lookup.
    if (lastFolder_ < folders_.size() && folders_[lastFolder_].Path == folderText)
        return lastFolder_;
    const std::string folder(folderText);
    auto it = folderIndex_.find(folder);
    if (it == folderIndex_.end()) {
        // Protection is worked out once per folder, when it is first seen; rows copy the answer
        // from there.
        folders_.push_back({folder, UnderProtectedFolder(folder)});
        it = folderIndex_.emplace(folders_.back().Path, uint32_t(folders_.size() - 1)).first;
    }
    lastFolder_ = it->second;
    return lastFolder_;
}

void TDupesGridModel::RowChanged(int row, int firstCol, int lastCol)
{
    int modelRow = row - 1;
    // A row still waiting for its flush has no valid model index yet. The views read it when it is
    // inserted, so nothing is lost by staying silent.
    if (modelRow < shown_)
        emit dataChanged(index(modelRow, firstCol), index(modelRow, lastCol));
}

void TDupesGridModel::SetChecked(int row, bool checked)
{
    // A protected row can be unchecked but not checked. Leaving early when nothing changes also
    // keeps the totals from counting a row twice.
    if (!IsDataRow(row) || At(row).Checked == checked || (checked && At(row).Protected))
        return;
    TRow& r = At(row);
    r.Checked = checked;
    checkedCount_ += checked ? 1 : -1;
    checkedBytes_ = checked ? checkedBytes_ + r.Size : checkedBytes_ - r.Size;
    RowChanged(row, colCheck, colCheck);
    emit ChecksChanged();
}

std::vector<TDupesGridModel::TGroupSpan> TDupesGridModel::Groups() const
{
    std::vector<TGroupSpan> groups;
    for (int row = 1; row < RowCount();) {
        if (At(row).Empty) {
            ++row;
            continue;
        }
        // First and Last are both part of the span. An emptied row ends it, so a group with a gap
        // in the middle yields two spans until CompactAfterDeletion has run.
        TGroupSpan span{row, row};
        while (span.Last + 1 < RowCount() && !At(span.Last + 1).Empty && At(span.Last + 1).Group == At(row).Group)
            ++span.Last;
        groups.push_back(span);
        row = span.Last + 1;
    }
    return groups;
}

std::vector<bool> TDupesGridModel::CheckStates() const
{
    std::vector<bool> checks(rows_.size());
    for (size_t i = 0; i < rows_.size(); ++i)
        checks[i] = rows_[i].Checked;
    return checks;
}

// Entry i belongs to grid row i + 1, as CheckStates writes it, so the states fit only while the
// rows keep their order. Rows beyond the end of checks keep their state, and empty or protected
// rows end up unchecked whatever was saved.
void TDupesGridModel::SetCheckStates(const std::vector<bool>& checks)
{
    int first = -1, last = -1;
    for (size_t i = 0; i < rows_.size() && i < checks.size(); ++i) {
        TRow& r = rows_[i];
        const bool want = checks[i] && !r.Empty && !r.Protected;
        if (r.Checked == want)
            continue;
        r.Checked = want;
        if (first < 0)
            first = int(i);
        last = int(i);
    }
    if (first < 0)
        return;
    RecountChecked();
    // One signal covers the span from the first to the last changed row, cut off at the rows the
    // views know.
    if (first < shown_)
        emit dataChanged(index(first, colCheck), index(std::min(last, shown_ - 1), colCheck));
    emit ChecksChanged();
}

void TDupesGridModel::RecountChecked()
{
    checkedBytes_ = 0;
    checkedCount_ = 0;
    for (const TRow& r : rows_)
        if (r.Checked && !r.Empty) {
            checkedBytes_ += r.Size;
            ++checkedCount_;
        }
}

bool TDupesGridModel::UnderProtectedFolder(const std::string& folder) { return protected_.Holds(folder); }

void TDupesGridModel::SetProtectedFolders(std::vector<std::string> folders)
{
    protected_ = TFolderSet(std::move(folders));
    // Folders come before rows, because each row takes its flag from its folder.
    for (TFolder& f : folders_)
        f.Protected = UnderProtectedFolder(f.Path);
    bool unchecked = false;
    for (TRow& r : rows_) {
        r.Protected = !r.Empty && folders_[r.Folder].Protected;
        if (r.Protected && r.Checked) {
            r.Checked = false;
            unchecked = true;
        }
    }
    if (unchecked)
        RecountChecked();
    // Sent even if no check was removed, since the lock pictures may have come or gone.
    if (shown_ > 0)
        emit dataChanged(index(0, colCheck), index(shown_ - 1, colCheck));
    if (unchecked)
        emit ChecksChanged();
}

bool TDupesGridModel::IsProtected(int row) const { return IsDataRow(row) && At(row).Protected; }

uint64_t TDupesGridModel::WastedBytes() const
{
    // The sum is made when it is first asked for after a change; methods that alter sizes, links
    // or membership only clear wastedKnown_.
    if (!wastedKnown_) {
        wastedBytes_ = 0;
        for (const TGroupSpan& g : Groups()) {
            wastedBytes_ += SpanWaste(g.First, g.Last);
        }
        wastedKnown_ = true;
    }
    return wastedBytes_;
}

void TDupesGridModel::SortGroups(TGroupOrder order)
{
    // Pending rows are announced first, so the views' row count is up to date before the reset.
    FlushPendingRows();
    // A scan still running needs its empty last row, because AddDuplicateRow writes into it.
    // Groups leaves empty rows out, so it is put back after the sort.
    const bool trailingEmpty = !rows_.empty() && rows_.back().Empty;
    const std::vector<TGroupSpan> groups = Groups();
    order_ = order;
    if (groups.empty())
        return;
    struct TKey {
        size_t Group;
        uint64_t Number;  // found number, size or waste
        QString Text;     // name or folder
    };
    // The new keys are value-initialised, so Number starts at 0; the search for the newest date
    // below depends on that.
    std::vector<TKey> keys(groups.size());
    for (size_t g = 0; g < groups.size(); ++g) {
        const TGroupSpan& span = groups[g];
        const TRow& head = At(span.First);
        TKey& k = keys[g];
        k.Group = g;
        switch (order) {
        case TGroupOrder::Found:
            k.Number = uint64_t(uint32_t(head.Found));
            break;
        case TGroupOrder::Size:
            k.Number = head.Size;
            break;
        // A group is as new as its newest file. Packed dates can be compared as plain numbers
        // because the year is in the highest bits and the seconds are in the lowest.
        case TGroupOrder::Date:
            for (int row = span.First; row <= span.Last; ++row)
                k.Number = std::max<uint64_t>(k.Number, At(row).Date);
            break;
        case TGroupOrder::WastedSpace:
            k.Number = SpanWaste(span.First, span.Last);
            break;
        case TGroupOrder::Name:
            k.Text = FromBytes(NameOf(head));
            break;
        case TGroupOrder::Folder:
            k.Text = FromBytes(folders_[head.Folder].Path);
            break;
        }
    }
    switch (order) {
    case TGroupOrder::Found:
        // The sorts are stable, so groups with equal keys keep the order they have now.
        std::stable_sort(keys.begin(), keys.end(), [](const TKey& a, const TKey& b) { return a.Number < b.Number; });
        break;
    case TGroupOrder::Size:
    case TGroupOrder::Date:         // the newest first: the copies made last
    case TGroupOrder::WastedSpace:  // the largest first: those are worth looking at
        std::stable_sort(keys.begin(), keys.end(), [](const TKey& a, const TKey& b) { return a.Number > b.Number; });
        break;
    case TGroupOrder::Name:
    case TGroupOrder::Folder: {
        // Sort keys are made once per group; comparing them is then cheap.
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        // Numeric mode puts "img2" before "img10".
        collator.setNumericMode(true);
        std::vector<QCollatorSortKey> sortKeys;
        sortKeys.reserve(keys.size());
        for (const TKey& k : keys)
            sortKeys.push_back(collator.sortKey(k.Text));
        // keys move during the sort while sortKeys stay where they were made, so a sort key is
        // found by the group's old index and not by its present place.
        std::stable_sort(keys.begin(), keys.end(), [&sortKeys](const TKey& a, const TKey& b) {
            return sortKeys[a.Group].compare(sortKeys[b.Group]) < 0;
        });
        break;
    }
    }
    beginResetModel();
    std::deque<TRow> sorted;
    int32_t number = 0;
    for (const TKey& k : keys) {
        ++number;
        // The spans still refer to the old rows_, which must therefore stay whole until the last
        // group is copied. Rows are copied with their checks, links and name positions, so the
        // checked totals and the versions stay right. Found is not renumbered, which is what lets
        // a later sort restore the scan's order.
        for (int row = groups[k.Group].First; row <= groups[k.Group].Last; ++row) {
            TRow& r = At(row);
            r.Group = number;
            sorted.push_back(r);
        }
    }
    if (trailingEmpty)
        sorted.emplace_back();
    rows_ = std::move(sorted);
    shown_ = int(rows_.size());
    endResetModel();
}

void TDupesGridModel::ToggleCheck(int row)
{
    if (IsDataRow(row))
        SetChecked(row, !At(row).Checked);
}

void TDupesGridModel::SetVersion(int row, const QString& version)
{
    if (row <= 0 || row >= RowCount())
        return;
    // Versions are filed under the name's position and not the row number, so they follow their
    // file through sorting and compaction.
    if (version.isEmpty())
        versions_.erase(At(row).NamePos);
    else
        versions_[At(row).NamePos] = version;
    if (showVersion_)
        RowChanged(row, colVersion, colVersion);
}

void TDupesGridModel::Clear()
{
    // The rows a waiting flush would announce are about to go.
    flushTimer_.stop();
    beginResetModel();
    rows_.clear();
    rows_.shrink_to_fit();
    rows_.emplace_back();
    names_.Clear();
    folders_.clear();
    folders_.shrink_to_fit();
    folders_.emplace_back();
    folderIndex_.clear();
    folderIndex_.rehash(0);
    // A scan may find folders that were not there, or were other folders,
    // when the list was set.
    protected_.Refresh();
    lastFolder_ = 0;
    // Name positions start again from the beginning after names_.Clear, so an old entry left here
    // would turn up on a new file.
    versions_.clear();
    shown_ = 1;
    checkedBytes_ = 0;
    checkedCount_ = 0;
    wastedBytes_ = 0;
    wastedKnown_ = true;
    order_ = TGroupOrder::Found;
    endResetModel();
    emit ChecksChanged();
}

// Fills the empty last row and appends the next one. It must be called while that row exists, that
// is before RemoveTrailingEmptyRow, or the last file would be overwritten. Files of one group must
// arrive one after the other, as groups are found by looking at neighbours.
void TDupesGridModel::AddDuplicateRow(const TFoundRow& found)
{
    CheckDosDate(found.ShownDate);  // a date that cannot be shown fails the stage, as it would when drawn
    const TFileTime modified = found.HasTime ? found.Modified : TFileTime{0, kNoTime};
    const uint32_t folderIndex = FolderIndex(found.Folder);
    versions_.erase(kNoName);  // a version given to the empty row is not this file's
    // The row is touched only after the date check and the folder lookup, so a date that throws
    // leaves the grid as it was.
    TRow& r = rows_.back();
    r.NamePos = names_.Add(found.Name);
    r.NameLen = uint32_t(found.Name.size());
    r.Folder = folderIndex;
    r.Size = found.Size;
    r.Date = found.ShownDate;
    r.ModifiedSec = modified.Sec;
    r.ModifiedNsec = modified.Nsec;
    const int32_t groupNo = found.Group;
    r.Group = groupNo;
    r.Checked = false;
    r.Empty = false;
    r.Protected = folders_[folderIndex].Protected;
    r.Link = TRowLink::None;
    r.Found = groupNo;
    wastedKnown_ = false;
    int filled = int(rows_.size());
    rows_.emplace_back();
    // The filled row is redrawn if the views already have it. After Clear, the first file fills
    // row 1, which is shown; the second fills row 2, which waits for the flush.
    RowChanged(filled, 0, ColCount() - 1);
    // A running timer is not restarted: a steady stream of files would otherwise put the flush off
    // again and again.
    if (!flushTimer_.isActive())
        flushTimer_.start();
}

void TDupesGridModel::FlushPendingRows()
{
    int total = int(rows_.size());
    if (total <= shown_)
        return;
    // This count is also the grid row of the last row shown so far, the empty one that has since
    // been filled; its group may go on into the new rows.
    const int before = shown_;
    beginInsertRows(QModelIndex(), shown_, total - 1);
    shown_ = total;
    endInsertRows();
    // The group that was still growing shows its new count on its first row.
    if (before > 0) {
        int first, last;
        GroupBounds(before, first, last);
        emit dataChanged(index(first - 1, colGroup), index(first - 1, colGroup), {Qt::DisplayRole});
    }
}

void TDupesGridModel::RemoveTrailingEmptyRow()
{
    // The views must know the empty row before its removal can be announced to them.
    FlushPendingRows();
    if (rows_.size() > 1 && rows_.back().Empty) {
        int last = int(rows_.size()) - 1;
        beginRemoveRows(QModelIndex(), last, last);
        rows_.pop_back();
        shown_ = int(rows_.size());
        endRemoveRows();
    }
    emit ChecksChanged();  // the scan's results are complete: their figures can be shown
}

// Finds the first and last row with this row's group number, both included. It compares numbers
// alone, so a row emptied by ForgetFile still belongs to its group here, unlike in Groups.
void TDupesGridModel::GroupBounds(int row, int& first, int& last) const
{
    int g = GroupOf(row);
    first = row;
    while (first - 1 > 0 && GroupOf(first - 1) == g)
        --first;
    last = row;
    while (last + 1 < RowCount() && GroupOf(last + 1) == g)
        ++last;
}

void TDupesGridModel::CheckGroupExceptOne(int row)
{
    int first, last;
    GroupBounds(row, first, last);
    // SetChecked passes over protected rows, so more than the one given row may remain unchecked.
    for (int r = first; r <= last; ++r)
        SetChecked(r, true);
    SetChecked(row, false);
}

void TDupesGridModel::UncheckGroup(int row)
{
    int first, last;
    GroupBounds(row, first, last);
    for (int r = first; r <= last; ++r)
        SetChecked(r, false);
}

int TDupesGridModel::GroupSize(int row) const
{
    int first, last;
    GroupBounds(row, first, last);
    return last - first + 1;
}

void TDupesGridModel::ForgetFile(int row)
{
    // The row is only marked, so the numbers of the other rows hold while a caller works through a
    // list. Totals, groups and views are put right by CompactAfterDeletion, which has to follow.
    if (row > 0 && row < RowCount())
        At(row).Empty = true;
}

void TDupesGridModel::CompactAfterDeletion()
{
    FlushPendingRows();
    // A group left with at most one file is no longer a duplicate group.
    int row = RowCount() - 1;
    // Walks the groups from the bottom up; when the inner loop ends, first is the row just above
    // the group. If group 1 has one file left and group 2 has two, group 1 is emptied whole and
    // group 2 becomes group 1 below.
    while (row >= 1) {
        int g = At(row).Group;
        int first = row, alive = 0;
        while (first >= 1 && At(first).Group == g) {
            alive += !At(first).Empty;
            --first;
        }
        if (alive <= 1)
            for (int r = first + 1; r <= row; ++r)
                At(r).Empty = true;
        row = first;
    }
    beginResetModel();
    std::deque<TRow> kept;
    int32_t number = 0, previous = 0;
    for (auto& r : rows_) {
        if (r.Empty)
            continue;
        if (kept.empty() || r.Group != previous)
            ++number;
        // The old number is saved before it is overwritten, because the next row is compared by
        // its old number.
        previous = r.Group;
        r.Group = number;
        kept.push_back(r);
    }
    if (kept.empty())
        kept.emplace_back();  // the grid never has fewer than two rows
    rows_ = std::move(kept);
    shown_ = int(rows_.size());
    // Forgotten rows were still in the checked totals, so these are counted afresh from the rows
    // that remain.
    RecountChecked();
    wastedKnown_ = false;
    endResetModel();
    emit ChecksChanged();
}

void TDupesGridModel::SetShowVersion(bool show)
{
    if (show == showVersion_)
        return;
    if (show) {
        beginInsertColumns(QModelIndex(), colVersion, colVersion);
        // The flag changes between the begin and end calls, where Qt expects a model's columns to
        // change.
        showVersion_ = true;
        endInsertColumns();
    } else {
        beginRemoveColumns(QModelIndex(), colVersion, colVersion);
        showVersion_ = false;
        versions_.clear();  // a later return of the column starts empty
        endRemoveColumns();
    }
}

void TDupesGridModel::SetGridColors(const QColor& color1, const QColor& color2)
{
    color1_ = color1;
    color2_ = color2;
    if (shown_ > 0)
        emit dataChanged(index(0, 0), index(shown_ - 1, ColCount() - 1), {Qt::BackgroundRole});
}

// Gives the rows announced so far, not the size of rows_, so views do not ask for rows before
// their insertion. A valid parent has no children in a table.
int TDupesGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shown_; }

int TDupesGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColCount(); }

QVariant TDupesGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    int row = index.row() + 1;
    const TRow& r = At(row);
    if (r.Empty)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        // The check column is drawn as a picture, so it has no text.
        if (index.column() == colCheck)
            return QVariant();
        if (index.column() == colName && r.Link != TRowLink::None)
            return OneLine(Cell(colName, row)) +
                   (r.Link == TRowLink::HardLink ? QStringLiteral("  [linked]") : QStringLiteral("  [reflinked]"));
        if (index.column() == colName || index.column() == colFolder)
            return OneLine(Cell(index.column(), row));
        if (index.column() == colDate) {
            // FormatDosDate throws on an impossible date; an exception must not travel through
            // Qt's drawing code, so the cell stays blank.
            try {
                return FormatDosDate(r.Date);
            } catch (const Exception&) {
                return QVariant();
            }
        }
        return Cell(index.column(), row);
    case Qt::DecorationRole:
        if (index.column() == colCheck)
            return r.Protected ? lockPicture_ : r.Checked ? checkPictures_[1] : checkPictures_[0];
        return QVariant();
    case Qt::ToolTipRole:
        if (r.Link == TRowLink::HardLink)
            return QStringLiteral("Replaced by a hard link: this name is a kept copy of the group now");
        if (r.Link == TRowLink::Reflink)
            return QStringLiteral("Replaced by a reflink: its bytes share their extents with a kept copy");
        return QVariant();
    case Qt::BackgroundRole:
        // Odd and even group numbers get different colours, so after renumbering, neighbouring
        // groups can be told apart.
        return (r.Group % 2 == 1) ? color2_ : color1_;
    case Qt::UserRole:
        return r.Group;
    }
    return QVariant();
}

QVariant TDupesGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    static const char* const kHeaders[] = {"", "Filename", "Pathname", "Size", "Modified", "Group", "Version"};
    // The limit 7 is the length of kHeaders, and the titles stand in column order; a new column
    // has to be added to both.
    return section >= 0 && section < 7 ? QString::fromLatin1(kHeaders[section]) : QVariant();
}
