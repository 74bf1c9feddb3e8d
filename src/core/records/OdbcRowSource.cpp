// Rows straight from the ODBC statement behind Qt's query. Qt's driver
// reads texts through the narrow path with a buffer of the column size, and
// takes a driver's "length unknown" answer (which FreeTDS gives for any
// text it had to convert) for NULL: long Chinese texts came back empty. It
// also fetches one row and one cell at a time. Here texts are read as wide
// characters, exact numbers as their decimal text, and rows in blocks into
// bound column arrays.
#include <QDate>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlResult>
#include <QTime>
#include <QVariant>
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

#include "core/database/DriverFailure.h"
#include "core/records/RowSource.h"

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "ODBC wide characters are UTF-16 units");

namespace
{

// How a column is asked for.
enum class Read {
    Text,      // SQL_C_WCHAR
    Timestamp, // SQL_C_TYPE_TIMESTAMP
    Exact,     // SQL_C_CHAR: the decimal text of DECIMAL, NUMERIC, MONEY
    Double,    // SQL_C_DOUBLE
    Integer,   // SQL_C_SBIGINT
};

// Rows fetched at a time, and the bytes a block may take at most.
constexpr SQLULEN MaxBlockRows = 512;
constexpr std::size_t MaxBlockBytes = 4 << 20;
// Wide characters read of a value that is not a text field's (a date or a
// number sent as text): more than any such value needs.
constexpr SQLLEN OtherTextUnits = 128;
// Bytes of an exact number's text: sign, 38 digits, point, terminator.
constexpr SQLLEN ExactBytes = 48;

Read readFor(FieldKind field, SQLSMALLINT sqlType)
{
    switch (field) {
    case FieldKind::Text:
        return Read::Text;
    case FieldKind::DateTime:
        switch (sqlType) {
        case SQL_TYPE_DATE:
        case SQL_TYPE_TIMESTAMP:
        case SQL_DATE:
        case SQL_TIMESTAMP:
            return Read::Timestamp;
        default:
            // Times of day, and dates held as text: read as text.
            return Read::Text;
        }
    case FieldKind::Decimal:
        switch (sqlType) {
        case SQL_DECIMAL:
        case SQL_NUMERIC:
            return Read::Exact;
        case SQL_FLOAT:
        case SQL_REAL:
        case SQL_DOUBLE:
            return Read::Double;
        case SQL_TINYINT:
        case SQL_SMALLINT:
        case SQL_INTEGER:
        case SQL_BIGINT:
        case SQL_BIT:
            return Read::Integer;
        default:
            return Read::Text;
        }
    }
    return Read::Text;
}

SQLSMALLINT cType(Read read)
{
    switch (read) {
    case Read::Text:
        return SQL_C_WCHAR;
    case Read::Timestamp:
        return SQL_C_TYPE_TIMESTAMP;
    case Read::Exact:
        return SQL_C_CHAR;
    case Read::Double:
        return SQL_C_DOUBLE;
    case Read::Integer:
        return SQL_C_SBIGINT;
    }
    return SQL_C_WCHAR;
}

// The diagnostics of a handle, as one text.
QString diagnostics(SQLSMALLINT type, SQLHANDLE handle)
{
    QString out;
    for (SQLSMALLINT record = 1; record <= 8; ++record) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLWCHAR message[1024] = {};
        SQLSMALLINT length = 0;
        const SQLRETURN rc = SQLGetDiagRecW(type, handle, record, state, &native, message,
                                            SQLSMALLINT(std::size(message)), &length);
        if (!SQL_SUCCEEDED(rc))
            break;
        const qsizetype n = std::clamp<qsizetype>(length, 0, qsizetype(std::size(message)) - 1);
        const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(message), n).trimmed();
        if (text.isEmpty())
            continue;
        if (!out.isEmpty())
            out += QLatin1Char(' ');
        out += text;
    }
    return out;
}

// A date-time with its offset from UTC, as SQL Server's datetimeoffset comes
// as text ("2024-09-08 23:30:00.0000000 +08:00"), stands for its own
// wall-clock time: the offset is dropped.
QString withoutOffset(const QString &t)
{
    const qsizetype n = t.size();
    const auto digit = [&t](qsizetype i) { return t[i] >= u'0' && t[i] <= u'9'; };
    if (n >= 14 && (t[n - 6] == u'+' || t[n - 6] == u'-') && digit(n - 5) && digit(n - 4) &&
        t[n - 3] == u':' && digit(n - 2) && digit(n - 1) && t.lastIndexOf(u':', n - 7) > 0)
        return t.left(n - 6).trimmed();
    return t;
}

// One field's column, bound to an array of `rows` elements.
struct Binding {
    int field = 0;
    SQLUSMALLINT column = 0; // 1-based
    Read read = Read::Text;
    SQLLEN width = 0; // bytes per element
    std::vector<char> data;
    std::vector<SQLLEN> lengths;
};

