#include "app/DupesGridModel.h"

#include "app/Pictures.h"
#include "platform/Exceptions.h"
#include "platform/Hex.h"
#include "platform/PathUtil.h"

#include <QDate>
#include <QLocale>
#include <QPainter>
#include <QTime>

namespace {

// Rows that arrive during a scan reach the views at most this often.
constexpr int kFlushMilliseconds = 100;

// An empty field stands for 0.
uint64_t HexField(const std::string& text)
{
    uint64_t v = 0;
    if (!text.empty() && !ParseHex(text, v))
        throw Exception("'" + text + "' is not a valid hexadecimal number");
    return v;
}

QString FromBytes(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

}  // namespace

TDupesGridModel::TDupesGridModel(QObject* parent) : QAbstractTableModel(parent)
{
    rows_.emplace_back();
    shown_ = 1;
    checkPictures_[0] = CheckPicture(false);
    checkPictures_[1] = CheckPicture(true);
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(kFlushMilliseconds);
    connect(&flushTimer_, &QTimer::timeout, this, &TDupesGridModel::FlushPendingRows);
}

QString TDupesGridModel::FormatSize(uint64_t size)
{
    QLocale locale;
    QString sep = locale.groupSeparator();
    if (sep.isEmpty())
        sep = QStringLiteral(",");
    QString digits = QString::number(size);
    QString out;
    out.reserve(digits.size() + digits.size() / 3);
    for (int i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += sep;
        out += digits[i];
    }
    return out;
}

void TDupesGridModel::CheckDosDate(uint32_t packed)
{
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
        return FromBytes(r.Name);
    case colFolder:
        return FromBytes(r.Folder);
    case colSize:
        return FormatSize(r.Size);
    case colDate:
        return FormatDosDate(r.Date);
    case colVersion:
        return showVersion_ ? r.Version : QString();
    }
    return QString();
}

int TDupesGridModel::GroupOf(int row) const { return row > 0 && row < RowCount() ? At(row).Group : 0; }
bool TDupesGridModel::IsDataRow(int row) const { return row > 0 && row < RowCount() && !At(row).Empty; }
bool TDupesGridModel::IsChecked(int row) const { return IsDataRow(row) && At(row).Checked; }

const std::string& TDupesGridModel::RowName(int row) const { return At(row).Name; }
const std::string& TDupesGridModel::RowFolder(int row) const { return At(row).Folder; }
std::string TDupesGridModel::RowPath(int row) const { return JoinPath(At(row).Folder, At(row).Name); }

void TDupesGridModel::RowChanged(int row, int firstCol, int lastCol)
{
    int modelRow = row - 1;
    if (modelRow < shown_)
        emit dataChanged(index(modelRow, firstCol), index(modelRow, lastCol));
}

void TDupesGridModel::SetChecked(int row, bool checked)
{
    if (!IsDataRow(row) || At(row).Checked == checked)
        return;
    At(row).Checked = checked;
    RowChanged(row, colCheck, colCheck);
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
    At(row).Version = version;
    if (showVersion_)
        RowChanged(row, colVersion, colVersion);
}

void TDupesGridModel::Clear()
{
    flushTimer_.stop();
    beginResetModel();
    rows_.clear();
    rows_.shrink_to_fit();
    rows_.emplace_back();
    shown_ = 1;
    endResetModel();
}

void TDupesGridModel::AddDuplicateRow(const std::string& name, const std::string& folder, const std::string& sizeHex,
                                      const std::string& dateHex, int32_t groupNo)
{
    uint64_t size = HexField(sizeHex);
    uint32_t date = uint32_t(HexField(dateHex));
    CheckDosDate(date);  // a date that cannot be shown fails the stage, as it would when drawn
    TRow& r = rows_.back();
    r.Name = name;
    r.Folder = folder;
    r.Size = size;
    r.Date = date;
    r.Group = groupNo;
    r.Checked = false;
    r.Empty = false;
    r.Version.clear();
    int filled = int(rows_.size());
    rows_.emplace_back();
    RowChanged(filled, 0, ColCount() - 1);
    if (!flushTimer_.isActive())
        flushTimer_.start();
}

void TDupesGridModel::FlushPendingRows()
{
    int total = int(rows_.size());
    if (total <= shown_)
        return;
    beginInsertRows(QModelIndex(), shown_, total - 1);
    shown_ = total;
    endInsertRows();
}

void TDupesGridModel::RemoveTrailingEmptyRow()
{
    FlushPendingRows();
    if (rows_.size() > 1 && rows_.back().Empty) {
        int last = int(rows_.size()) - 1;
        beginRemoveRows(QModelIndex(), last, last);
        rows_.pop_back();
        shown_ = int(rows_.size());
        endRemoveRows();
    }
}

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
    if (row > 0 && row < RowCount())
        At(row).Empty = true;
}

void TDupesGridModel::CompactAfterDeletion()
{
    FlushPendingRows();
    // A group left with at most one file is no longer a duplicate group.
    int row = RowCount() - 1;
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
    std::vector<TRow> kept;
    int32_t number = 0, previous = 0;
    for (auto& r : rows_) {
        if (r.Empty)
            continue;
        if (kept.empty() || r.Group != previous)
            ++number;
        previous = r.Group;
        r.Group = number;
        kept.push_back(std::move(r));
    }
    if (kept.empty())
        kept.emplace_back();  // the grid never has fewer than two rows
    rows_ = std::move(kept);
    shown_ = int(rows_.size());
    endResetModel();
}

void TDupesGridModel::SetShowVersion(bool show)
{
    if (show == showVersion_)
        return;
    if (show) {
        beginInsertColumns(QModelIndex(), colVersion, colVersion);
        showVersion_ = true;
        endInsertColumns();
    } else {
        beginRemoveColumns(QModelIndex(), colVersion, colVersion);
        showVersion_ = false;
        for (auto& r : rows_)
            r.Version.clear();  // a later return of the column starts empty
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
        if (index.column() == colCheck)
            return QVariant();
        if (index.column() == colDate) {
            try {
                return FormatDosDate(r.Date);
            } catch (const Exception&) {
                return QVariant();
            }
        }
        return Cell(index.column(), row);
    case Qt::DecorationRole:
        if (index.column() == colCheck)
            return r.Checked ? checkPictures_[1] : checkPictures_[0];
        return QVariant();
    case Qt::BackgroundRole:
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
    static const char* const kHeaders[] = {"", "Filename", "Pathname", "Size", "Modified", "Version"};
    return section >= 0 && section < 6 ? QString::fromLatin1(kHeaders[section]) : QVariant();
}
