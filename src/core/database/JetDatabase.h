#pragma once
// Access (Jet/ACE) database files.
#include <QSqlDatabase>
#include <QString>

// Opens the Access file at path for reading under the given Qt connection
// name and returns the open database the record queries run on (a SQLite
// database holding the file's tables, so that the same query texts and
// date handling apply). Throws AppError with a clear text on failure.
QSqlDatabase openJetDatabase(const QString &path, const QString &databasePassword,
                             const QString &connectionName);
