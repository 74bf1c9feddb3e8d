#pragma once
// Where a query's rows come from. A row source reads an executed result
// into the column store, each field from the result column bound to it:
// straight from the SQLite statement, straight from the ODBC statement
// (wide texts, block fetch), or through Qt's generic values for any other
// driver. The conversions and their errors are shared through RowWriter.
#include <QString>
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/work/AppError.h"
#include "core/records/ColumnStore.h"
#include "core/database/Connection.h"
#include "core/text/Decimal.h"
#include "core/records/RecordFields.h"
#include "core/records/RowSink.h"

class QDate;
class QSqlQuery;
class QTime;
class Progress;

// The fields of a query, each bound to a result column, writing into a
// store whose columns are the fields in order. With a sink, every full
// block of the store is handed on and the store emptied (finish() hands on
// the rest).
class RowWriter
{
public:
    // With a progress, every row is counted there, and a stopped work ends
    // the read between two rows (Cancelled).
    RowWriter(QString query, std::vector<const FieldDef *> fields, std::vector<int> columns,
              ColumnStore &store, Progress *progress = nullptr, RowSink *sink = nullptr)
        : query_(std::move(query)), fields_(std::move(fields)), columns_(std::move(columns)), store_(store),
          progress_(progress), sink_(sink)
    {
    }

    // The progress counter the rows are counted in.
    void setProgressCounter(int counter) { counter_ = counter; }
    int fieldCount() const { return int(fields_.size()); }
    const FieldDef &field(int i) const { return *fields_[std::size_t(i)]; }
    // The result column (0-based) that fills field i.
    int column(int i) const { return columns_[std::size_t(i)]; }
    const QString &query() const { return query_; }

    void beginRow() { store_.beginRow(); }
    void endRow()
    {
        store_.endRow();
        ++rows_;
        if (sink_ && store_.rows() >= handOnAt_) {
            handOn();
            handOnAt_ = std::min(2 * handOnAt_, int(ColumnStore::BlockRows));
        }
        if (progress_)
            counted();
    }
    // Rows read so far.
    int rows() const { return rows_; }
    // With a sink: the first blocks are handed on small (1 row, then 2, 4,
    // ... up to a full block), so that whoever waits for them sees the
    // first rows at once, even when the database then stalls.
    void startSmall() { handOnAt_ = 1; }
    // Hands on the rows not handed on yet (with a sink).
    void finish()
    {
        if (sink_ && store_.rows() > 0)
            handOn();
    }

    void null(int i) { store_.setNull(i); }
    void text(int i, const QString &s) { store_.addText(i, s); }
    void utf8(int i, const char *s, std::size_t n) { store_.addUtf8(i, s, n); }
    void utf16(int i, const char16_t *s, std::size_t n) { store_.addUtf16(i, s, n); }
    // A date-time or decimal already in the store's units.
    void number(int i, std::int64_t v) { store_.addNumber(i, v); }
    // A date-time; an invalid date is a bad value shown as `shown`.
    void dateTime(int i, const QDate &date, const QTime &time, const QString &shown);
    // A date-time text in any form databases use; blank is NULL.
    void dateText(int i, const QString &s);
    void dateUtf8(int i, const char *s, std::size_t n);
    // A decimal; none is a bad value shown as `shown`.
    void decimal(int i, const std::optional<Decimal> &d, const QString &shown);

    // "<query>: '<text>' is not a valid ... for field '<name>'".
    AppError badValue(int i, const QString &text) const;
    // "<query>: <message>".
    AppError failure(const QString &message) const;
    // A text of field i in the row being read whose bytes are neither
    // UTF-8 nor GBK; `bill` is the row's bill number, if any.
    AppError badText(int i, std::string_view bytes, const QString &bill) const;

private:
    void counted();
    void handOn()
    {
        sink_->rows(store_);
        store_.clear();
    }

    QString query_;
    std::vector<const FieldDef *> fields_;
    std::vector<int> columns_;
    ColumnStore &store_;
    Progress *progress_;
    RowSink *sink_;
    int rows_ = 0;
    int counter_ = 0;
    int handOnAt_ = ColumnStore::BlockRows;
};

class RowSource
{
public:
    virtual ~RowSource() = default;
    // Reads every remaining row of the result. Throws AppError.
    virtual void read(RowWriter &out) = 0;
    // May be called from another thread while read runs: the read then
    // ends soon with an error. Does nothing where the source cannot stop.
    virtual void cancel() {}
};

// The SQLite statement behind a QSQLITE result, or nothing.
std::unique_ptr<RowSource> sqliteRowSource(QueryResult &result);
// The ODBC statement behind a QODBC result, or nothing.
std::unique_ptr<RowSource> odbcRowSource(QueryResult &result);
// The rows of a statement run by the SQL Server reader, or nothing.
std::unique_ptr<RowSource> serverRowSource(QueryResult &result);
// Qt's values, for any driver.
std::unique_ptr<RowSource> genericRowSource(QueryResult &result);

// The fastest source for the result: the statement's own, unless `direct`
// is off, else Qt's values.
std::unique_ptr<RowSource> makeRowSource(QueryResult &result, bool direct);
