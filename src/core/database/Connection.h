#pragma once
// One connection to the business database, opened from an ADO-style
// connection string ("Provider=...;Data Source=...;..."). The provider
// layer behind it picks the real driver: ODBC with FreeTDS for
// "SQLOLEDB.1"; for "Microsoft.Jet.OLEDB.4.0" the file named by
// "Data Source", by its signature (SQLite, or an Access file); without a
// provider, or for "MSDASQL", plain ODBC with the string's attributes.
#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <memory>
#include <functional>
#include <vector>

#include "core/database/AccessTables.h"

class WorkThread;

// What a result column holds, as the database declares it.
enum class ColumnKind { Text, DateTime, Decimal, Float, Integer, Other, Bytes, Boolean };

struct ColumnInfo {
    QString name;
    QString declaredType; // as the database names it; may be empty
    ColumnKind kind = ColumnKind::Other;
    int precision = -1; // digits, where the database tells
    int scale = -1;     // decimal places, where the database tells
};

class ServerReader;

// An executed query, positioned before its first row; forward-only. Its
// rows are on the SQLite statement behind `query`, or, for an ODBC
// database, with the reader process (`server`), which the row sources of
// core/records read.
struct QueryResult {
    std::unique_ptr<QSqlQuery> query;
    std::vector<ColumnInfo> columns;
    ServerReader *server = nullptr;
};

class Connection
{
public:
    Connection();
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // The thread the connection lives on: Qt's connections belong to the
    // thread that opened them, so with a work thread every open, close and
    // query runs there, the caller waiting meanwhile (see core/work/Work.h).
    // nullptr (the default): the calling thread. Closes the connection.
    void setThread(WorkThread *thread);
    WorkThread *thread() const;
    // Runs job where the connection lives: on its thread, or here.
    void run(const std::function<void()> &job);

    // Opens from the connection string; user and password are those of the
    // open call (SQL Server). Throws AppError with the provider's own text.
    // An ODBC database (SQL Server) is read by a reader process: a cancel
    // ends it, and so does the login's time-out, by the wall clock.
    void open(const QString &connectionString, const QString &user = {}, const QString &password = {});
    // The selects that will run on an Access file: its copy then holds only
    // the tables and columns they read, with keys on what they join and
    // sort by. Without (the default) it holds all of the record tables.
    // Given the parameters the selects will run with, it also leaves out
    // rows that none of them can select. Several selects get a copy each,
    // made side by side (accessCopyFor); the connection reads the first's.
    // Counts at the next open.
    void setAccessQueries(const QStringList &selects, const QueryParameters &parameters = {});
    // Closing a closed connection does nothing.
    void close();
    bool connected() const;
    QString connectionString() const;
    // The SQLite copy of an Access file, made by this connection while
    // open, that holds what the select reads: its own copy, or with several
    // selects given to setAccessQueries the one made for that select (the
    // text as given; empty for any other). Empty for any other database.
    // No one writes to it, so other connections opened on it read-only (a
    // connection string with it as "Data Source") see the same rows as
    // this one. It is removed when this connection closes: close those
    // first.
    QString accessCopyFor(const QString &select) const;

    // Runs a select with named parameters (":rq1" -> {"rq1", value}).
    // Throws AppError with the database's message on any failure. A QDate
    // value is bound as that day's midnight: a typed date-time over ODBC,
    // the ISO text "yyyy-MM-dd" on SQLite (which orders before every stored
    // ISO form of a later instant of the day, whatever the column's declared
    // type). A text compared with a date column on a SQLite database is read
    // as a date (short date format or ISO) and compared as a date-time, as
    // SQL Server does; a text that is no date throws a conversion error.
    // Call it where the connection lives (inside run() on a work thread).
    // While it runs, the Work in force can stop it (an interrupt, or a
    // cancel: the SQLite statement is interrupted, the reader process of
    // an ODBC database ended); it then throws Cancelled.
    QueryResult select(const QString &sql, const QueryParameters &parameters = {});

    // A seam for tests: runs in select() after the last look for a cancel,
    // just before the statement executes.
    void setBeforeExecute(std::function<void()> hook);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
