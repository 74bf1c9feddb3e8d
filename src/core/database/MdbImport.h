#pragma once
// Access business databases (Jet/ACE files). mdbtools' own SQL cannot join
// tables, so the tables that the record queries read are copied into SQLite
// with the same table and column names, and the queries run there unchanged.
//
// The copying is done by the program tavrel-mdb-reader in a child process:
// mdbtools is not hardened against damaged files, and a crash or an endless
// loop must cost the user a message, not the window. The Access file is only
// read, never written or locked. The reader never outlives the program (it
// is killed when the program ends, however it ends), its memory is capped
// at 1 GiB, and of its error output only the first few KB are kept.
#include <QSqlDatabase>
#include <QString>
#include <functional>

struct AccessImportLimits {
    // The reader has shown no progress for this long: it hangs and is ended.
    int stallMs = 30000;
    // Asked at least every 100 ms while the reader runs; when it answers
    // true the reader is ended and Cancelled is thrown.
    std::function<bool()> cancelled;
};

// The reader program: tavrel-mdb-reader beside the running program, unless
// another one has been set (tests set the one in the build tree).
QString accessReaderProgram();
// Sets the reader program; an empty path restores the default.
void setAccessReaderProgram(const QString &path);

// Copies the record tables of the Access file into a new SQLite file.
// Throws AppError with a reason for the user when the file cannot be read
// (not an Access file, truncated, damaged, encrypted, a format mdbtools does
// not know) or the reader crashes, hangs or answers nonsense.
void importAccessFile(const QString &mdbPath, const QString &sqlitePath,
                      const AccessImportLimits &limits = {});

// An in-memory SQLite copy of the record tables of the Access file, open
// under connectionName (driver QSQLITE) and read-only. Throws AppError as
// importAccessFile does; on failure no connection of that name is left.
QSqlDatabase openAccessCopy(const QString &mdbPath, const QString &connectionName,
                            const AccessImportLimits &limits = {});