class OdbcRowSource : public RowSource
{
public:
    explicit OdbcRowSource(SQLHSTMT stmt) : stmt_(stmt) {}
    ~OdbcRowSource() override { unbind(); }
    void read(RowWriter &out) override;

private:
    void bind(RowWriter &out);
    void unbind();
    void cell(RowWriter &out, const Binding &b, SQLULEN row);
    void text(RowWriter &out, const Binding &b, const char16_t *s, SQLLEN units);
    AppError failure(const RowWriter &out) const;

    SQLHSTMT stmt_;
    std::vector<Binding> bindings_;
    std::vector<SQLUSMALLINT> status_;
    SQLULEN fetched_ = 0;
    SQLULEN rows_ = 1;
    bool bound_ = false;
};

AppError OdbcRowSource::failure(const RowWriter &out) const
{
    QString text = diagnostics(SQL_HANDLE_STMT, stmt_);
    if (text.isEmpty())
        text = QStringLiteral("Fetch failed");
    // The clerk's sentence before the query's name, where the cause is known.
    const QString sentence =
        causeSentence(failureCause(odbcDiagnostics(SQL_HANDLE_STMT, stmt_), FailureStage::Work));
    if (!sentence.isEmpty())
        return AppError(sentence + QLatin1Char('\n') + out.failure(text).message());
    return out.failure(text);
}

void OdbcRowSource::bind(RowWriter &out)
{
    std::size_t rowBytes = 0;
    for (int i = 0; i < out.fieldCount(); ++i) {
        Binding b;
        b.field = i;
        b.column = SQLUSMALLINT(out.column(i) + 1);
        SQLSMALLINT sqlType = SQL_UNKNOWN_TYPE;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = 0;
        SQLSMALLINT nameLength = 0;
        if (!SQL_SUCCEEDED(SQLDescribeCol(stmt_, b.column, nullptr, 0, &nameLength, &sqlType, &size, &digits,
                                          &nullable)))
            throw failure(out);
        b.read = readFor(out.field(i).kind, sqlType);
        switch (b.read) {
        case Read::Text: {
            // A text field keeps at most `size` GBK bytes. Every character
            // counts at least one byte, and takes at most two UTF-16 units (a
            // character beyond the BMP is one "?" in the cut but a surrogate
            // pair here): twice the size and two more units always hold the
            // cut, whole characters up to it, so longer values need not be
            // read whole.
            const SQLLEN units =
                out.field(i).kind == FieldKind::Text ? 2 * SQLLEN(out.field(i).size) + 2 : OtherTextUnits;
            b.width = (units + 1) * SQLLEN(sizeof(SQLWCHAR));
            break;
        }
        case Read::Timestamp:
            b.width = sizeof(SQL_TIMESTAMP_STRUCT);
            break;
        case Read::Exact:
            b.width = ExactBytes;
            break;
        case Read::Double:
            b.width = sizeof(double);
            break;
        case Read::Integer:
            b.width = sizeof(std::int64_t);
            break;
        }
        rowBytes += std::size_t(b.width) + sizeof(SQLLEN);
        bindings_.push_back(std::move(b));
    }

    rows_ = std::clamp<SQLULEN>(MaxBlockBytes / std::max<std::size_t>(rowBytes, 1), 1, MaxBlockRows);
    bound_ = true;
    SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0);
    if (!SQL_SUCCEEDED(
            SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rows_), 0)))
        rows_ = 1;
    // A driver may take a smaller block than asked for.
    SQLULEN taken = 0;
    if (SQL_SUCCEEDED(SQLGetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, &taken, 0, nullptr)) && taken >= 1 &&
        taken <= rows_)
        rows_ = taken;
    status_.assign(rows_, SQL_ROW_NOROW);
    SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, status_.data(), 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched_, 0);
    for (Binding &b : bindings_) {
        b.data.assign(std::size_t(b.width) * rows_, 0);
        b.lengths.assign(rows_, SQL_NULL_DATA);
        if (!SQL_SUCCEEDED(
                SQLBindCol(stmt_, b.column, cType(b.read), b.data.data(), b.width, b.lengths.data())))
            throw failure(out);
    }
}

void OdbcRowSource::unbind()
{
    if (!bound_)
        return;
    // Leave the statement as Qt set it up.
    SQLFreeStmt(stmt_, SQL_UNBIND);
    SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN(1)), 0);
    bound_ = false;
}

void OdbcRowSource::text(RowWriter &out, const Binding &b, const char16_t *s, SQLLEN units)
{
    const int i = b.field;
    switch (out.field(i).kind) {
    case FieldKind::Text:
        out.utf16(i, s, std::size_t(units));
        return;
    case FieldKind::DateTime:
        out.dateText(i, withoutOffset(QString::fromUtf16(s, units)));
        return;
    case FieldKind::Decimal: {
        const QString shown = QString::fromUtf16(s, units);
        out.decimal(i, Decimal::fromText(shown), shown);
        return;
    }
    }
}

