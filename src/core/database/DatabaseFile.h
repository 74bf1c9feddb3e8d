#pragma once
// The database file named by an Access connection string, recognised by
// its first bytes rather than by its name.
#include <QString>

enum class DatabaseFileKind { Sqlite, Jet };

// The kind of the file at path. Throws AppError with a clear text when
// there is no readable file there, when it is neither a SQLite nor a
// Jet/ACE database (a text, an empty file, a folder), or when a SQLite
// file is shorter than its header says (a truncated copy).
DatabaseFileKind databaseFileKind(const QString &path);
