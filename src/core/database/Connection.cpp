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
#include "core/database/ServerSockets.h"
#include "core/database/StatementStopper.h"
#include "core/work/Work.h"

#include <QHash>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <QSqlResult>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <sqlite3.h>

namespace
{

enum class Backend { None, Sqlite, Odbc };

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

// A failed statement: the ODBC statement's own diagnostics where there are
// some (they carry SQLSTATE and the server's number), else Qt's error.
QString providerText(const QSqlQuery &query)
{
    const QList<DriverDiagnostic> diagnostics = odbcStatementDiagnostics(query);
    return diagnostics.isEmpty() ? providerText(query.lastError(), FailureStage::Work)
                                 : failureMessage(diagnostics, FailureStage::Work);
}

bool isProvider(const QString &provider, const char *name)
{
    // "SQLOLEDB" and "SQLOLEDB.1" name the same provider.
    const QLatin1String base(name);
    return provider.compare(base, Qt::CaseInsensitive) == 0 ||
           (provider.startsWith(base + QLatin1Char('.'), Qt::CaseInsensitive));
}

// What FreeTDS says when its own login time-out ends a login.
QString loginTimeoutText()
{
    return QStringLiteral("[FreeTDS][SQL Server]Login timeout expired");
}

// The TCP port a SQL Server connection goes to, 0 when the driver learns
// it (a named instance).
int sqlServerPort(const ConnectionAttributes &attributes)
{
    QString dataSource;
    for (const char *name : {"Data Source", "Server", "Address", "Addr", "Network Address"})
        if (dataSource.isEmpty() && attributes.contains(QLatin1String(name)))
            dataSource = attributes.value(QLatin1String(name));
    const odbc::ServerAddress address = odbc::parseServer(dataSource);
    if (address.port > 0)
        return address.port;
    return address.instance.isEmpty() ? 1433 : 0;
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

// A login that the user can stop and that ends at its time-out by the
// wall clock: the driver's own time-out starts again with every byte that
// arrives, and a silent server holds it for as long. Either way the login's
// sockets are given up, so that the driver's wait ends at once; again every
// CheckMs, since a socket may only appear after the first try.
class LoginWatch
{
public:
    LoginWatch(int timeoutSeconds, int port)
        : before_(serversockets::open()), port_(port), timeoutSeconds_(timeoutSeconds),
          thread_([this] { watch(); })
    {
    }
    ~LoginWatch() { finish(); }
    LoginWatch(const LoginWatch &) = delete;
    LoginWatch &operator=(const LoginWatch &) = delete;

    // The user stopped the login; any thread.
    void cancel()
    {
        const std::lock_guard lock(mutex_);
        cancelled_ = true;
        wake_.notify_all();
    }
    // The login has returned.
    void finish()
    {
        {
            const std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }
    bool timedOut() const { return timedOut_; }
    // The sockets of the connection just made.
    std::set<int> sockets() const { return serversockets::openedSince(before_, port_); }

private:
    static constexpr int CheckMs = 100;

    void watch()
    {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point end = timeoutSeconds_ > 0
                                          ? Clock::now() + std::chrono::seconds(timeoutSeconds_)
                                          : Clock::time_point::max();
        std::unique_lock lock(mutex_);
        while (!done_) {
            if (!cancelled_ && Clock::now() >= end)
                timedOut_ = true;
            if (cancelled_ || timedOut_) {
                lock.unlock();
                serversockets::giveUp(sockets());
                lock.lock();
                wake_.wait_for(lock, std::chrono::milliseconds(CheckMs), [this] { return done_; });
            } else {
                wake_.wait_until(lock, std::min(end, Clock::now() + std::chrono::hours(1)),
                                 [this] { return done_ || cancelled_; });
            }
        }
    }

    const std::set<int> before_;
    const int port_;
    const int timeoutSeconds_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    bool cancelled_ = false;
    std::atomic<bool> timedOut_{false};
    std::thread thread_;
};

// A login on a thread of its own, so that a cancel frees the work at once
// even where its sockets cannot be given up (other systems than Linux; a
// name still being looked up): the login is then abandoned. It ends on its
// thread, at its time-out at the latest, and throws its connection away.
// At most Connection::MaxAbandonedLogins live at a time; past them a
// cancel waits for the login as before.
class LoginAttempt
{
public:
    LoginAttempt(const QSqlDatabase &db, int timeoutSeconds, int port)
        : db_(db), name_(db.connectionName()), watch_(timeoutSeconds, port)
    {
    }

    // On the login's own thread.
    void run()
    {
        const bool opened = db_.open();
        watch_.finish();
        std::unique_lock lock(mutex_);
        done_ = true;
        opened_ = opened;
        if (!abandoned_) {
            // The work goes on with its own copy of the connection.
            db_ = QSqlDatabase();
            lock.unlock();
            wake_.notify_all();
            return;
        }
        lock.unlock();
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
        abandonedAlive_.fetch_sub(1);
    }

    // The user stopped the login; any thread.
    void cancel()
    {
        watch_.cancel();
        {
            const std::lock_guard lock(mutex_);
            if (done_ || abandoned_)
                return;
            int alive = abandonedAlive_.load();
            while (alive < Connection::MaxAbandonedLogins &&
                   !abandonedAlive_.compare_exchange_weak(alive, alive + 1)) {
            }
            if (alive >= Connection::MaxAbandonedLogins)
                return;
            abandoned_ = true;
        }
        wake_.notify_all();
    }

    // Waits until the login has returned (true) or was abandoned (false).
    bool wait()
    {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return done_ || abandoned_; });
        return !abandoned_;
    }
    bool opened() const { return opened_; }
    bool timedOut() const { return watch_.timedOut(); }
    std::set<int> sockets() const { return watch_.sockets(); }

    static int abandonedAlive() { return abandonedAlive_.load(); }

private:
    static inline std::atomic<int> abandonedAlive_{0};
    QSqlDatabase db_;
    const QString name_;
    LoginWatch watch_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    bool opened_ = false;
    bool abandoned_ = false;
};

const void *odbcConnectionHandle(const QSqlDatabase &db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || handle.metaType().sizeOf() != sizeof(void *))
        return nullptr;
    return *static_cast<void *const *>(handle.constData());
}

} // namespace

