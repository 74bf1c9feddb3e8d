#include "core/database/JetDatabase.h"

#include "core/work/Work.h"

AccessCopy openJetDatabase(const QString &path, const QString &databasePassword,
                           const QString &connectionName, const QList<AccessTables> &sets)
{
    // A Jet database password is only a mark in the file's header: it
    // protects nothing on disk, and mdbtools reads the file without it.
    Q_UNUSED(databasePassword);
    AccessImportLimits limits;
    // The user can stop the copy: the reader is then ended.
    if (Progress *progress = currentProgress())
        limits.cancelled = [progress] { return progress->cancelled(); };
    return openAccessCopies(path, connectionName, limits, sets);
}
