// Rows straight from the SQLite statement behind Qt's query: the
// statement's own UTF-8 texts and numbers, without a UTF-16 string and a
// QVariant for every cell (most of the fetch time on large results).
#include <QLocale>
#include <QSqlQuery>
#include <QSqlResult>
#include <QVariant>
#include <sqlite3.h>

#include "core/database/SqliteFirstRow.h"
#include "core/text/GbkCut.h"
#include "core/records/RowSource.h"
#include "platform/Gbk.h"

namespace
{

class SqliteRowSource : public RowSource
{
public:
    explicit SqliteRowSource(sqlite3_stmt *stmt) : stmt_(stmt) {}
    void read(RowWriter &out) override;
    void cancel() override { sqlite3_interrupt(sqlite3_db_handle(stmt_)); }

private:
    void cell(RowWriter &out, int i);
    void textCell(RowWriter &out, int i, const char *p, std::size_t n);
    QString bill(const RowWriter &out, int i) const;
    QString text(int c) const
    {
        const auto *p = sqlite3_column_text(stmt_, c);
        return QString::fromUtf8(reinterpret_cast<const char *>(p), sqlite3_column_bytes(stmt_, c));
    }
    sqlite3_stmt *stmt_;
    // The first row's texts that are not UTF-8, as the database holds them
    // (Qt's driver has read that row already).
    RawTexts firstRow_;
};

// A text is UTF-8, or else code page 936, as the firm's older programs
// wrote it; bytes that are neither are refused.
void SqliteRowSource::textCell(RowWriter &out, int i, const char *p, std::size_t n)
{
    if (validUtf8(reinterpret_cast<const unsigned char *>(p), n)) {
        out.utf8(i, p, n);
        return;
    }
    std::string utf8;
    try {
        utf8 = platform::gbk::toUtf8(std::string_view(p, n));
    } catch (const platform::gbk::EncodingError &) {
        throw out.badText(i, std::string_view(p, n), bill(out, i));
    }
    out.utf8(i, utf8.data(), utf8.size());
}

// The bill number of the row being read, where the query has one.
QString SqliteRowSource::bill(const RowWriter &out, int i) const
{
    for (int f = 0; f < out.fieldCount(); ++f) {
        if (f == i || out.field(f).kind != FieldKind::Text ||
            out.field(f).name.compare(QLatin1String("ID"), Qt::CaseInsensitive) != 0)
            continue;
        const int c = out.column(f);
        if (sqlite3_column_type(stmt_, c) == SQLITE_NULL)
            return QString();
        const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, c));
        return QString::fromUtf8(p, sqlite3_column_bytes(stmt_, c));
    }
    return QString();
}

void SqliteRowSource::cell(RowWriter &out, int i)
{
    const int c = out.column(i);
    const int type = sqlite3_column_type(stmt_, c);
    if (type == SQLITE_NULL) {
        out.null(i);
        return;
    }
    switch (out.field(i).kind) {
    case FieldKind::Text:
        if (type == SQLITE_TEXT) {
            for (const auto &[column, bytes] : firstRow_) {
                if (column == c) {
                    textCell(out, i, bytes.data(), bytes.size());
                    return;
                }
            }
            const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, c));
            textCell(out, i, p, std::size_t(sqlite3_column_bytes(stmt_, c)));
        } else if (type == SQLITE_INTEGER) {
            out.text(i, QString::number(sqlite3_column_int64(stmt_, c)));
        } else if (type == SQLITE_FLOAT) {
            out.text(i,
                     QString::number(sqlite3_column_double(stmt_, c), 'g', QLocale::FloatingPointShortest));
        } else {
            out.text(i, text(c));
        }
        return;
    case FieldKind::DateTime:
        if (type != SQLITE_TEXT)
            throw out.badValue(i, text(c));
        out.dateUtf8(i, reinterpret_cast<const char *>(sqlite3_column_text(stmt_, c)),
                     std::size_t(sqlite3_column_bytes(stmt_, c)));
        return;
    case FieldKind::Decimal: {
        std::optional<Decimal> d;
        if (type == SQLITE_INTEGER)
            d = Decimal::fromInteger(sqlite3_column_int64(stmt_, c));
        else if (type == SQLITE_FLOAT)
            d = Decimal::fromDouble(sqlite3_column_double(stmt_, c));
        else if (type == SQLITE_TEXT)
            d = Decimal::fromText(text(c));
        out.decimal(i, d, d ? QString() : text(c));
        return;
    }
    }
}

void SqliteRowSource::read(RowWriter &out)
{
    // The driver steps once when it executes, so the first row may already
    // be waiting. Stepping a statement that has run to its end runs it
    // again, which finds no rows again.
    bool waiting = sqlite3_data_count(stmt_) > 0;
    if (waiting)
        firstRow_ = takeFirstRowTexts(stmt_);
    for (;;) {
        if (!waiting) {
            firstRow_.clear();
            const int rc = sqlite3_step(stmt_);
            if (rc == SQLITE_DONE)
                break;
            if (rc != SQLITE_ROW)
                throw out.failure(QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(stmt_))));
        }
        waiting = false;
        out.beginRow();
        for (int i = 0; i < out.fieldCount(); ++i)
            cell(out, i);
        out.endRow();
    }
}

} // namespace

std::unique_ptr<RowSource> sqliteRowSource(QueryResult &result)
{
    QSqlResult *r = const_cast<QSqlResult *>(result.query->result());
    if (!r)
        return nullptr;
    const QVariant handle = r->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3_stmt*") != 0)
        return nullptr;
    sqlite3_stmt *stmt = *static_cast<sqlite3_stmt *const *>(handle.constData());
    if (!stmt || sqlite3_column_count(stmt) != int(result.columns.size()))
        return nullptr;
    for (std::size_t c = 0; c < result.columns.size(); ++c)
        if (result.columns[c].name.compare(QString::fromUtf8(sqlite3_column_name(stmt, int(c))),
                                           Qt::CaseInsensitive))
            return nullptr;
    return std::make_unique<SqliteRowSource>(stmt);
}