struct Connection::Impl {
    QString name = uniqueConnectionName();
    QString connectionString;
    WorkThread *thread = nullptr;
    Backend backend = Backend::None;
    // SQL Server ("SQLOLEDB"): date parameters go to it as typed date-times.
    bool sqlServer = false;
    std::function<void()> beforeExecute;
    // Column types, read as queries need them: upper-case table ->
    // upper-case column -> type (columnType).
    QHash<QString, QHash<QString, QString>> columnTypes;
    // What the copy of an Access file must hold, and the copy while open.
    AccessTables accessTables;
    std::optional<AccessCopy> accessCopy;

    QSqlDatabase database() const { return QSqlDatabase::database(name, false); }

    void openSqlite(const QString &path);
    void openOdbc(const QString &odbcConnectionString, int loginTimeout, int port = 0);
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

void Connection::Impl::openOdbc(const QString &odbcConnectionString, int loginTimeout, int port)
{
    std::shared_ptr<LoginAttempt> attempt;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), name);
        db.setDatabaseName(odbcConnectionString);
        db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(loginTimeout));
        // User and password are in the connection string, properly quoted:
        // Qt would append them unquoted.
        attempt = std::make_shared<LoginAttempt>(db, loginTimeout, port);
        // No copy stays here while the login runs: an abandoned login
        // removes the connection as its last holder.
    }
    Progress *progress = currentProgress();
    bool returned = false;
    {
        const Progress::Stopper stop(progress, [&attempt] { attempt->cancel(); });
        std::thread([attempt] { attempt->run(); }).detach();
        returned = attempt->wait();
    }
    if (!returned) {
        // The abandoned login keeps the connection's name until it has
        // thrown the connection away; this connection goes on under a new one.
        name = uniqueConnectionName();
        throw Cancelled();
    }
    const QSqlDatabase db = database();
    if (!attempt->opened()) {
        if (progress)
            progress->check();
        // A login ended by the wall clock reads as the driver's own
        // time-out, with its code, so that the clerk reads the same sentence.
        throw AppError(attempt->timedOut()
                           ? failureMessage({DriverDiagnostic{QStringLiteral("HYT00"), 0, loginTimeoutText()}},
                                            FailureStage::Connect)
                           : providerText(db.lastError()));
    }
    // Known from now on, so that a cancel can give the connection up.
    serversockets::remember(odbcConnectionHandle(db), attempt->sockets());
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
    QHash<QString, QString> columns;
    QSqlQuery info(database());
    info.setForwardOnly(true);
    table.replace(QLatin1Char(']'), QLatin1String("]]"));
    // A server that stops answering here holds no cancel either.
    const Progress::Stopper stop(currentProgress(), connectionStopper(odbcConnectionHandle(database())));
    if (info.exec(QStringLiteral("select * from [%1] where 1=0").arg(table)))
        for (const ColumnInfo &c : odbc::resultColumns(info))
            columns.insert(c.name.toUpper(), c.kind == ColumnKind::DateTime ? QStringLiteral("datetime")
                                                                            : QStringLiteral("other"));
    return columns;
}

