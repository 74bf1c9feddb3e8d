// tavrel-server-reader: the login, the statements and the rows of a SQL
// Server (or any ODBC) database, in a process of its own, so that the
// program never waits on a driver: whatever the driver or the server does,
// the program can end this process. It reads requests on its standard input
// and answers on its standard output, in the frames of
// core/database/ReaderFrames.h:
//
//   Login (connection string, time-out)   -> LoggedIn | Failure | Message
//   ColumnTypes (table)                   -> Types
//   Query (SQL, parameters)               -> Columns | Failure | Message
//   Fetch (query name, fields)            -> Rows... Done | Failure | Message
//
// Rows go in blocks of the program's column store, already converted (texts
// cut to their field's size, dates and decimals as their 64-bit numbers), so
// that the program only copies them in. It ends when its input ends.
#include <QCoreApplication>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <cstdio>
#include <memory>
#include <optional>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <cerrno>
#include <unistd.h>
#endif

#include "core/database/DriverFailure.h"
#include "core/database/OdbcProvider.h"
#include "core/database/ReaderFrames.h"
#include "core/records/ColumnStore.h"
#include "core/records/RowSink.h"
#include "core/records/RowSource.h"
#include "core/work/AppError.h"

namespace
{

const QString kConnection = QStringLiteral("server");

std::size_t readInput(char *buffer, std::size_t max)
{
    for (;;) {
#ifdef _WIN32
        DWORD n = 0;
        if (!ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, DWORD(std::min<std::size_t>(max, 1 << 30)), &n,
                      nullptr))
            return 0;
        return n;
#else
        const ssize_t n = ::read(0, buffer, max);
        if (n < 0 && errno == EINTR)
            continue;
        return n > 0 ? std::size_t(n) : 0;
#endif
    }
}

// The program has gone: nothing more to do.
[[noreturn]] void outputGone()
{
    std::exit(3);
}

void writeOutput(const std::string &frame)
{
    const char *p = frame.data();
    std::size_t left = frame.size();
    while (left > 0) {
#ifdef _WIN32
        DWORD n = 0;
        if (!WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), p, DWORD(left), &n, nullptr) || n == 0)
            outputGone();
#else
        const ssize_t n = ::write(1, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            outputGone();
#endif
        p += n;
        left -= std::size_t(n);
    }
}

void failure(FailureStage stage, const QList<DriverDiagnostic> &diagnostics)
{
    frames::Writer out(frames::Failure);
    out.u8(stage == FailureStage::Connect ? 0 : 1);
    out.u32(std::uint32_t(diagnostics.size()));
    for (const DriverDiagnostic &d : diagnostics) {
        out.text(d.sqlState);
        out.i64(d.native);
        out.text(d.text);
    }
    writeOutput(out.finish());
}

void failure(FailureStage stage, const QSqlError &error)
{
    failure(stage, {driverDiagnostic(error)});
}

void message(const QString &text)
{
    frames::Writer out(frames::Message);
    out.text(text);
    writeOutput(out.finish());
}

// Each block of rows as one frame: per column its nulls, then its numbers
// or its texts' lengths and bytes.
class FrameSink : public RowSink
{
public:
    void rows(const ColumnStore &block) override
    {
        const int rows = block.rows();
        const std::size_t nullBytes = std::size_t(rows + 7) / 8;
        // The frame's size first, so that it is built in one piece of
        // storage kept from block to block.
        std::size_t size = 8;
        for (int c = 0; c < block.columnCount(); ++c) {
            size += nullBytes;
            if (!textColumns_[std::size_t(c)]) {
                size += 8 * std::size_t(rows);
                continue;
            }
            size += 4 * std::size_t(rows);
            for (int r = 0; r < rows; ++r)
                if (!block.isNull(c, r))
                    size += block.text(c, r).size();
        }
        frames::Writer out(frames::Rows, std::move(buffer_));
        out.reserve(size);
        out.u32(std::uint32_t(rows));
        out.u32(std::uint32_t(block.columnCount()));
        for (int c = 0; c < block.columnCount(); ++c) {
            nulls_.assign(nullBytes, '\0');
            for (int r = 0; r < rows; ++r)
                if (block.isNull(c, r))
                    nulls_[std::size_t(r) / 8] = char(nulls_[std::size_t(r) / 8] | (1 << (r % 8)));
            out.raw(nulls_.data(), nulls_.size());
            if (textColumns_[std::size_t(c)]) {
                for (int r = 0; r < rows; ++r)
                    out.u32(block.isNull(c, r) ? 0 : std::uint32_t(block.text(c, r).size()));
                for (int r = 0; r < rows; ++r)
                    if (!block.isNull(c, r)) {
                        const std::string_view t = block.text(c, r);
                        out.raw(t.data(), t.size());
                    }
            } else {
                for (int r = 0; r < rows; ++r)
                    out.i64(block.isNull(c, r) ? 0 : block.number(c, r));
            }
        }
        writeOutput(out.finish());
        buffer_ = out.release();
    }

    std::vector<bool> textColumns_;

private:
    std::string buffer_;
    std::string nulls_;
};

