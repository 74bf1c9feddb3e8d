#pragma once
// Access (Jet/ACE) database files.
#include <QString>

#include "core/database/MdbImport.h"

// Opens the Access file at path for reading under the given Qt connection
// name: a SQLite copy for each set of tables (made side by side; no set:
// one copy of all record tables), so that the same query texts and date
// handling apply. The returned copy owns the connection and the files.
// Throws AppError with a clear text on failure.
AccessCopy openJetDatabase(const QString &path, const QString &databasePassword,
                           const QString &connectionName, const QList<AccessTables> &sets);
