#pragma once
// The results grid's rows: one row per file of every duplicate group, the
// members of a group adjacent, each row with a check mark and a group number.
//
// Rows are numbered as the grid shows them: row 0 is the header, rows 1.. are
// the files, and while a scan runs the last row is an empty row that receives
// the next file; the grid never has fewer than two rows. The Qt model
// presents rows 1.. as model rows 0.., and tells its views about rows that
// arrive during a scan in batches, so a million rows arrive without freezing
// the window and painting touches only the visible rows.
#include "engine/FoundRow.h"
#include "platform/FolderSet.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QPixmap>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The orders the grid can show its groups in; the members of a group stay
// together and in their found order whatever the order of the groups.
enum class TGroupOrder { Found, WastedSpace, Size, Name, Folder, Date };

// What a replacing delete made of a row's file; its path is still there.
enum class TRowLink : uint8_t {
    None,
    HardLink,  // a second name of a kept copy: it wastes nothing
    Reflink,   // a file of its own whose extents are shared with a kept copy
};

struct TFileTime;

class TDupesGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The group column stands after the file's own columns, so the stored
    // widths of those keep their numbers; the version column comes last.
    enum TColumn { colCheck = 0, colName = 1, colFolder = 2, colSize = 3, colDate = 4, colGroup = 5, colVersion = 6 };

    explicit TDupesGridModel(QObject* parent = nullptr);

    // Grid rows (header included).
    int RowCount() const { return int(rows_.size()) + 1; }
    int ColCount() const { return showVersion_ ? 7 : 6; }
    // The texts of a cell as the grid holds them: "X"/"_" in column 0, the
    // size with thousands separators, the date in the locale's short date and
    // time (m/d/yy h:mm AM/PM in the C locale), and on the first row of each
    // group its number, file count and wasted bytes ("12: 3 files, 1.2 MB
    // wasted"; empty on the group's other rows).
    QString Cell(int col, int row) const;
    int GroupOf(int row) const;
    bool IsDataRow(int row) const;  // a row with a file name
    bool IsChecked(int row) const;
    void SetChecked(int row, bool checked);
    // The file's path as raw bytes: folder "/" name.
    std::string RowPath(int row) const;
    std::string RowName(int row) const;
    const std::string& RowFolder(int row) const;
    uint64_t RowSize(int row) const { return At(row).Size; }
    uint32_t RowDate(int row) const { return At(row).Date; }  // packed as the grid's date field
    // The modified time as the scan saw it, at the file system's resolution;
    // false for a row added without it.
    bool RowModified(int row, TFileTime& modified) const;
    const QString& RowVersion(int row) const;
    void SetVersion(int row, const QString& version);

    // A group's grid rows, first to last.
    struct TGroupSpan {
        int First = 0;
        int Last = 0;
    };
    // Every group in grid order, in one pass over the rows.
    std::vector<TGroupSpan> Groups() const;
    // The check marks of grid rows 1.. (index 0 stands for grid row 1).
    std::vector<bool> CheckStates() const;
    // Takes a whole set of check marks at once, as CheckStates gives them:
    // protected rows stay unchecked, and the views and ChecksChanged hear of
    // it once, however many rows changed.
    void SetCheckStates(const std::vector<bool>& checks);

    // Files below these folders (the kernel's bytes) are shown but can never
    // be checked; rows that fall under a new list lose their marks. A folder
    // is matched as what it is on disk, so one named through a symbolic link
    // protects the files found under the link's target, and the other way
    // round; its identity is read again when the grid is cleared for a scan.
    void SetProtectedFolders(std::vector<std::string> folders);
    const std::vector<std::string>& ProtectedFolders() const { return protected_.Folders(); }
    bool IsProtected(int row) const;

    // A row whose file a delete replaced by a link to a kept copy: it stays,
    // unchecked and marked (" [linked]" after its name, a tooltip); a hard
    // link no longer counts towards its group's waste.
    void SetLinked(int row, TRowLink link);
    TRowLink RowLink(int row) const { return IsDataRow(row) ? At(row).Link : TRowLink::None; }

    // Running figures for the status bar: the bytes of the checked files,
    // and what all groups waste (each group's bytes but its largest file's).
    uint64_t CheckedBytes() const { return checkedBytes_; }
    int CheckedCount() const { return checkedCount_; }
    uint64_t WastedBytes() const;

    // Reorders whole groups (stable: equal keys keep their found order) and
    // renumbers them 1.. in the new order, so the shading still alternates.
    void SortGroups(TGroupOrder order);
    TGroupOrder GroupOrder() const { return order_; }

    // Empties the grid: the header and one empty row.
    void Clear();
    // The OnDuplicate handler: fills the empty last row and adds a new one.
    // Raises Exception when the date shown is not a valid date and time.
    void AddDuplicateRow(const TFoundRow& row);
    // At the end of a scan with results: the trailing empty row goes.
    void RemoveTrailingEmptyRow();
    // Shows the rows added so far to the views at once.
    void FlushPendingRows();

    void ToggleCheck(int row);
    // First and last row of the group of row (row must be a data row).
    void GroupBounds(int row, int& first, int& last) const;
    void CheckGroupExceptOne(int row);
    void UncheckGroup(int row);
    int GroupSize(int row) const;
    // What a group wastes: its files' bytes but its largest file's; a row
    // hard-linked to a kept copy is that copy and adds nothing.
    uint64_t GroupWaste(int row) const;
    // The order a click on a column's heading sorts the groups in; Found for
    // a column that orders nothing.
    static TGroupOrder OrderForColumn(int column);

    // Removes the rows whose file name was emptied by deletion, drops groups
    // left with at most one file, closes the gaps and renumbers the groups.
    void ForgetFile(int row);  // empties the row's file name
    void CompactAfterDeletion();

    void SetShowVersion(bool show);
    bool ShowVersion() const { return showVersion_; }
    void SetGridColors(const QColor& color1, const QColor& color2);

    static QString FormatSize(uint64_t size);
    // Raises Exception("Invalid argument to date encode") or
    // ("Invalid argument to time encode") for a field that is no valid date.
    static QString FormatDosDate(uint32_t packed);
    static void CheckDosDate(uint32_t packed);

    // QAbstractTableModel
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

