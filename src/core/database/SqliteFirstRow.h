#pragma once
// Qt's SQLite driver reads the first row of a result while it executes the
// statement, and reads its texts as UTF-16: SQLite converts them in place,
// and bytes that are not UTF-8 (GBK from an older system) are lost before
// the row source sees them. Here the bytes of such texts in the first row
// are kept as the database holds them, for the row source to read.
#include <string>
#include <utility>
#include <vector>

class QSqlQuery;
struct sqlite3_stmt;

// Texts of one row that are not UTF-8: column (0-based) and bytes.
using RawTexts = std::vector<std::pair<int, std::string>>;

// Before the query executes: keep its first row's texts.
void keepFirstRowTexts(const QSqlQuery &query);

// After: the first row's texts that are not UTF-8, once; empty when it had
// none, or when nothing was kept for the statement.
RawTexts takeFirstRowTexts(sqlite3_stmt *stmt);
