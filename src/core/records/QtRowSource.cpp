// Rows through Qt's values: any driver, one QVariant per cell.
#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "core/text/DateTimeText.h"
#include "core/records/RowSource.h"

namespace
{

// Reads the rows of the referenced QSqlQuery into a RowWriter, one cell per field, converting each
// QVariant by the field's kind; it keeps only a reference, so the query must outlive it.
class QtRowSource : public RowSource
{
public:
    explicit QtRowSource(QSqlQuery &query) : query_(query) {}
    void read(RowWriter &out) override;

private:
    void date(RowWriter &out, int i, const QVariant &v);
    void decimal(RowWriter &out, int i, const QVariant &v);
    QSqlQuery &query_;
};

void QtRowSource::date(RowWriter &out, int i, const QVariant &v)
{
    // Chooses the conversion by the variant's own type: a bare date gets midnight as its time, a
    // bare time gets dayZero() as its date, and text goes to the writer unparsed through dateText;
    // any other type throws the writer's badValue.
    switch (v.typeId()) {
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        out.dateTime(i, dt.date(), dt.time(), v.toString());
        return;
    }
    case QMetaType::QDate:
        out.dateTime(i, v.toDate(), QTime(0, 0), v.toString());
        return;
    case QMetaType::QTime:
        out.dateTime(i, dayZero(), v.toTime(), v.toString());
        return;
    case QMetaType::QString:
    case QMetaType::QByteArray:
        out.dateText(i, v.toString());
        return;
    default:
        throw out.badValue(i, v.toString());
    }
}

void QtRowSource::decimal(RowWriter &out, int i, const QVariant &v)
{
    std::optional<Decimal> d;
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
        d = Decimal::fromInteger(v.toLongLong());
        break;
    case QMetaType::ULongLong: {
        const qulonglong u = v.toULongLong();
        // A value above qint64's maximum, such as 2^63, leaves d empty, as any unlisted type does;
        // the writer always receives the optional together with the cell's text.
        if (u <= qulonglong(std::numeric_limits<qint64>::max()))
            d = Decimal::fromInteger(qint64(u));
        break;
    }
    case QMetaType::Double:
    case QMetaType::Float:
        d = Decimal::fromDouble(v.toDouble());
        break;
    case QMetaType::QString:
    case QMetaType::QByteArray:
        d = Decimal::fromText(v.toString());
        break;
    default:
        break;
    }
    out.decimal(i, d, v.toString());
}

void QtRowSource::read(RowWriter &out)
{
    while (query_.next()) {
        out.beginRow();
        for (int i = 0; i < out.fieldCount(); ++i) {
            // out.column(i) is the result column bound to field i, so cells are read in field
            // order whatever the result's column order.
            const QVariant v = query_.value(out.column(i));
            // Nulls are reported before the kind switch, so date() and decimal() never see a null
            // variant.
            if (v.isNull()) {
                out.null(i);
                continue;
            }
            switch (out.field(i).kind) {
            case FieldKind::Text:
                out.text(i, v.toString());
                break;
            case FieldKind::DateTime:
                date(out, i, v);
                break;
            case FieldKind::Decimal:
                decimal(out, i, v);
                break;
            }
        }
        out.endRow();
    }
    // Once next() returns false, a valid lastError means the read stopped on a failure, not at the
    // end of the rows.
    if (query_.lastError().isValid())
        throw out.failure(query_.lastError().text());
}

} // namespace

// The source refers to the QSqlQuery that result.query points to, so that query must outlive the
// source.
std::unique_ptr<RowSource> genericRowSource(QueryResult &result)
{
    return std::make_unique<QtRowSource>(*result.query);
}
