#include "core/database/StatementStopper.h"

#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlResult>
#include <QVariant>

#include <sqlite3.h>

#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>

std::function<void()> statementStopper(QSqlQuery &query)
{
    if (auto stop = sqliteStopper(query))
        return stop;
    return odbcStopper(query);
}

std::function<void()> sqliteStopper(QSqlQuery &query)
{
    const QSqlResult *r = query.result();
    const QVariant handle = r ? r->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3_stmt*") != 0)
        return {};
    sqlite3_stmt *stmt = *static_cast<sqlite3_stmt *const *>(handle.constData());
    if (!stmt)
        return {};
    sqlite3 *db = sqlite3_db_handle(stmt);
    return [db] { sqlite3_interrupt(db); };
}

std::function<void()> odbcStopper(QSqlQuery &query)
{
    const QSqlDriver *driver = query.driver();
    const QSqlResult *r = query.result();
    if (!driver || !r || qstrcmp(driver->metaObject()->className(), "QODBCDriver") != 0)
        return {};
    const QVariant handle = r->handle();
    if (!handle.isValid() || handle.metaType().sizeOf() != sizeof(SQLHANDLE))
        return {};
    const SQLHSTMT stmt = *static_cast<const SQLHANDLE *>(handle.constData());
    if (!stmt)
        return {};
    return [stmt] { SQLCancel(stmt); };
}
