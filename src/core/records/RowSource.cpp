#include "core/records/RowSource.h"

#include <QDate>
#include <QTime>

#include "core/text/DateTimeText.h"
#include "core/work/Work.h"

void RowWriter::counted()
{
    progress_->setCount(rows_);
    progress_->check();
}

void RowWriter::dateTime(int i, const QDate &date, const QTime &time, const QString &shown)
{
    if (!date.isValid())
        throw badValue(i, shown);
    store_.addNumber(i, dateTimeUnits(date, time));
}

void RowWriter::dateText(int i, const QString &s)
{
    QDate date;
    QTime time(0, 0);
    if (parseIsoFast(s, date, time)) {
        store_.addNumber(i, dateTimeUnits(date, time));
        return;
    }
    if (s.trimmed().isEmpty()) {
        store_.setNull(i);
        return;
    }
    if (!parseDateTime(s, date, time))
        throw badValue(i, s);
    store_.addNumber(i, dateTimeUnits(date, time));
}

void RowWriter::dateUtf8(int i, const char *s, std::size_t n)
{
    QDate date;
    QTime time(0, 0);
    if (n < 64 && parseIsoFast(s, int(n), date, time))
        store_.addNumber(i, dateTimeUnits(date, time));
    else
        dateText(i, QString::fromUtf8(s, qsizetype(n)));
}

void RowWriter::decimal(int i, const std::optional<Decimal> &d, const QString &shown)
{
    if (!d)
        throw badValue(i, shown);
    store_.addNumber(i, d->units());
}

AppError RowWriter::badValue(int i, const QString &text) const
{
    const FieldDef &f = field(i);
    if (f.kind == FieldKind::DateTime)
        return AppError(
            QStringLiteral("%1: '%2' is not a valid date and time for field '%3'").arg(query_, text, f.name));
    return AppError(QStringLiteral("%1: '%2' is not a valid value for field '%3'").arg(query_, text, f.name));
}

AppError RowWriter::failure(const QString &message) const
{
    return AppError(QStringLiteral("%1: %2").arg(query_, message));
}

std::unique_ptr<RowSource> makeRowSource(QueryResult &result, bool direct)
{
    if (direct) {
        if (auto s = sqliteRowSource(result))
            return s;
        if (auto s = odbcRowSource(result))
            return s;
    }
    return genericRowSource(result);
}

