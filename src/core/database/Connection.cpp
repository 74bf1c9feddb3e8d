#include "core/database/Connection.h"

#include "core/work/AppError.h"
#include "core/database/ColumnTypes.h"
#include "core/database/ConnectionString.h"
#include "core/database/DatabaseFile.h"
#include "core/database/DateParameters.h"
#include "core/database/DriverFailure.h"
#include "core/database/JetDatabase.h"
#include "core/database/OdbcProvider.h"
#include "core/database/SqliteFirstRow.h"
#include "core/database/ServerReader.h"
#include "core/work/Work.h"

#include <QHash>
#include <QSqlError>
#include <QSqlRecord>
#include <QSqlResult>
#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>

#include <sqlite3.h>

namespace
{

enum class Backend { None, Sqlite, Server };

QString uniqueConnectionName()
{
    static std::atomic<int> counter{0};
    return QStringLiteral("tavrel-connection-%1").arg(++counter);
}

// The provider's own words: the database's text where it gave one (ODBC
// diagnostics, SQLite's message), else the driver's; a Chinese sentence
// first where the cause is one the clerk can act on.
QString providerText(const QSqlError &error, FailureStage stage = FailureStage::Connect)
{
    return failureMessage(error, stage);
}

bool isProvider(const QString &provider, const char *name)
{
    // "SQLOLEDB" and "SQLOLEDB.1" name the same provider.
    const QLatin1String base(name);
    return provider.compare(base, Qt::CaseInsensitive) == 0 ||
           (provider.startsWith(base + QLatin1Char('.'), Qt::CaseInsensitive));
}

std::vector<ColumnInfo> sqliteColumns(const QSqlQuery &query)
{
    std::vector<ColumnInfo> columns;
    const QSqlRecord record = query.record();
    const QVariant handle = query.result() ? query.result()->handle() : QVariant();
    sqlite3_stmt *stmt = nullptr;
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3_stmt*") == 0)
        stmt = *static_cast<sqlite3_stmt *const *>(handle.constData());
    for (int i = 0; i < record.count(); ++i) {
        const char *declared = stmt ? sqlite3_column_decltype(stmt, i) : nullptr;
        columns.push_back(
            columnFromDeclaredType(record.fieldName(i), declared ? QString::fromUtf8(declared) : QString()));
    }
    return columns;
}

// SQLite forgets an interrupt that comes while no statement runs; its
// progress handler asks the Work in force every few thousand steps instead,
// for as long as the connection's statements run (the rows read later too).
int cancelledWork(void *)
{
    const Progress *progress = currentProgress();
    return progress && progress->cancelled() ? 1 : 0;
}

void watchForCancel(const QSqlQuery &query)
{
    const QVariant handle = query.result() ? query.result()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3_stmt*") != 0)
        return;
    sqlite3_stmt *stmt = *static_cast<sqlite3_stmt *const *>(handle.constData());
    if (stmt)
        sqlite3_progress_handler(sqlite3_db_handle(stmt), 4096, cancelledWork, nullptr);
}

// A date parameter as the backend compares it: the ISO text on SQLite, a
// typed date-time over ODBC. In UTC: the driver takes the fields as they
// stand, and no daylight-saving gap of the local zone moves midnight.
QVariant boundDate(const QDate &date, bool sqlite)
{
    if (!date.isValid())
        return sqlite ? QVariant(QMetaType::fromType<QString>()) : QVariant(QMetaType::fromType<QDateTime>());
    return sqlite ? QVariant(sqliteDateText(date)) : QVariant(QDateTime(date, QTime(0, 0), Qt::UTC));
}

// A running SQLite statement stops at once when interrupted.
std::function<void()> sqliteStopper(QSqlQuery &query)
{
    const QSqlResult *r = query.result();
    const QVariant handle = r ? r->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3_stmt*") != 0)
        return {};
    sqlite3_stmt *stmt = *static_cast<sqlite3_stmt *const *>(handle.constData());
    if (!stmt)
        return {};
    sqlite3 *db = sqlite3_db_handle(stmt);
    return [db] { sqlite3_interrupt(db); };
}

} // namespace

struct Connection::Impl {
    QString name = uniqueConnectionName();
    QString connectionString;
    WorkThread *thread = nullptr;
    Backend backend = Backend::None;
    // SQL Server ("SQLOLEDB"): date parameters go to it as typed date-times.
    bool sqlServer = false;
    // The reader process of an ODBC database (SQL Server), while open.
    std::unique_ptr<ServerReader> server;
    std::function<void()> beforeExecute;
    // Column types, read as queries need them: upper-case table ->
    // upper-case column -> type (columnType).
    QHash<QString, QHash<QString, QString>> columnTypes;
    // What the copies of an Access file must hold: one set of tables a
    // copy (none: one copy of every record table); with several, the
    // selects they are for, in the same order. Then the copies while open,
    // and the selects they were made for.
    QList<AccessTables> accessSets;
    QStringList accessSelects;
    std::optional<AccessCopy> accessCopy;
    QStringList copySelects;

    QSqlDatabase database() const { return QSqlDatabase::database(name, false); }

