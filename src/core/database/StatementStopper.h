#pragma once
// What interrupts the statement behind a prepared query from another
// thread: sqlite3_interrupt for SQLite, SQLCancel for ODBC.
#include <functional>

class QSqlQuery;

// Empty for other drivers, and for a query without a statement.
std::function<void()> statementStopper(QSqlQuery &query);
std::function<void()> sqliteStopper(QSqlQuery &query);
std::function<void()> odbcStopper(QSqlQuery &query);
