#pragma once
// What interrupts the statement behind a prepared query from another
// thread: sqlite3_interrupt for SQLite, SQLCancel for ODBC.
#include <functional>

class QSqlQuery;

// Empty for other drivers, and for a query without a statement.
std::function<void()> statementStopper(QSqlQuery &query);
std::function<void()> sqliteStopper(QSqlQuery &query);
std::function<void()> odbcStopper(QSqlQuery &query);

// How an ODBC statement is stopped while it runs or while its rows come in
// on another thread, whatever the moment of the cancel: the driver drops a
// cancel that comes before it holds the statement (while Qt binds the
// parameters, while the driver builds its packets), so `cancel` is called
// at once and then every CancelRepeatMs for as long as the returned stopper
// lives, on a thread of its own. GiveUpMs after the first cancel the
// query's connection is given up if it is still open: its sockets shut
// down, so that every wait on a server that never acknowledges (in the
// statement, in the cancel, in freeing the statement) ends with an error.
// For other drivers `cancel` is returned as it is.
std::function<void()> repeatingStopper(QSqlQuery &query, std::function<void()> cancel);
constexpr int CancelRepeatMs = 100;
constexpr int GiveUpMs = 500;

// For other work on an ODBC connection (given by its handle) that has no
// statement to cancel: the connection is given up GiveUpMs after a cancel
// if it is still open then.
std::function<void()> connectionStopper(const void *odbcConnection);
