/*
 * Turns OLE DB style connection attributes into ODBC connection strings and reads the column kinds
 * of executed QODBC queries. sqlServerConnectionString takes the server, database and credentials
 * from their alternative attribute names; off Windows it splits the server with parseServer into
 * host, port or instance for FreeTDS. genericConnectionString passes the attributes through and
 * renames the OLE DB names. Both write through append with a quoting function that depends on the
 * platform. resultColumns asks the driver for type names and SQL types through the statement
 * handle behind the query.
 */
#include "core/OdbcProvider.h"

#include "core/ColumnTypes.h"

#include <QSqlField>
#include <QSqlRecord>
#include <QSqlResult>
#include <QStringList>

#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

namespace odbc
{

namespace
{

#ifdef _WIN32
// The SQL Server driver that every Windows installation has.
const QString sqlServerDriver = QStringLiteral("{SQL Server}");
#else
// FreeTDS, registered with unixODBC under this name.
const QString sqlServerDriver = QStringLiteral("{FreeTDS}");
#endif

// Tries the names in the order given and returns the first one present, so "Data Source" wins over
// "Server" when both are set; returns an empty string when none is present.
QString firstOf(const ConnectionAttributes &attributes, std::initializer_list<const char *> names)
{
    for (const char *name : names)
        if (attributes.contains(QLatin1String(name)))
            return attributes.value(QLatin1String(name));
    return {};
}

// True for a leading or trailing blank or for any of ; { } =: "a;b" and " x" need braces, while
// "abc" and the empty string do not.
bool needsBraces(const QString &value)
{
    static const QString special = QStringLiteral(";{}=");
    bool needed = !value.isEmpty() && (value.front().isSpace() || value.back().isSpace());
    for (const QChar c : value)
        needed = needed || special.contains(c);
    return needed;
}

QString freetdsQuoted(const QString &value)
{
    // FreeTDS ends a braced value at the first "};" and keeps "}}" as it
    // is, so the value goes between the braces unchanged.
    return needsBraces(value) ? QLatin1Char('{') + value + QLatin1Char('}') : value;
}

#ifdef _WIN32
// On Windows a value is quoted with quoted(), which doubles each "}" inside the braces.
QString (*const sqlServerQuoted)(const QString &) = quoted;
#else
QString (*const sqlServerQuoted)(const QString &) = freetdsQuoted;
#endif

// Writes "NAME=value;", so every entry ends with a semicolon and entries can be concatenated.
void append(QString &out, const char *name, const QString &value, QString (*quote)(const QString &) = quoted)
{
    out += QLatin1String(name) + QLatin1Char('=') + quote(value) + QLatin1Char(';');
}

} // namespace

// A missing, non-numeric or negative timeout gives 15: "abc" and "-1" both give 15, while "0"
// gives 0.
int loginTimeout(const ConnectionAttributes &attributes)
{
    bool ok = false;
    const int seconds = attributes.value(QStringLiteral("Connect Timeout")).toInt(&ok);
    return ok && seconds >= 0 ? seconds : 15;
}

// Strips the parts in order: the "tcp:" prefix, then the port after the last comma, then the
// instance after the backslash, then maps the host. For "tcp:.\SQLEXPRESS,1500" this gives port
// 1500, instance "SQLEXPRESS" and host 127.0.0.1.
ServerAddress parseServer(const QString &dataSource)
{
    ServerAddress address;
    QString text = dataSource.trimmed();
    if (text.startsWith(QLatin1String("tcp:"), Qt::CaseInsensitive))
        text = text.mid(4);
    const qsizetype comma = text.lastIndexOf(QLatin1Char(','));
    if (comma >= 0) {
        bool ok = false;
        const int port = text.mid(comma + 1).trimmed().toInt(&ok);
        // A port that is not a positive number is left in the text, so "srv,abc" becomes the host
        // "srv,abc".
        if (ok && port > 0) {
            address.port = port;
            text = text.left(comma);
        }
    }
    const qsizetype backslash = text.indexOf(QLatin1Char('\\'));
    if (backslash >= 0) {
        address.instance = text.mid(backslash + 1).trimmed();
        text = text.left(backslash);
    }
    text = text.trimmed();
    // An empty data source, "." and "(local)" (in any case) all mean this machine.
    if (text.isEmpty() || text == QLatin1String(".") ||
        text.compare(QLatin1String("(local)"), Qt::CaseInsensitive) == 0)
        text = QStringLiteral("127.0.0.1");
    address.host = text;
    return address;
}

// Braces the value and doubles each "}" inside, so "a}b;" becomes "{a}}b;}".
QString quoted(const QString &value)
{
    if (!needsBraces(value))
        return value;
    QString inner = value;
    inner.replace(QLatin1Char('}'), QLatin1String("}}"));
    return QLatin1Char('{') + inner + QLatin1Char('}');
}

// The user from the open call wins over the attributes. The attributes' password is used only when
// both user and password are empty, so user "sa" with an empty password sends an empty PWD.
QString sqlServerConnectionString(const ConnectionAttributes &attributes, const QString &user,
                                  const QString &password)
{
    const QString dataSource =
        firstOf(attributes, {"Data Source", "Server", "Address", "Addr", "Network Address"});
    const QString database = firstOf(attributes, {"Initial Catalog", "Database"});
    const QString uid = user.isEmpty() ? firstOf(attributes, {"User ID", "UID"}) : user;
    const QString pwd =
        user.isEmpty() && password.isEmpty() ? firstOf(attributes, {"Password", "PWD"}) : password;

    QString out = QStringLiteral("DRIVER=") + sqlServerDriver + QLatin1Char(';');
#ifdef _WIN32
    // The system's driver reads every form of the server name itself.
    append(out, "SERVER", dataSource, sqlServerQuoted);
#else
    // A given port wins over an instance, so "srv\inst,1500" becomes SERVER=srv;PORT=1500 and the
    // instance name is dropped. With neither a port nor an instance, port 1433 is written.
    const ServerAddress address = parseServer(dataSource);
    if (address.port > 0) {
        append(out, "SERVER", address.host, sqlServerQuoted);
        append(out, "PORT", QString::number(address.port), sqlServerQuoted);
    } else if (!address.instance.isEmpty()) {
        // FreeTDS asks the server's browser service for the instance's port.
        append(out, "SERVER", address.host + QLatin1Char('\\') + address.instance, sqlServerQuoted);
    } else {
        append(out, "SERVER", address.host, sqlServerQuoted);
        append(out, "PORT", QStringLiteral("1433"), sqlServerQuoted);
    }
    // TDS 7.4 is what current SQL Servers speak; older ones answer with
    // their own version. The client side is UTF-8 whatever the server's
    // code page, so Chinese texts arrive intact.
    out += QStringLiteral("TDS_Version=7.4;ClientCharset=UTF-8;");
#endif
    if (!database.isEmpty())
        append(out, "DATABASE", database, sqlServerQuoted);
    // Credentials are written only together with a user, and PWD is written even when it is empty.
    if (!uid.isEmpty()) {
        append(out, "UID", uid, sqlServerQuoted);
        append(out, "PWD", pwd, sqlServerQuoted);
    }
    return out;
}

// Skips the attributes ODBC has no use for; "Connect Timeout" is read separately by loginTimeout.
// Names are matched in lower case. For example, "Data Source=MyDsn;User ID=x" with no user given
// becomes "DSN=MyDsn;UID=x;".
QString genericConnectionString(const ConnectionAttributes &attributes, const QString &user,
                                const QString &password)
{
    QString out;
    for (const auto &[name, value] : attributes.all()) {
        const QString lower = name.toLower();
        if (lower == QLatin1String("provider") || lower == QLatin1String("persist security info") ||
            lower == QLatin1String("connect timeout"))
            continue;
        const bool isUser = lower == QLatin1String("user id") || lower == QLatin1String("uid");
        const bool isPassword = lower == QLatin1String("password") || lower == QLatin1String("pwd");
        // With a user from the open call, the attributes' user and password are dropped, so only
        // the pair appended at the end reaches the driver.
        if (!user.isEmpty() && (isUser || isPassword))
            continue;
        QString odbcName = name;
        if (lower == QLatin1String("data source"))
            odbcName = QStringLiteral("DSN");
        else if (lower == QLatin1String("initial catalog"))
            odbcName = QStringLiteral("DATABASE");
        else if (isUser)
            odbcName = QStringLiteral("UID");
        else if (isPassword)
            odbcName = QStringLiteral("PWD");
        // Values go through as given: they may already be braced.
        out += odbcName + QLatin1Char('=') + value + QLatin1Char(';');
    }
    if (!user.isEmpty()) {
        append(out, "UID", user);
        append(out, "PWD", password);
    }
    return out;
}

std::vector<ColumnInfo> resultColumns(const QSqlQuery &query)
{
    std::vector<ColumnInfo> columns;
    const QSqlRecord record = query.record();
    // The handle is taken as an ODBC statement only when its stored type has the size of a
    // SQLHANDLE; otherwise stmt stays null and no driver call is made.
    const QVariant handle = query.result() ? query.result()->handle() : QVariant();
    const SQLHANDLE stmt = handle.isValid() && handle.metaType().sizeOf() == sizeof(SQLHANDLE)
                               ? *static_cast<const SQLHANDLE *>(handle.constData())
                               : SQL_NULL_HSTMT;
    for (int i = 0; i < record.count(); ++i) {
        // ODBC numbers result columns from 1.
        const SQLUSMALLINT number = SQLUSMALLINT(i + 1);
        // Zero-filled, so the declared type reads as empty when the driver writes no name into it.
        char typeName[128] = {};
        SQLSMALLINT typeNameLength = 0;
        SQLSMALLINT sqlType = SQL_UNKNOWN_TYPE;
        SQLULEN columnSize = 0;
        SQLSMALLINT decimalDigits = 0;
        if (stmt != SQL_NULL_HSTMT) {
            SQLColAttribute(stmt, number, SQL_DESC_TYPE_NAME, typeName, sizeof typeName, &typeNameLength,
                            nullptr);
            SQLSMALLINT nameLength = 0;
            SQLSMALLINT nullable = 0;
            SQLDescribeCol(stmt, number, nullptr, 0, &nameLength, &sqlType, &columnSize, &decimalDigits,
                           &nullable);
        } else {
            sqlType = SQLSMALLINT(record.field(i).typeID());
        }
        const QString declared = QString::fromLatin1(typeName);
        // The declared type name decides the kind first; the switch below only fills in columns it
        // left as Other.
        ColumnInfo column = columnFromDeclaredType(record.fieldName(i), declared);

        // Where the type name says nothing useful, the SQL type does.
        if (column.kind == ColumnKind::Other) {
            switch (sqlType) {
            case SQL_CHAR:
            case SQL_VARCHAR:
            case SQL_LONGVARCHAR:
            case SQL_WCHAR:
            case SQL_WVARCHAR:
            case SQL_WLONGVARCHAR:
                column.kind = ColumnKind::Text;
                break;
            case SQL_TYPE_DATE:
            case SQL_TYPE_TIME:
            case SQL_TYPE_TIMESTAMP:
            case SQL_DATE:
            case SQL_TIME:
            case SQL_TIMESTAMP:
            case -154: // SQL_SS_TIME2
            case -155: // SQL_SS_TIMESTAMPOFFSET
                column.kind = ColumnKind::DateTime;
                break;
            case SQL_DECIMAL:
            case SQL_NUMERIC:
                column.kind = ColumnKind::Decimal;
                break;
            case SQL_REAL:
            case SQL_FLOAT:
            case SQL_DOUBLE:
                column.kind = ColumnKind::Float;
                break;
            case SQL_TINYINT:
            case SQL_SMALLINT:
            case SQL_INTEGER:
            case SQL_BIGINT:
                column.kind = ColumnKind::Integer;
                break;
            default:
                break;
            }
        }
        // A bare "decimal" type name: the driver's column size and decimal
        // digits are its precision and scale.
        const bool sized = declared.contains(QLatin1Char('(')) ||
                           declared.contains(QLatin1String("money"), Qt::CaseInsensitive);
        // For example, a bare "decimal" with column size 18 and 4 decimal digits gets precision 18
        // and scale 4. "decimal(10,2)" and money types keep what the type name gave.
        if (column.kind == ColumnKind::Decimal && !sized && columnSize > 0) {
            column.precision = int(columnSize);
            column.scale = decimalDigits;
        }
        columns.push_back(column);
    }
    return columns;
}

} // namespace odbc
