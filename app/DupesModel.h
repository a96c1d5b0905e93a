#pragma once
// The rows of the results grid: one row per found file, six texts and the
// group number. The header is the view's, so model row 0 is the grid's first
// data row. Column 5 (Version) exists only while version display is on.
#include <QAbstractTableModel>
#include <QString>
#include <array>
#include <vector>

class TDupesModel : public QAbstractTableModel {
public:
    static constexpr int kMaxColumns = 6;

    struct TRow {
        std::array<QString, kMaxColumns> Cells;
        int GroupNo = 0;
    };

    explicit TDupesModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    int ColumnCount() const { return columns_; }
    // Growing adds empty columns; shrinking drops the texts of the columns
    // taken away, so a column that comes back starts empty.
    void SetColumnCount(int count);
    void SetHeader(int column, const QString& text);
    QString Header(int column) const;

    const TRow& Row(int row) const { return rows_[size_t(row)]; }
    QString Cell(int row, int column) const { return rows_[size_t(row)].Cells[size_t(column)]; }
    void SetCell(int row, int column, const QString& text);
    int GroupNo(int row) const { return rows_[size_t(row)].GroupNo; }
    void SetGroupNo(int row, int groupNo);
    // Appends one empty row (the row kept ready for the next file).
    void AddRow();
    void RemoveRow(int row);
    // Back to the one empty row the grid starts with.
    void Clear();

private:
    std::vector<TRow> rows_;
    std::array<QString, kMaxColumns> headers_;
    int columns_ = 5;
};
