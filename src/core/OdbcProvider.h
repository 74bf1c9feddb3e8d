#pragma once
// The ODBC side of the provider layer: SQL Server through its ODBC driver
// (FreeTDS here), and plain ODBC ("MSDASQL", ADO's provider when none is
// named) for any other driver.
#include "core/Connection.h"
#include "core/ConnectionString.h"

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

// The ODBC connection string for "SQLOLEDB.1": server from "Data Source",
// database from "Initial Catalog", user and password from the open call.
QString sqlServerConnectionString(const ConnectionAttributes &attributes, const QString &user,
                                  const QString &password);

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