signals:
    // A check mark changed, the rows were emptied, sorted or compacted: the
    // figures above may have changed.
    void ChecksChanged();

private:
    // A million rows must fit in little memory, so a row holds no string of
    // its own: its name lives in names_, its folder is shared with the other
    // rows of that folder, and its version text, shown rarely, lives aside.
    struct TRow {
        uint64_t Size = 0;
        uint64_t NamePos = kNoName;  // where names_ holds the name; unique per filled row
        uint32_t NameLen = 0;
        uint32_t Folder = 0;  // index into folders_
        uint32_t Date = 0;
        int32_t Group = 0;
        int32_t Found = 0;                // the group's number as found, for going back to that order
        uint32_t ModifiedNsec = kNoTime;  // with ModifiedSec, the time the scan saw
        int64_t ModifiedSec = 0;
        bool Checked = false;
        bool Empty = true;  // an empty row: no file
        bool Protected = false;
        TRowLink Link = TRowLink::None;
    };
    static constexpr uint64_t kNoName = ~uint64_t(0);
    static constexpr uint32_t kNoTime = ~uint32_t(0);
    // Names one after another in large chunks, so that neither a string per
    // row nor the doubling of one huge buffer costs memory.
    class TNameArena {
    public:
        uint64_t Add(std::string_view name);
        std::string_view Get(uint64_t pos, uint32_t len) const
        {
            return std::string_view(chunks_[size_t(pos >> 32)].get() + uint32_t(pos), len);
        }
        void Clear();

    private:
        std::vector<std::unique_ptr<char[]>> chunks_;
        size_t used_ = 0;
        size_t capacity_ = 0;  // of the last chunk
    };
    struct TFolder {
        std::string Path;
        bool Protected = false;
        TRowLink Link = TRowLink::None;
    };
    TRow& At(int row) { return rows_[size_t(row - 1)]; }
    const TRow& At(int row) const { return rows_[size_t(row - 1)]; }
    std::string_view NameOf(const TRow& r) const
    {
        return r.NamePos == kNoName ? std::string_view() : names_.Get(r.NamePos, r.NameLen);
    }
    uint32_t FolderIndex(std::string_view folder);
    void RowChanged(int row, int firstCol, int lastCol);
    bool UnderProtectedFolder(const std::string& folder);
    void RecountChecked();
    uint64_t SpanWaste(int first, int last) const;

    std::deque<TRow> rows_;  // grid rows 1..; a deque grows without copying a million rows
    TNameArena names_;
    std::deque<TFolder> folders_;  // a deque keeps the paths in place for folderIndex_'s keys
    std::unordered_map<std::string_view, uint32_t> folderIndex_;
    uint32_t lastFolder_ = 0;                         // the rows of a group often share their folder
    std::unordered_map<uint64_t, QString> versions_;  // by the row's NamePos
    int shown_ = 0;                                   // rows the views know of
    bool showVersion_ = false;
    QColor color1_{Qt::yellow};
    QColor color2_{Qt::cyan};
    QTimer flushTimer_;
    QPixmap checkPictures_[2];  // imBlank, imCheck
    QPixmap lockPicture_;
    TFolderSet protected_;
    uint64_t checkedBytes_ = 0;
    int checkedCount_ = 0;
    mutable uint64_t wastedBytes_ = 0;
    mutable bool wastedKnown_ = true;
    TGroupOrder order_ = TGroupOrder::Found;
};