class Reader
{
public:
    void run()
    {
        frames::Input input(readInput);
        char type = 0;
        frames::Reader fields(nullptr, 0);
        try {
            while (input.next(type, fields)) {
                switch (type) {
                case frames::Login:
                    login(fields);
                    break;
                case frames::ColumnTypes:
                    columnTypes(fields);
                    break;
                case frames::Query:
                    query(fields);
                    break;
                case frames::Fetch:
                    fetch(fields);
                    break;
                default:
                    return;
                }
            }
        } catch (const frames::Malformed &) {
            // The program sent nonsense: nothing sensible to answer.
        }
    }

private:
    void login(frames::Reader &fields)
    {
        const QString connectionString = fields.text();
        const std::uint32_t timeout = fields.u32();
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), kConnection);
        db.setDatabaseName(connectionString);
        db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(timeout));
        if (!db.open()) {
            failure(FailureStage::Connect, db.lastError());
            return;
        }
        writeOutput(frames::Writer(frames::LoggedIn).finish());
    }

    QSqlDatabase database() const { return QSqlDatabase::database(kConnection, false); }

    // The columns of a table that hold date-times, with or without their
    // offset from UTC, as the driver describes its result columns.
    void columnTypes(frames::Reader &fields)
    {
        QString table = fields.text();
        table.replace(QLatin1Char(']'), QLatin1String("]]"));
        frames::Writer out(frames::Types);
        QSqlQuery info(database());
        info.setForwardOnly(true);
        if (info.exec(QStringLiteral("select * from [%1] where 1=0").arg(table))) {
            const std::vector<ColumnInfo> columns = odbc::resultColumns(info);
            out.u32(std::uint32_t(columns.size()));
            for (const ColumnInfo &c : columns) {
                out.text(c.name);
                // 2: a date-time with its offset from UTC (datetimeoffset).
                const bool offset = c.declaredType.contains(QLatin1String("offset"), Qt::CaseInsensitive);
                out.u8(c.kind == ColumnKind::DateTime ? (offset ? 2 : 1) : 0);
            }
        } else {
            out.u32(0);
        }
        writeOutput(out.finish());
    }

    void query(frames::Reader &fields)
    {
        result_.reset();
        const QString sql = fields.text();
        const std::uint32_t count = fields.u32();
        QList<QPair<QString, QVariant>> parameters;
        for (std::uint32_t i = 0; i < count && i < 1024; ++i) {
            const QString name = fields.text();
            QVariant value;
            switch (fields.u8()) {
            case frames::NullText:
                value = QVariant(QMetaType::fromType<QString>());
                break;
            case frames::Text:
                value = fields.text();
                break;
            case frames::NullDateTime:
                value = QVariant(QMetaType::fromType<QDateTime>());
                break;
            case frames::DateTime:
                // In UTC: the driver takes the fields as they stand.
                value = QDateTime::fromMSecsSinceEpoch(fields.i64(), Qt::UTC);
                break;
            default:
                throw frames::Malformed();
            }
            parameters.append({name, value});
        }
        auto result = std::make_unique<QueryResult>();
        result->query = std::make_unique<QSqlQuery>(database());
        QSqlQuery &q = *result->query;
        // Rows are read once, first to last: no scrollable cursor.
        q.setForwardOnly(true);
        if (!q.prepare(sql)) {
            statementFailure(q);
            return;
        }
        for (const auto &[name, value] : parameters)
            q.bindValue(QLatin1Char(':') + name, value);
        if (!q.exec()) {
            statementFailure(q);
            return;
        }
        result->columns = odbc::resultColumns(q);
        frames::Writer out(frames::Columns);
        out.u32(std::uint32_t(result->columns.size()));
        for (const ColumnInfo &c : result->columns) {
            out.text(c.name);
            out.text(c.declaredType);
            out.u8(std::uint8_t(c.kind));
            out.u32(std::uint32_t(c.precision));
            out.u32(std::uint32_t(c.scale));
        }
        result_ = std::move(result);
        writeOutput(out.finish());
    }

    void statementFailure(const QSqlQuery &q)
    {
        const QList<DriverDiagnostic> diagnostics = odbcStatementDiagnostics(q);
        if (diagnostics.isEmpty())
            failure(FailureStage::Work, q.lastError());
        else
            failure(FailureStage::Work, diagnostics);
    }

    void fetch(frames::Reader &fields)
    {
        const QString queryName = fields.text();
        const std::uint32_t count = fields.u32();
        if (count > 1024)
            throw frames::Malformed();
        std::vector<FieldDef> defs(count);
        std::vector<int> columns;
        ColumnStore store;
        FrameSink sink;
        for (FieldDef &f : defs) {
            f.name = fields.text();
            const std::uint8_t kind = fields.u8();
            if (kind > std::uint8_t(FieldKind::Decimal))
                throw frames::Malformed();
            f.kind = FieldKind(kind);
            f.size = int(std::int32_t(fields.u32()));
            if (f.size < 0 || f.size > (1 << 20))
                throw frames::Malformed();
            const std::uint32_t column = fields.u32();
            if (!result_ || column >= result_->columns.size())
                throw frames::Malformed();
            columns.push_back(int(column));
            // Each block goes at once: no dictionary to build.
            store.addColumn(f.kind, f.size, true);
            sink.textColumns_.push_back(f.kind == FieldKind::Text);
        }
        if (!result_) {
            message(QStringLiteral("%1: No result").arg(queryName));
            return;
        }
        std::vector<const FieldDef *> pointers;
        for (const FieldDef &f : defs)
            pointers.push_back(&f);
        try {
            RowWriter writer(queryName, std::move(pointers), std::move(columns), store, nullptr, &sink);
            writer.startSmall();
            const std::unique_ptr<RowSource> source = makeRowSource(*result_, true);
            source->read(writer);
            writer.finish();
            frames::Writer done(frames::Done);
            done.u32(std::uint32_t(writer.rows()));
            // The program goes on at once; the statement's release (a round
            // trip to the server) follows.
            writeOutput(done.finish());
            result_.reset();
        } catch (const AppError &e) {
            result_.reset();
            message(e.message());
        }
    }

    std::unique_ptr<QueryResult> result_;
};

} // namespace

int main(int argc, char **argv)
{
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    QCoreApplication app(argc, argv);
    {
        Reader reader;
        reader.run();
    }
    QSqlDatabase::removeDatabase(kConnection);
    return 0;
}
