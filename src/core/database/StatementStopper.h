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
// on another thread, whatever the moment of the cancel. Where the query's
// connection has known sockets (ServerSockets), the connection is given up
// at once: its sockets shut down, so that every wait on the server (in the
// statement, in a fetch, in freeing the statement), even on one that never
// answers, ends with an error. Otherwise the driver's cancel is the only
// means, and since a driver drops a cancel that comes before it holds the
// statement (while Qt binds the parameters, while the driver builds its
// packets), `cancel` is called at once and then every CancelRepeatMs for as
// long as the returned stopper lives, on a thread of its own. For other
// drivers `cancel` is returned as it is.
std::function<void()> repeatingStopper(QSqlQuery &query, std::function<void()> cancel);
constexpr int CancelRepeatMs = 100;

// For other work on an ODBC connection (given by its handle) that has no
// statement to cancel: the connection is given up at a cancel where its
// sockets are known.
std::function<void()> connectionStopper(const void *odbcConnection);
