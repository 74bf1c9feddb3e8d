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
//
// The copy lies in the system's temporary folder, named
// tavrel-access-<n>.sqlite.tavrel-tmp-<pid>-<6 characters> after the program
// that made it (TemporaryFile's mark); the queries run on it there,
// read-only, and it is removed when the connection closes (or, by
// TemporaryFile, when a second Ctrl+C ends the program). A copy whose
// program no longer runs (killed hard) and that nothing holds open is
// removed at the next import.
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "core/database/AccessTables.h"

class TemporaryFile;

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
// not know) or the reader crashes, hangs or answers nonsense. Throws
// Cancelled when the user stopped it (limits.cancelled), or when the reader
// was ended by a signal from outside (a Ctrl+C reaches the whole process
// group): that is no damaged file.
void importAccessFile(const QString &mdbPath, const QString &sqlitePath,
                      const AccessImportLimits &limits = {}, const AccessTables &tables = {});

// A SQLite copy of the record tables of the Access file in the temporary
// folder, open under a connection name (driver QSQLITE) read-only on disk.
// The destructor closes and removes the connection, then the file. A copy
// made for several sets of tables at once is a file for each: the first is
// the one open, the others are held for connections of their own.
class AccessCopy
{
public:
    AccessCopy(QSqlDatabase db, std::vector<std::unique_ptr<TemporaryFile>> files);
    AccessCopy(AccessCopy &&) noexcept;
    ~AccessCopy();
    AccessCopy(const AccessCopy &) = delete;
    AccessCopy &operator=(const AccessCopy &) = delete;
    AccessCopy &operator=(AccessCopy &&) = delete;

    QSqlDatabase database() const { return db_; }
    // The file open under the connection.
    QString path() const { return path(0); }
    // The file of set i (0 for a copy of one set).
    QString path(int i) const;
    int fileCount() const { return int(files_.size()); }

private:
    QSqlDatabase db_;
    std::vector<std::unique_ptr<TemporaryFile>> files_;
};

// Makes the copy and opens it under connectionName. Throws AppError (or
// Cancelled) as importAccessFile does; on failure neither a connection of
// that name nor the file is left.
AccessCopy openAccessCopy(const QString &mdbPath, const QString &connectionName,
                          const AccessImportLimits &limits = {}, const AccessTables &tables = {});
// A copy for each set of tables (no set: one copy of all record tables),
// made side by side by a reader each (on as many cores); the first is
// opened under connectionName, the others attached to it (a table in
// several sets must be the same in each). When one reader fails, the
// others are ended and its failure is thrown; neither a connection nor a
// file is then left.
AccessCopy openAccessCopies(const QString &mdbPath, const QString &connectionName,
                            const AccessImportLimits &limits, const QList<AccessTables> &sets);

// Where the copies go and how they are named.
QString accessCopyFolder();
// Removes copies left in the temporary folder by programs that no longer
// run. Returns how many it removed.
int removeAccessLeftovers();
