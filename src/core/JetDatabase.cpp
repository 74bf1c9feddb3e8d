#include "core/JetDatabase.h"

#include "core/MdbImport.h"

QSqlDatabase openJetDatabase(const QString &path, const QString &databasePassword,
                             const QString &connectionName)
{
    // A Jet database password is only a mark in the file's header: it
    // protects nothing on disk, and mdbtools reads the file without it.
    Q_UNUSED(databasePassword);
    return openAccessCopy(path, connectionName);
}
