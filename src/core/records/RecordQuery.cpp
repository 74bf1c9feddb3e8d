/*
 * Holds a query's SQL lines, named parameters and typed fields, runs the SQL through its
 * connection and keeps the rows in a column store that RecordField reads cell by cell. Any change
 * to the SQL closes the query and rescans the text for parameters. Opening or loading binds each
 * field to the result column of its name and checks the kinds before any row is read. replaceStore
 * swaps the store between the aboutToReset and reset signals and moves the cursor to the first
 * row, which the field accessors without a row argument read.
 */
#include "core/records/RecordQuery.h"

#include <algorithm>

#include "core/work/AppError.h"
#include "core/records/ColumnStore.h"
#include "core/text/DateTimeText.h"
#include "core/records/RowSource.h"
#include "core/text/ValueText.h"
#include "core/work/Work.h"

// ---------------------------------------------------------------------------
// Binding: which result column fills which field

namespace
{

// Names a store kind for type-mismatch messages; Other falls through to "Unknown".
QString kindName(ColumnKind k)
{
    switch (k) {
    case ColumnKind::Text:
        return QStringLiteral("String");
    case ColumnKind::DateTime:
        return QStringLiteral("DateTime");
    case ColumnKind::Decimal:
        return QStringLiteral("Decimal");
    case ColumnKind::Float:
        return QStringLiteral("Float");
    case ColumnKind::Integer:
        return QStringLiteral("Integer");
    case ColumnKind::Bytes:
        return QStringLiteral("Bytes");
    case ColumnKind::Boolean:
        return QStringLiteral("Boolean");
    case ColumnKind::Other:
        break;
    }
    return QStringLiteral("Unknown");
}

// Decimal breaks out of the switch and gets the name returned after it.
QString kindName(FieldKind k)
{
    switch (k) {
    case FieldKind::Text:
        return QStringLiteral("String");
    case FieldKind::DateTime:
        return QStringLiteral("DateTime");
    case FieldKind::Decimal:
        break;
    }
    return QStringLiteral("Decimal");
}

// A decimal without places and of fewer than 10 digits is an integer.
bool integerDecimal(const ColumnInfo &column)
{
    // For example, a column of precision 9 and scale 0 counts as an integer, while precision 10
    // with scale 0, or precision 9 with scale 2, stays a decimal; a negative precision never
    // counts.
    return column.kind == ColumnKind::Decimal && column.scale == 0 && column.precision >= 0 &&
           column.precision < 10;
}

// The kind of a result column as a mismatch names it.
QString kindName(const ColumnInfo &column)
{
    return integerDecimal(column) ? kindName(ColumnKind::Integer) : kindName(column.kind);
}

// Whether a result column can fill a field. A column whose kind the
// database does not declare is taken, and its values are checked one by one.
bool fits(FieldKind field, const ColumnInfo &column)
{
    // Text and date-time fields take only their own kind; decimal fields also take Float columns;
    // integer, bytes and boolean columns fit no field kind.
    switch (column.kind) {
    case ColumnKind::Other:
        return true;
    case ColumnKind::Text:
        return field == FieldKind::Text;
    case ColumnKind::DateTime:
        return field == FieldKind::DateTime;
    case ColumnKind::Float:
        return field == FieldKind::Decimal;
    case ColumnKind::Integer:
    case ColumnKind::Bytes:
    case ColumnKind::Boolean:
        return false;
    case ColumnKind::Decimal:
        return field == FieldKind::Decimal && !integerDecimal(column);
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------------------
// RecordField

bool RecordField::isNull() const
{
    // These overloads read the query's current row; with no current row (-1) they return a null or
    // empty result.
    return isNull(query_->current_);
}
QString RecordField::text() const
{
    return text(query_->current_);
}
QString RecordField::displayText() const
{
    return displayText(query_->current_);
}
QVariant RecordField::value() const
{
    return value(query_->current_);
}

bool RecordField::isNull(int row) const
{
    const auto *store = query_->store_.get();
    // A missing store and a row outside it both count as null, so every accessor returns an empty
    // value on a closed query.
    return !store || row < 0 || row >= store->rows() || store->isNull(index_, row);
}

QString RecordField::string(int row) const
{
    // Asking a field for the wrong kind returns an empty value instead of converting.
    if (isNull(row) || definition_.kind != FieldKind::Text)
        return {};
    const std::string_view v = query_->store_->text(index_, row);
    return QString::fromUtf8(v.data(), qsizetype(v.size()));
}

QDate RecordField::date(int row) const
{
    if (isNull(row) || definition_.kind != FieldKind::DateTime)
        return {};
    // The stored number is milliseconds since the start of Julian day 0; C++ division truncates
    // toward zero, so a negative remainder steps back one day, e.g. -1 gives day -1, not day 0.
    const std::int64_t v = query_->store_->number(index_, row);
    std::int64_t day = v / MsecsPerDay;
    if (v % MsecsPerDay < 0)
        --day;
    return QDate::fromJulianDay(day);
}

QTime RecordField::time(int row) const
{
    if (isNull(row) || definition_.kind != FieldKind::DateTime)
        return {};
    // The remainder gets the same floor rule as date(): -1 becomes MsecsPerDay - 1, the last
    // millisecond of the day before.
    std::int64_t ms = query_->store_->number(index_, row) % MsecsPerDay;
    if (ms < 0)
        ms += MsecsPerDay;
    return QTime::fromMSecsSinceStartOfDay(int(ms));
}

Decimal RecordField::decimal(int row) const
{
    if (isNull(row) || definition_.kind != FieldKind::Decimal)
        return {};
    // The store holds the decimal as an integer count of units, which fromUnits turns back into a
    // Decimal.
    return Decimal::fromUnits(query_->store_->number(index_, row));
}

QString RecordField::text(int row) const
{
    if (isNull(row))
        return {};
    switch (definition_.kind) {
    case FieldKind::Text:
        return string(row);
    case FieldKind::DateTime:
        // Plain text ignores displayFormat and keeps the time; this is what RecordModel's
        // PlainTextRole returns.
        return dateTimeText(date(row), time(row));
    case FieldKind::Decimal:
        return decimalText(decimal(row));
    }
    return {};
}

QString RecordField::displayText(int row) const
{
    if (isNull(row))
        return {};
    // A formatted date-time shows only the date, since the time is not passed on; decimals are
    // formatted only when the format is exactly "0.00".
    if (definition_.kind == FieldKind::DateTime && !definition_.displayFormat.isEmpty())
        return formattedDateText(date(row), definition_.displayFormat);
    if (definition_.kind == FieldKind::Decimal && definition_.displayFormat == QStringLiteral("0.00"))
        return decimalDisplayText(decimal(row));
    return text(row);
}

QVariant RecordField::value(int row) const
{
    if (isNull(row))
        return {};
    switch (definition_.kind) {
    case FieldKind::Text:
        return string(row);
    case FieldKind::DateTime:
        // Date and time are joined as UTC, and a decimal is given as a double, which can round it.
        return QDateTime(date(row), time(row), Qt::UTC);
    case FieldKind::Decimal:
        return decimal(row).toDouble();
    }
    return {};
}

// ---------------------------------------------------------------------------
// RecordQuery

RecordQuery::RecordQuery(const QString &name, std::vector<FieldDef> fields, QObject *parent) : QObject(parent)
{
    setObjectName(name);
    // Each field's index is its position in fields_, which is also its column in the store built
    // by fetch.
    for (auto &f : fields)
        fields_.push_back(
            std::unique_ptr<RecordField>(new RecordField(this, std::move(f), int(fields_.size()))));
}

RecordQuery::~RecordQuery() = default;

// setSql, clearSql and addSql all go through textChanged, so each edit closes the query and
// rescans its parameters.
void RecordQuery::setSql(const QStringList &lines)
{
    sql_ = lines;
    textChanged();
}

void RecordQuery::clearSql()
{
    sql_.clear();
    textChanged();
}

void RecordQuery::addSql(const QString &line)
{
    sql_.append(line);
    textChanged();
}

QString RecordQuery::sqlText() const
{
    QString out;
    for (const QString &line : sql_) {
        out += line;
        out += QStringLiteral("\r\n");
    }
    return out;
}

void RecordQuery::textChanged()
{
    // Closing first means no store from the previous SQL outlives the new text.
    close();
    // Named parameters: ":name" outside quoted strings; "::" is no parameter.
    QueryParameters found;
    const QString text = sqlText();
    // quote holds the open quote character, or null outside quotes; a doubled quote inside a
    // string closes and reopens it, so the scan stays in step.
    QChar quote;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            continue;
        }
        if (c != QLatin1Char(':'))
            continue;
        // Both colons of "::" are skipped, so the second cannot start a parameter.
        if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char(':')) {
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        while (j < text.size() && (text.at(j).isLetterOrNumber() || text.at(j) == QLatin1Char('_')))
            ++j;
        // A colon followed by no letter, digit or underscore is not a parameter.
        if (j == i + 1)
            continue;
        const QString name = text.mid(i + 1, j - i - 1);
        // Names are compared case-insensitively: ":Id" and ":ID" give one parameter under the
        // first spelling, which starts as an empty string.
        bool known = false;
        for (const auto &p : found)
            known = known || p.first.compare(name, Qt::CaseInsensitive) == 0;
        if (!known)
            found.append({name, QVariant(QString())});
        i = j - 1;
    }
    // The rescan replaces the list, so values set before the SQL changed are lost.
    parameters_ = found;
}

QStringList RecordQuery::parameterNames() const
{
    QStringList out;
    for (const auto &p : parameters_)
        out << p.first;
    return out;
}

void RecordQuery::setParameter(const QString &name, const QVariant &value)
{
    for (auto &p : parameters_) {
        // Matching is case-insensitive; a name not found in the SQL throws AppError.
        if (p.first.compare(name, Qt::CaseInsensitive) == 0) {
            p.second = value;
            return;
        }
    }
    throw AppError(QStringLiteral("Parameter '%1' not found").arg(name));
}

void RecordQuery::open()
{
    // An open query is left as it is, so new parameter values take effect only after close() and
    // open().
    if (open_)
        return;
    if (!connection_)
        throw AppError(QStringLiteral("%1: Missing Connection").arg(objectName()));
    // Run and read where the connection lives; the views learn of the rows
    // here, on the caller's thread.
    std::unique_ptr<ColumnStore> store;
    // replaceStore runs only after run returns, once the rows are all read.
    connection_->run([&] { store = fetch(connection_->select(sqlText(), parameters_)); });
    replaceStore(std::move(store));
}

void RecordQuery::stream(RowSink &sink)
{
    // stream always leaves the query closed: the store fetch builds is discarded and rows reach
    // only the sink.
    close();
    if (!connection_)
        throw AppError(QStringLiteral("%1: Missing Connection").arg(objectName()));
    connection_->run([&] { fetch(connection_->select(sqlText(), parameters_), &sink); });
}

void RecordQuery::load(QueryResult result)
{
    close();
    // load reads a result already obtained, without going through the connection.
    replaceStore(fetch(std::move(result)));
}

std::unique_ptr<ColumnStore> RecordQuery::fetch(QueryResult result, RowSink *sink) const
{
    // A result needs a Qt query or a server reader.
    if (!result.query && !result.server)
        throw AppError(QStringLiteral("%1: No result").arg(objectName()));

    // Bind every field to the result column of its name.
    std::vector<int> columnOf(fields_.size(), -1);
    // Every field is bound and checked before any row is read, so a missing or mismatched column
    // fails before sink->begin. The first column matching case-insensitively wins.
    for (const auto &f : fields_) {
        const FieldDef &def = f->definition();
        for (std::size_t c = 0; c < result.columns.size(); ++c) {
            if (result.columns[c].name.compare(def.name, Qt::CaseInsensitive) == 0) {
                columnOf[std::size_t(f->index())] = int(c);
                break;
            }
        }
        const int c = columnOf[std::size_t(f->index())];
        if (c < 0)
            throw AppError(QStringLiteral("%1: Field '%2' not found").arg(objectName(), def.name));
        const ColumnInfo &info = result.columns[std::size_t(c)];
        if (!fits(def.kind, info))
            throw AppError(QStringLiteral("%1: Type mismatch for field '%2', expecting: %3 actual: %4")
                               .arg(objectName(), def.name, kindName(def.kind), kindName(info)));
    }

    // Store columns are added in field order, so field index and store column match.
    auto store = std::make_unique<ColumnStore>();
    std::vector<const FieldDef *> defs;
    for (const auto &f : fields_) {
        store->addColumn(f->kind(), f->definition().size);
        defs.push_back(&f->definition());
    }
    Progress *progress = currentProgress();
    RowWriter writer(objectName(), std::move(defs), std::move(columnOf), *store, progress, sink);
    writer.setProgressCounter(progressCounter_);
    const std::unique_ptr<RowSource> source = makeRowSource(result, directReading_);
    try {
        // A SQLite read is interrupted; the SQL Server reader is ended.
        const Progress::Stopper stop(progress, [&source] { source->cancel(); });
        if (sink)
            sink->begin();
        source->read(writer);
        // finish and end are called only when streaming; a read into the store alone gets neither.
        if (sink) {
            writer.finish();
            sink->end();
        }
    } catch (const AppError &) {
        // A statement that the user stopped fails with the database's
        // "interrupted": that is no error.
        if (progress)
            progress->check();
        throw;
    }
    return store;
}

void RecordQuery::replaceStore(std::unique_ptr<ColumnStore> store)
{
    // The signal comes before the store changes, so models begin their reset while the old rows
    // still exist.
    emit aboutToReset();
    store_ = std::move(store);
    open_ = store_ != nullptr;
    // The cursor goes to row 0, or -1 when closed or empty, and eof follows; no currentRowChanged
    // is emitted, views learn of the rows through reset.
    current_ = open_ && store_->rows() > 0 ? 0 : -1;
    eof_ = current_ < 0;
    emit reset();
}

void RecordQuery::close()
{
    // Closing a closed query emits nothing.
    if (!open_)
        return;
    replaceStore(nullptr);
}

int RecordQuery::rowCount() const
{
    return store_ ? store_->rows() : 0;
}

const RecordField *RecordQuery::findField(const QString &name) const
{
    for (const auto &f : fields_)
        if (f->name().compare(name, Qt::CaseInsensitive) == 0)
            return f.get();
    return nullptr;
}

const RecordField &RecordQuery::fieldByName(const QString &name) const
{
    if (const RecordField *f = findField(name))
        return *f;
    throw AppError(QStringLiteral("%1: Field '%2' not found").arg(objectName(), name));
}

void RecordQuery::first()
{
    // On an empty query this leaves the cursor at -1 and sets eof.
    setCurrentRow(0);
}

void RecordQuery::next()
{
    // At the last row next sets eof without moving, so a loop that runs until eof visits each row
    // once.
    if (current_ + 1 < rowCount()) {
        setCurrentRow(current_ + 1);
    } else {
        eof_ = true;
    }
}

void RecordQuery::setCurrentRow(int row)
{
    const int rows = rowCount();
    // The row is clamped into range: with 5 rows, row 9 becomes 4 and row -3 becomes 0; with no
    // rows it is -1.
    const int target = rows == 0 ? -1 : std::clamp(row, 0, rows - 1);
    eof_ = rows == 0;
    if (target == current_)
        return;
    current_ = target;
    // While controls are disabled the cursor moves silently.
    if (!disabled_)
        emit currentRowChanged(current_);
}

void RecordQuery::disableControls()
{
    ++disabled_;
}

void RecordQuery::enableControls()
{
    // The count nests, so only the outermost enable emits, once, even if the row did not change;
    // an unmatched enable does nothing.
    if (disabled_ > 0 && --disabled_ == 0)
        emit currentRowChanged(current_);
}

std::size_t RecordQuery::memoryUsage() const
{
    // A closed query reports zero bytes.
    return store_ ? store_->memoryUsage() : 0;
}
