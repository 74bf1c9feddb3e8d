#pragma once
// Access (Jet/ACE) database files.
#include <QString>

#include "core/database/MdbImport.h"

// Opens the Access file at path for reading under the given Qt connection
// name: a SQLite copy holding the file's tables (those the given tables
// name, all record tables when empty), so that the same query texts and
// date handling apply. The returned copy owns the connection and the file.
// Throws AppError with a clear text on failure.
AccessCopy openJetDatabase(const QString &path, const QString &databasePassword,
                           const QString &connectionName, const AccessTables &tables = {});
// The same with a copy for each set of tables, made side by side.
AccessCopy openJetDatabase(const QString &path, const QString &databasePassword,
                           const QString &connectionName, const QList<AccessTables> &sets);