    void openSqlite(const QString &path);
    void openOdbc(const QString &odbcConnectionString, int loginTimeout);
    QString columnType(const QString &table, const QString &column);
    QHash<QString, QString> sqliteColumnTypes(QString table);
    QHash<QString, QString> serverColumnTypes(QString table);
};

void Connection::Impl::openSqlite(const QString &path)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    // The business database belongs to another application: read-only, and
    // no lock beyond what a reader takes.
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (!db.open())
        throw AppError(providerText(db.lastError()));
    // Opening is lazy; reading the schema shows now whether the file is a
    // usable database.
    QSqlQuery probe(db);
    if (!probe.exec(QStringLiteral("select count(*) from sqlite_master")))
        throw AppError(providerText(probe.lastError()));
}

void Connection::Impl::openOdbc(const QString &odbcConnectionString, int loginTimeout)
{
    server = std::make_unique<ServerReader>(odbcConnectionString, loginTimeout);
}

// A column's type as the date-parameter search asks for it, read once per
// table: SQLite's declared type; for SQL Server, the type the driver
// describes for the table's result columns, "datetime" for date-times and
// "other" for the rest (the search only asks whether a column is a date).
QString Connection::Impl::columnType(const QString &table, const QString &column)
{
    const QString tableKey = table.toUpper();
    auto it = columnTypes.find(tableKey);
    if (it == columnTypes.end())
        it = columnTypes.insert(tableKey, sqlServer ? serverColumnTypes(table) : sqliteColumnTypes(table));
    return it->value(column.toUpper());
}

QHash<QString, QString> Connection::Impl::sqliteColumnTypes(QString table)
{
    QHash<QString, QString> columns;
    QSqlQuery info(database());
    table.replace(QLatin1Char('"'), QLatin1String("\"\""));
    if (info.exec(QStringLiteral("PRAGMA table_info(\"%1\")").arg(table)))
        while (info.next())
            columns.insert(info.value(1).toString().toUpper(), info.value(2).toString());
    return columns;
}

QHash<QString, QString> Connection::Impl::serverColumnTypes(QString table)
{
    return server->columnTypes(table);
}

Connection::Connection() : d(std::make_unique<Impl>()) {}

Connection::~Connection()
{
    close();
}

void Connection::setThread(WorkThread *thread)
{
    if (thread == d->thread)
        return;
    close();
    d->thread = thread;
}

WorkThread *Connection::thread() const
{
    return d->thread;
}

void Connection::run(const std::function<void()> &job)
{
    runOn(d->thread, job);
}

void Connection::open(const QString &connectionString, const QString &user, const QString &password)
{
    if (d->thread && !d->thread->isCurrent()) {
        d->thread->run([&] { open(connectionString, user, password); });
        return;
    }
    close();
    d->connectionString = connectionString;
    const ConnectionAttributes attributes = ConnectionAttributes::parse(connectionString);
    const QString provider = attributes.value(QStringLiteral("Provider"));
    try {
        if (isProvider(provider, "SQLOLEDB")) {
            d->openOdbc(odbc::sqlServerConnectionString(attributes, user, password),
                        odbc::loginTimeout(attributes));
            d->backend = Backend::Server;
            d->sqlServer = true;
        } else if (isProvider(provider, "Microsoft.Jet.OLEDB") ||
                   isProvider(provider, "Microsoft.ACE.OLEDB")) {
            const QString path = attributes.value(QStringLiteral("Data Source"));
            if (databaseFileKind(path) == DatabaseFileKind::Sqlite) {
                // The database password of Access files means nothing here.
                d->openSqlite(path);
            } else {
                d->accessCopy.emplace(
                    openJetDatabase(path, attributes.value(QStringLiteral("Jet OLEDB:Database Password")),
                                    d->name, d->accessSets));
                d->copySelects = d->accessSelects;
            }
            d->backend = Backend::Sqlite;
        } else if (provider.isEmpty() || isProvider(provider, "MSDASQL")) {
            // ADO's rule: without a provider the string is for ODBC.
            d->openOdbc(odbc::genericConnectionString(attributes, user, password),
                        odbc::loginTimeout(attributes));
            d->backend = Backend::Server;
        } else {
            throw AppError(QStringLiteral("未找到提供程序“%1”。该程序可能未正确安装。").arg(provider));
        }
    } catch (...) {
        close();
        throw;
    }
}

void Connection::close()
{
    if (d->thread && !d->thread->isCurrent()) {
        d->thread->run([this] { close(); });
        return;
    }
    // An Access copy closes its connection and removes its file.
    d->accessCopy.reset();
    d->copySelects.clear();
    // The reader ends at once, whatever it waits for.
    d->server.reset();
    if (QSqlDatabase::contains(d->name)) {
        d->database().close();
        QSqlDatabase::removeDatabase(d->name);
    }
    d->backend = Backend::None;
    d->sqlServer = false;
    d->columnTypes.clear();
}

