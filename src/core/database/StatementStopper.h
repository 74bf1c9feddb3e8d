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
// lives, on a thread of its own. A server that has not let go of the
// statement GiveUpMs after the first cancel (it never acknowledges one) has
// the query's connection given up: its sockets shut down, every wait on it
// ends with an error. For other drivers `cancel` is returned as it is.
std::function<void()> repeatingStopper(QSqlQuery &query, std::function<void()> cancel);
constexpr int CancelRepeatMs = 100;
constexpr int GiveUpMs = 500;
