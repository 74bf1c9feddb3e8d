#pragma once
// The SQL Server that the SQL Server tests talk to: a real one named by
// TAVREL_TEST_SQLSERVER (a "Data Source" such as "host,1433"), with
// TAVREL_TEST_SQLSERVER_USER and TAVREL_TEST_SQLSERVER_PASSWORD; ctest sets
// them for the T-SQL engine it starts when no real server is named.
#include <QString>
#include <QStringList>
#include <optional>

struct SqlServerLogin {
    QString server; // as "Data Source" takes it
    QString user;
    QString password;
    // The connection string the program builds for a database on it.
    QString connectionString(const QString &database) const;
};

// The server, or nothing with the reason in `why`.
std::optional<SqlServerLogin> testSqlServer(QString &why);

// Runs T-SQL batches in a database ("master" when empty), one statement
// batch per list entry. Throws std::runtime_error with the server's text.
void runTsql(const SqlServerLogin &login, const QString &database, const QStringList &batches);

// A database made for one test: created with a unique name, dropped when
// the object ends.
class ScratchDatabase
{
public:
    ScratchDatabase(const SqlServerLogin &login, const QString &prefix);
    ~ScratchDatabase();
    ScratchDatabase(const ScratchDatabase &) = delete;
    ScratchDatabase &operator=(const ScratchDatabase &) = delete;
    const QString &name() const { return name_; }
    void run(const QStringList &batches) const { runTsql(login_, name_, batches); }
    // Leaves the database on the server.
    void keep() { kept_ = true; }

private:
    SqlServerLogin login_;
    QString name_;
    bool kept_ = false;
};

// Table T of the type-name checks: a numeric identity ID, a row version RV
// (TIMESTAMP) and an INT N, with one row.
void createTypeNamesTable(const ScratchDatabase &db);