Connection::Connection() : d(std::make_unique<Impl>()) {}

int Connection::abandonedLogins()
{
    return LoginAttempt::abandonedAlive();
}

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
                        odbc::loginTimeout(attributes), sqlServerPort(attributes));
            d->backend = Backend::Odbc;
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
                                    d->name, d->accessTables));
            }
            d->backend = Backend::Sqlite;
        } else if (provider.isEmpty() || isProvider(provider, "MSDASQL")) {
            // ADO's rule: without a provider the string is for ODBC.
            d->openOdbc(odbc::genericConnectionString(attributes, user, password),
                        odbc::loginTimeout(attributes));
            d->backend = Backend::Odbc;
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
    if (QSqlDatabase::contains(d->name)) {
        serversockets::forget(odbcConnectionHandle(d->database()));
        d->database().close();
        QSqlDatabase::removeDatabase(d->name);
    }
    d->backend = Backend::None;
    d->sqlServer = false;
    d->columnTypes.clear();
}

void Connection::setAccessQueries(const QStringList &selects, const QueryParameters &parameters)
{
    d->accessTables = accessTablesOf(selects, parameters);
}

bool Connection::connected() const
{
    if (d->thread && !d->thread->isCurrent()) {
        bool answer = false;
        d->thread->run([&] { answer = connected(); });
        return answer;
    }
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

    QueryResult result;
    result.query = std::make_unique<QSqlQuery>(d->database());
    QSqlQuery &query = *result.query;
    // Rows are read once, first to last; forward-only spares the drivers
    // (FreeTDS above all) a scrollable cursor.
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throw AppError(providerText(query));

    for (const auto &[given, value] : parameters) {
        const QString name = given.startsWith(QLatin1Char(':')) ? given.mid(1) : given;
        QVariant bound = value;
        if (value.typeId() == QMetaType::QDate) {
            bound = boundDate(value.toDate(), d->backend == Backend::Sqlite);
        } else if (const auto it = dateParameters.constFind(name); it != dateParameters.constEnd()) {
            const QString text = value.toString();
            if (value.isNull()) {
                bound = d->sqlServer ? QVariant(QMetaType::fromType<QDateTime>())
                                     : QVariant(QMetaType::fromType<QString>());
            } else {
                const auto date = readDateText(text);
                if (!date)
                    throw AppError(dateConversionError(text));
                // In UTC: the driver takes the fields as they stand, and no
                // daylight-saving gap of the local zone moves them.
                bound = d->sqlServer ? QVariant(*date) : QVariant(isoDateText(*date, *it));
            }
        }
        query.bindValue(QLatin1Char(':') + name, bound);
    }
    // The database may work long before the first row (a sort, a join, a
    // wait): the user can interrupt it here already. The stopper is armed
    // before the last check, so that no cancel falls between the two; one
    // that comes before the statement runs is not lost either: SQLite's
    // progress handler looks at the mark while the statement works, and an
    // ODBC statement's connection is given up (or, where its sockets are
    // unknown, the statement cancelled again until it returns).
    Progress *progress = currentProgress();
    if (d->backend == Backend::Sqlite) {
        watchForCancel(query);
        keepFirstRowTexts(query);
    }
    {
        const Progress::Stopper stop(progress, statementStopper(query));
        if (progress)
            progress->check();
        if (d->beforeExecute)
            d->beforeExecute();
        const bool executed = query.exec();
        if (progress)
            progress->check();
        if (!executed)
            throw AppError(providerText(query));
    }

    result.columns = d->backend == Backend::Sqlite ? sqliteColumns(query) : odbc::resultColumns(query);
    return result;
}
