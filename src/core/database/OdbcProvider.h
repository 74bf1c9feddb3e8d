#pragma once
// The ODBC side of the provider layer: SQL Server through its ODBC driver
// (FreeTDS on Linux, Microsoft's on Windows), and plain ODBC ("MSDASQL", ADO's provider when none is
// named) for any other driver.
#include "core/database/Connection.h"
#include "core/database/ConnectionString.h"

#include <QStringList>

#include <vector>

namespace odbc
{

// Seconds a connection attempt may take before it gives up ("Connect
// Timeout" in the connection string, else ADO's default of 15).
int loginTimeout(const ConnectionAttributes &attributes);

// Where a SQL Server "Data Source" points, read as SQL Server's own
// clients read it: "host", "host,port", "host\instance", "tcp:host",
// "(local)" and "." (also with an instance) for this machine.
struct ServerAddress {
    QString host;
    QString instance; // empty: the default instance
    int port = 0;     // 0: not given
};
ServerAddress parseServer(const QString &dataSource);

// The SQL Server ODBC driver this machine uses. Linux: FreeTDS. Windows:
// the newest of Microsoft's installed drivers (ODBC Driver 18, 17, 13.1,
// 13, 11, SQL Server Native Client 11.0), else "SQL Server", which every
// Windows has; FreeTDS where only it is installed (as under Wine).
QString sqlServerDriver();
// The choice among installed driver names, as sqlServerDriver makes it.
QString pickSqlServerDriver(const QStringList &installed);

// The ODBC connection string for "SQLOLEDB.1": server from "Data Source",
// database from "Initial Catalog", user and password from the open call;
// in the form the driver (sqlServerDriver() unless named) reads.
QString sqlServerConnectionString(const ConnectionAttributes &attributes, const QString &user,
                                  const QString &password);
QString sqlServerConnectionString(const ConnectionAttributes &attributes, const QString &user,
                                  const QString &password, const QString &driver);

// The ODBC connection string for "MSDASQL": the attributes as given, with
// the OLE DB names of the data source, user and password translated.
QString genericConnectionString(const ConnectionAttributes &attributes, const QString &user,
                                const QString &password);

// A value as ODBC connection strings carry it: braced when it holds
// characters that would end or split it.
QString quoted(const QString &value);

// Column kinds of an executed QODBC query, from the driver's type names
// (declared types) and, where those say nothing, its SQL types.
std::vector<ColumnInfo> resultColumns(const QSqlQuery &query);

} // namespace odbc