void Connection::setAccessQueries(const QStringList &selects, const QueryParameters &parameters)
{
    const AccessTables all = accessTablesOf(selects, parameters);
    d->accessSets.clear();
    d->accessSelects.clear();
    if (selects.size() < 2) {
        d->accessSets.append(all);
        return;
    }
    // Each select's tables as the copy for all would hold them: a table
    // that several read is the same in each copy.
    d->accessSelects = selects;
    for (const QString &select : selects) {
        QStringList names;
        for (const AccessTable &t : accessTablesOf({select}, parameters))
            names << t.name.toUpper();
        AccessTables set;
        for (const AccessTable &t : all)
            if (names.contains(t.name.toUpper()))
                set.append(t);
        d->accessSets.append(set);
    }
}

bool Connection::connected() const
{
    if (d->thread && !d->thread->isCurrent()) {
        bool answer = false;
        d->thread->run([&] { answer = connected(); });
        return answer;
    }
    if (d->backend == Backend::Server)
        return d->server && d->server->alive();
    return d->backend != Backend::None && d->database().isOpen();
}

void Connection::setBeforeExecute(std::function<void()> hook)
{
    d->beforeExecute = std::move(hook);
}

QString Connection::connectionString() const
{
    return d->connectionString;
}

QString Connection::accessCopyFor(const QString &select) const
{
    if (d->thread && !d->thread->isCurrent()) {
        QString answer;
        d->thread->run([&] { answer = accessCopyFor(select); });
        return answer;
    }
    if (!d->accessCopy)
        return {};
    // One copy holds what every select reads.
    if (d->copySelects.isEmpty())
        return d->accessCopy->path();
    return d->accessCopy->path(int(d->copySelects.indexOf(select)));
}

QueryResult Connection::select(const QString &sql, const QueryParameters &parameters)
{
    if (!connected())
        throw AppError(QStringLiteral("对象关闭时，不允许操作。"));

    // Texts compared with a date column are read as dates in the user's
    // format. SQLite compares them as ISO texts; SQL Server gets them as
    // typed date-times, since it would read a text with the date order of
    // its login's language (5.1.2024 as 1 May).
    QHash<QString, DateBound> dateParameters;
    const bool anyText = std::any_of(parameters.begin(), parameters.end(), [](const auto &p) {
        return p.second.typeId() == QMetaType::QString;
    });
    if (anyText && (d->backend == Backend::Sqlite || d->sqlServer))
        dateParameters = findDateParameters(sql, [this](const QString &table, const QString &column) {
            return d->columnType(table, column);
        });

    // Each parameter as the backend compares it.
    const bool sqlite = d->backend == Backend::Sqlite;
    QList<QPair<QString, QVariant>> bound;
    for (const auto &[given, value] : parameters) {
        const QString name = given.startsWith(QLatin1Char(':')) ? given.mid(1) : given;
        QVariant v = value;
        if (value.typeId() == QMetaType::QDate) {
            v = boundDate(value.toDate(), sqlite);
        } else if (const auto it = dateParameters.constFind(name); it != dateParameters.constEnd()) {
            const QString text = value.toString();
            if (value.isNull()) {
                v = d->sqlServer ? QVariant(QMetaType::fromType<QDateTime>())
                                 : QVariant(QMetaType::fromType<QString>());
            } else {
                const auto date = readDateText(text);
                if (!date)
                    throw AppError(dateConversionError(text));
                // In UTC: the driver takes the fields as they stand, and no
                // daylight-saving gap of the local zone moves them.
                v = d->sqlServer ? QVariant(*date) : QVariant(isoDateText(*date, *it));
            }
        }
        bound.append({name, v});
    }

    Progress *progress = currentProgress();
    QueryResult result;
    if (d->backend == Backend::Server) {
        // The reader runs the statement; a cancel ends the reader.
        if (progress)
            progress->check();
        // A bill's date with its offset from UTC compares as the wall-clock
        // time it shows.
        const QString statement =
            parameters.isEmpty() || !d->sqlServer
                ? sql
                : withWallClockDates(sql, [this](const QString &table, const QString &column) {
                      return d->columnType(table, column);
                  });
        if (d->beforeExecute)
            d->beforeExecute();
        result.columns = d->server->query(statement, bound);
        result.server = d->server.get();
        return result;
    }

    result.query = std::make_unique<QSqlQuery>(d->database());
    QSqlQuery &query = *result.query;
    // Rows are read once, first to last: no scrollable cursor.
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throw AppError(providerText(query.lastError(), FailureStage::Work));
    for (const auto &[name, v] : bound)
        query.bindValue(QLatin1Char(':') + name, v);
    // The database may work long before the first row (a sort, a join, a
    // wait): the user can interrupt it here already. The stopper is armed
    // before the last check, so that no cancel falls between the two; one
    // that comes before the statement runs is not lost either: SQLite's
    // progress handler looks at the mark while the statement works.
    watchForCancel(query);
    keepFirstRowTexts(query);
    {
        const Progress::Stopper stop(progress, sqliteStopper(query));
        if (progress)
            progress->check();
        if (d->beforeExecute)
            d->beforeExecute();
        const bool executed = query.exec();
        if (progress)
            progress->check();
        if (!executed)
            throw AppError(providerText(query.lastError(), FailureStage::Work));
    }
    result.columns = sqliteColumns(query);
    return result;
}
