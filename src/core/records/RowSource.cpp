/*
 * Holds the RowWriter conversions that can fail, plus its error messages and progress counting.
 * Date-times and decimals are stored as int64 numbers in the store's units. Values that cannot be
 * converted become AppErrors prefixed with the query name. makeRowSource picks the reader for an
 * executed result.
 */
#include "core/records/RowSource.h"

#include <QDate>
#include <QTime>

#include "core/text/DateTimeText.h"
#include "core/work/Work.h"

void RowWriter::counted()
{
    // endRow calls this after every row, so a stopped Work can end the read between two rows.
    progress_->setCount(rows_, counter_);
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
    // The fast ISO parse is tried first, and the time starts at midnight, so a date-only text is
    // stored at 00:00. A blank text is NULL only after that parse fails; any other text the full
    // parser rejects is a bad value.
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
    // Texts of 64 bytes or more, or any the fast parse rejects, take dateText's full path through
    // a QString.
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

AppError RowWriter::badText(int i, std::string_view bytes, const QString &bill) const
{
    // The bytes in hex, at most 32 of them.
    QString hex;
    // Each byte is written as two upper-case hex digits followed by a space, so a byte of value 10
    // gives "0A". The trailing space is trimmed, and more than 32 bytes end with an ellipsis.
    for (std::size_t b = 0; b < std::min<std::size_t>(bytes.size(), 32); ++b)
        hex += QStringLiteral("%1 ")
                   .arg(unsigned(static_cast<unsigned char>(bytes[b])), 2, 16, QLatin1Char('0'))
                   .toUpper();
    hex = hex.trimmed();
    if (bytes.size() > 32)
        hex += QStringLiteral(" …");
    // rows_ counts the rows already ended, so the row being read is rows_+1, counted from 1.
    const QString record = bill.isNull()
                               ? QStringLiteral("第%1条记录").arg(rows_ + 1)
                               : QStringLiteral("第%1条记录（单据编号“%2”）").arg(rows_ + 1).arg(bill);
    return failure(
        QStringLiteral("%1的字段“%2”含有既不是 UTF-8 也不是 GBK 的文字：%3").arg(record, field(i).name, hex));
}

AppError RowWriter::failure(const QString &message) const
{
    return AppError(QStringLiteral("%1: %2").arg(query_, message));
}

std::unique_ptr<RowSource> makeRowSource(QueryResult &result, bool direct)
{
    // A server reader source wins whenever the result has one, whatever direct is; direct only
    // chooses between the statement sources and the generic one.
    if (auto s = serverRowSource(result))
        return s;
    if (direct) {
        if (auto s = sqliteRowSource(result))
            return s;
        if (auto s = odbcRowSource(result))
            return s;
    }
    return genericRowSource(result);
}

