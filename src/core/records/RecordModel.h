#pragma once
// The data source between a record query and its grid: a read-only table
// model with the grid's columns, titled by the fields' display labels and
// shown in their display formats. Cells are read from the query's row store
// on demand, so only the rows a view draws cost anything.
#include <QAbstractTableModel>
#include <QList>
#include <QPointer>
#include <vector>

#include "core/records/RecordQuery.h"

// One grid column: a field by name and its width in pixels (-1: none
// stored, the grid derives it from the field's display width).
struct GridColumn {
    QString field;
    int width = -1;
};

// The columns of the three grids, in display order.
QList<GridColumn> purchaseGridColumns();
QList<GridColumn> salesGridColumns();
QList<GridColumn> stockGridColumns();

class RecordModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    // Role of a cell's plain text (the export's form), beside DisplayRole.
    static constexpr int PlainTextRole = Qt::UserRole + 1;

    // Throws AppError when a column names no field of the query.
    RecordModel(RecordQuery *query, const QList<GridColumn> &columns, QObject *parent = nullptr);

    RecordQuery *query() const { return query_; }
    const RecordField &field(int column) const;
    // The stored width in pixels, or -1.
    int columnWidth(int column) const { return columns_.at(column).width; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

signals:
    // The query's cursor moved to this row (-1: none); views follow it.
    void currentRowChanged(int row);

private:
    QPointer<RecordQuery> query_;
    QList<GridColumn> columns_;
    std::vector<int> fieldIndex_;
};