void OdbcRowSource::cell(RowWriter &out, const Binding &b, SQLULEN row)
{
    const int i = b.field;
    const SQLLEN length = b.lengths[row];
    if (length == SQL_NULL_DATA) {
        out.null(i);
        return;
    }
    const char *p = b.data.data() + std::size_t(b.width) * row;
    switch (b.read) {
    case Read::Text: {
        // The length is in bytes, of the whole value; it may be unknown
        // (SQL_NO_TOTAL) or beyond the buffer when the value was cut. The
        // buffer always ends in a terminator.
        const auto *s = reinterpret_cast<const char16_t *>(p);
        const SQLLEN capacity = b.width / SQLLEN(sizeof(SQLWCHAR)) - 1;
        SQLLEN units = length >= 0 ? length / SQLLEN(sizeof(SQLWCHAR)) : capacity;
        if (units > capacity || length == SQL_NO_TOTAL) {
            if (out.field(i).kind != FieldKind::Text)
                throw out.badValue(i, QString::fromUtf16(s, std::min(capacity, SQLLEN(32))) +
                                          QStringLiteral("…"));
            units = std::find(s, s + capacity, u'\0') - s;
            // A driver may cut between the two halves of a pair.
            if (units > 0 && QChar::isHighSurrogate(s[units - 1]))
                --units;
        }
        text(out, b, s, units);
        return;
    }
    case Read::Timestamp: {
        SQL_TIMESTAMP_STRUCT t;
        std::memcpy(&t, p, sizeof t);
        const QDate date(t.year, t.month, t.day);
        if (!date.isValid())
            throw out.badValue(i, QStringLiteral("%1-%2-%3").arg(t.year).arg(t.month).arg(t.day));
        const QTime time(t.hour, t.minute, t.second, int(t.fraction / 1000000));
        out.dateTime(i, date, time.isValid() ? time : QTime(0, 0), QString());
        return;
    }
    case Read::Exact: {
        // A decimal's text is short and Latin-1: read it without a string
        // on the heap; the text is made only for the message of a bad one.
        const auto n =
            std::min<std::size_t>(std::size_t(std::max<SQLLEN>(length, 0)), std::size_t(b.width - 1));
        std::array<char16_t, 64> wide;
        std::optional<Decimal> d;
        if (n <= wide.size()) {
            std::copy(p, p + n, wide.begin());
            d = Decimal::fromText(QStringView(wide.data(), qsizetype(n)));
        } else {
            d = Decimal::fromText(QString::fromLatin1(p, qsizetype(n)));
        }
        if (!d)
            throw out.badValue(i, QString::fromLatin1(p, qsizetype(n)));
        out.number(i, d->units());
        return;
    }
    case Read::Double: {
        double v;
        std::memcpy(&v, p, sizeof v);
        const std::optional<Decimal> d = Decimal::fromDouble(v);
        if (!d)
            throw out.badValue(i, QString::number(v));
        out.number(i, d->units());
        return;
    }
    case Read::Integer: {
        std::int64_t v;
        std::memcpy(&v, p, sizeof v);
        const std::optional<Decimal> d = Decimal::fromInteger(v);
        if (!d)
            throw out.badValue(i, QString::number(v));
        out.number(i, d->units());
        return;
    }
    }
}

void OdbcRowSource::read(RowWriter &out)
{
    bind(out);
    for (;;) {
        fetched_ = 0;
        const SQLRETURN rc = SQLFetchScroll(stmt_, SQL_FETCH_NEXT, 0);
        if (rc == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(rc))
            throw failure(out);
        // A driver that answers success with no rows has nothing more.
        if (fetched_ == 0)
            break;
        for (SQLULEN r = 0; r < std::min(fetched_, rows_); ++r) {
            if (status_[r] == SQL_ROW_NOROW || status_[r] == SQL_ROW_DELETED)
                continue;
            if (status_[r] == SQL_ROW_ERROR)
                throw failure(out);
            out.beginRow();
            for (const Binding &b : bindings_)
                cell(out, b, r);
            out.endRow();
        }
    }
    unbind();
}

} // namespace

std::unique_ptr<RowSource> odbcRowSource(QueryResult &result)
{
    const QSqlDriver *driver = result.query->driver();
    QSqlResult *r = const_cast<QSqlResult *>(result.query->result());
    if (!driver || !r || qstrcmp(driver->metaObject()->className(), "QODBCDriver") != 0)
        return nullptr;
    const QVariant handle = r->handle();
    if (!handle.isValid() || handle.metaType().sizeOf() != sizeof(SQLHANDLE))
        return nullptr;
    const SQLHSTMT stmt = *static_cast<const SQLHANDLE *>(handle.constData());
    SQLSMALLINT columns = 0;
    if (!stmt || !SQL_SUCCEEDED(SQLNumResultCols(stmt, &columns)) ||
        columns != SQLSMALLINT(result.columns.size()))
        return nullptr;
    return std::make_unique<OdbcRowSource>(stmt);
}

