/*
 * Keeps the grid's texts, headings and group numbers in memory and serves the texts to Qt views.
 * Views read through data and headerData; callers write through the setters, and each change to
 * the number of rows or columns is wrapped in Qt's begin and end calls so that attached views stay
 * in step. Every row has room for kMaxColumns texts, and columns_ decides how many of them the
 * views see.
 */
#include "DupesModel.h"

TDupesModel::TDupesModel(QObject* parent) : QAbstractTableModel(parent) { rows_.resize(1); }

int TDupesModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

int TDupesModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns_; }

QVariant TDupesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole)
        return QVariant();
    // Column 0 holds the check mark, which is drawn as a picture, never as text.
    if (index.column() == 0)
        return QVariant();
    return Cell(index.row(), index.column());
}

QVariant TDupesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columns_)
        return QVariant();
    return headers_[size_t(section)];
}

void TDupesModel::SetColumnCount(int count)
{
    if (count == columns_ || count < 1 || count > kMaxColumns)
        return;
    // Qt takes the first and last new column inclusively: going from 5 to 6 announces columns 5 to
    // 5.
    if (count > columns_) {
        beginInsertColumns(QModelIndex(), columns_, count - 1);
        columns_ = count;
        endInsertColumns();
        return;
    }
    beginRemoveColumns(QModelIndex(), count, columns_ - 1);
    // SetCell also stores texts in columns not shown, so the clearing runs to kMaxColumns and not
    // just to the old count.
    for (auto& row : rows_)
        for (int c = count; c < kMaxColumns; ++c)
            row.Cells[size_t(c)].clear();
    for (int c = count; c < kMaxColumns; ++c)
        headers_[size_t(c)].clear();
    columns_ = count;
    endRemoveColumns();
}

void TDupesModel::SetHeader(int column, const QString& text)
{
    headers_[size_t(column)] = text;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

QString TDupesModel::Header(int column) const { return headers_[size_t(column)]; }

void TDupesModel::SetCell(int row, int column, const QString& text)
{
    rows_[size_t(row)].Cells[size_t(column)] = text;
    // A column not shown keeps its text, but has no valid index to signal.
    if (column < columns_) {
        const QModelIndex i = index(row, column);
        emit dataChanged(i, i);
    }
}

// Sends no dataChanged, as data never returns the group number.
void TDupesModel::SetGroupNo(int row, int groupNo) { rows_[size_t(row)].GroupNo = groupNo; }

void TDupesModel::AddRow()
{
    beginInsertRows(QModelIndex(), int(rows_.size()), int(rows_.size()));
    rows_.emplace_back();
    endInsertRows();
}

void TDupesModel::RemoveRow(int row)
{
    // The row must exist, since nothing here checks it.
    beginRemoveRows(QModelIndex(), row, row);
    rows_.erase(rows_.begin() + row);
    endRemoveRows();
}

void TDupesModel::Clear()
{
    beginResetModel();
    rows_.assign(1, TRow());
    endResetModel();
}
