/*
 * Lists each grid's columns by field name with an optional pixel width, and adapts a RecordQuery
 * to a read-only table model over those columns. The constructor resolves every column name to a
 * field index once; data and headerData then reach the field through that index on each call. The
 * query's reset signals are forwarded as model resets, so views discard their rows whenever the
 * query swaps its row store.
 */
#include "core/records/RecordModel.h"

#include "core/work/AppError.h"

QList<GridColumn> purchaseGridColumns()
{
    // Columns written without a width keep -1. RQ is not among them, so the purchase grid does not
    // show the date field.
    return {{"ID"},        {"DWMC", 120}, {"YPMC", 120}, {"YPGG", 89}, {"JXMC", 89}, {"PZWH", 89},
            {"SCCJ", 120}, {"JLDW"},      {"SL", 61},    {"SCPH", 79}, {"YXQZ"}};
}

QList<GridColumn> salesGridColumns()
{
    // The sales grid shows the same columns as purchases, so DWBM and RQ are not shown.
    return purchaseGridColumns();
}

QList<GridColumn> stockGridColumns()
{
    return {{"YPMC", 120}, {"YPGG", 89}, {"JXMC", 89}, {"PZWH", 89},  {"SCCJ", 120}, {"JLDW"},
            {"SL", 61},    {"SCPH", 79}, {"YXQZ"},     {"DWMC", 120}, {"RKRQ"}};
}

RecordModel::RecordModel(RecordQuery *query, const QList<GridColumn> &columns, QObject *parent)
    : QAbstractTableModel(parent), query_(query), columns_(columns)
{
    // fieldByName throws AppError for an unknown name, so construction fails before any signal is
    // connected.
    for (const GridColumn &c : columns_)
        fieldIndex_.push_back(query->fieldByName(c.field).index());
    // aboutToReset and reset surround the store swap in RecordQuery::replaceStore, giving the
    // begin/end pairing that QAbstractTableModel requires.
    connect(query, &RecordQuery::aboutToReset, this, [this] { beginResetModel(); });
    connect(query, &RecordQuery::reset, this, [this] { endResetModel(); });
    connect(query, &RecordQuery::currentRowChanged, this, &RecordModel::currentRowChanged);
}

const RecordField &RecordModel::field(int column) const
{
    return query_->field(fieldIndex_.at(std::size_t(column)));
}

int RecordModel::rowCount(const QModelIndex &parent) const
{
    // query_ is a QPointer, so once the query is destroyed it reads null and the model reports no
    // rows.
    return parent.isValid() || !query_ ? 0 : query_->rowCount();
}

int RecordModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(columns_.size());
}

QVariant RecordModel::data(const QModelIndex &index, int role) const
{
    // Checks the row against the current store, because a view may still ask for rows from before
    // a reset.
    if (!query_ || !index.isValid() || index.row() >= query_->rowCount() || index.column() >= columnCount())
        return {};
    const RecordField &f = field(index.column());
    switch (role) {
    case Qt::DisplayRole:
        return f.displayText(index.row());
    case PlainTextRole:
        return f.text(index.row());
    case Qt::TextAlignmentRole:
        // The field's horizontal alignment is combined with vertical centring, e.g. SL cells are
        // right-aligned and centred vertically.
        return int(f.definition().alignment | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant RecordModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return field(section).definition().displayLabel();
    return {};
}

Qt::ItemFlags RecordModel::flags(const QModelIndex &index) const
{
    // Cells can be selected but never edited.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}
