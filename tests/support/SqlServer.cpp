/*
 * Finds the SQL Server the tests may use from environment variables, runs T-SQL batches on it
 * through a one-off Qt ODBC connection, and creates and drops a uniquely named scratch database
 * around a test. ScratchDatabase relies on runTsql against master for its CREATE and DROP, and
 * createTypeNamesTable runs its batches on a scratch database. testSqlServer has to return a login
 * before any of the others can connect.
 */
#include "support/SqlServer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>
#include <stdexcept>

#include "core/database/ConnectionString.h"
#include "core/database/OdbcProvider.h"

QString SqlServerLogin::connectionString(const QString &database) const
{
    // runTsql parses this string back into attributes and hands them to the ODBC driver.
    return QStringLiteral("Provider=SQLOLEDB.1;Persist Security Info=False;Initial Catalog=%1;Data Source=%2")
        .arg(database, server);
}

std::optional<SqlServerLogin> testSqlServer(QString &why)
{
    SqlServerLogin login;
    login.server = qEnvironmentVariable("TAVREL_TEST_SQLSERVER");
    // An unset user falls back to "sa"; an unset password stays empty.
    login.user = qEnvironmentVariable("TAVREL_TEST_SQLSERVER_USER", QStringLiteral("sa"));
    login.password = qEnvironmentVariable("TAVREL_TEST_SQLSERVER_PASSWORD");
    // Only the server variable decides; without it, why gets the reason and no login is returned.
    if (login.server.isEmpty()) {
        why = QStringLiteral("no SQL Server: TAVREL_TEST_SQLSERVER is not set, and the T-SQL engine "
                             "(../shared/tsql-server) was not found when the build was configured");
        return std::nullopt;
    }
    return login;
}

void runTsql(const SqlServerLogin &login, const QString &database, const QStringList &batches)
{
    // A random connection name per call means concurrent or nested calls never share a Qt
    // connection.
    const QString name = QStringLiteral("tsql-setup-%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), name);
        const ConnectionAttributes attributes = ConnectionAttributes::parse(
            login.connectionString(database.isEmpty() ? QStringLiteral("master") : database));
        db.setDatabaseName(odbc::sqlServerConnectionString(attributes, login.user, login.password));
        std::string failure;
        if (!db.open()) {
            failure = db.lastError().text().toStdString();
        } else {
            QSqlQuery q(db);
            // A scrollable statement would make the driver open a server cursor.
            q.setForwardOnly(true);
            // Batches run in order and stop at the first failure; batches that already ran stay
            // applied.
            for (const QString &batch : batches) {
                if (!q.exec(batch)) {
                    failure =
                        (q.lastError().text() + QStringLiteral(" in: ") + batch.left(200)).toStdString();
                    break;
                }
            }
        }
        db.close();
        if (!failure.empty()) {
            // The handle is released before removeDatabase so the connection is no longer in use
            // when it is removed. On success, db has already left its scope when the call below
            // runs.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            throw std::runtime_error(failure);
        }
    }
    QSqlDatabase::removeDatabase(name);
}

// The name joins the prefix, the process id and the last six digits of the epoch milliseconds, for
// example "rec_4211_372905".
ScratchDatabase::ScratchDatabase(const SqlServerLogin &login, const QString &prefix)
    : login_(login), name_(QStringLiteral("%1_%2_%3")
                               .arg(prefix)
                               .arg(QCoreApplication::applicationPid())
                               .arg(QDateTime::currentMSecsSinceEpoch() % 1000000))
{
    // The engine refuses a CREATE DATABASE that meets another test's at
    // the same moment ("tuple concurrently updated"): tried again.
    for (int attempt = 1;; ++attempt) {
        try {
            runTsql(login_, {}, {QStringLiteral("CREATE DATABASE ") + name_});
            return;
        } catch (const std::runtime_error &e) {
            // Five attempts at most, waiting 200, 400, 600 and 800 ms between them. Any other
            // error, or a fifth failure, leaves the constructor, so no object exists to drop the
            // database.
            if (attempt == 5 || !QByteArray(e.what()).contains("concurrently"))
                throw;
            QThread::msleep(200 * attempt);
        }
    }
}

ScratchDatabase::~ScratchDatabase()
{
    // When kept_ is set, the database is not dropped.
    if (kept_)
        return;
    // A destructor must not throw, so a failed drop is caught here.
    try {
        runTsql(login_, {}, {QStringLiteral("DROP DATABASE ") + name_});
    } catch (const std::exception &) {
        // Left behind on a server that refuses; the name is unique.
    }
}

// The configure call is guarded by OBJECT_ID, so on a server without that procedure only the table
// and its one row (N = 1) are created.
void createTypeNamesTable(const ScratchDatabase &db)
{
    // The T-SQL engine of the tests takes TIMESTAMP columns only when asked to.
    db.run({QStringLiteral("IF OBJECT_ID('sys.sp_babelfish_configure') IS NOT NULL EXEC "
                           "sp_babelfish_configure 'babelfishpg_tsql.escape_hatch_rowversion', 'ignore'"),
            QStringLiteral("CREATE TABLE T (ID NUMERIC(9,0) IDENTITY, RV TIMESTAMP, N INT)"),
            QStringLiteral("INSERT INTO T (N) VALUES (1)")});
}
