/*
 * Builds ODBC connection strings from OLE DB-style connection attributes, and reads column kinds
 * from an executed QODBC query. For SQL Server, sqlServerDriver picks a driver name (on Windows
 * from the installed drivers, asked once of the driver manager), and sqlServerConnectionString
 * writes the server, port or instance, database and login in the form that driver reads, with
 * values braced by quoted or freetdsQuoted. genericConnectionString passes other attributes
 * through with their OLE DB names translated. resultColumns asks the statement handle behind the
 * query for each column's declared type name and SQL type and maps them to a ColumnKind; without a
 * handle it uses the Qt field's type id as the SQL type.
 */
#include "core/database/OdbcProvider.h"

#include "core/database/ColumnTypes.h"

#include <QSqlField>
#include <QSqlRecord>
#include <QSqlResult>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <iterator>

#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

namespace odbc
{

namespace
{

// Returns the value of the first listed name present, so the order of names sets the precedence:
// with both "Data Source" and "Server" set, "Data Source" wins. Returns an empty string when none
// is present.
QString firstOf(const ConnectionAttributes &attributes, std::initializer_list<const char *> names)
{
    for (const char *name : names)
        if (attributes.contains(QLatin1String(name)))
            return attributes.value(QLatin1String(name));
    return {};
}

// Braces are needed for leading or trailing white space or for any of ; { } =. For example, "a;b"
// and " x" need them, while "abc" and the empty string do not.
bool needsBraces(const QString &value)
{
    static const QString special = QStringLiteral(";{}=");
    bool needed = !value.isEmpty() && (value.front().isSpace() || value.back().isSpace());
    for (const QChar c : value)
        needed = needed || special.contains(c);
    return needed;
}

// Used in place of quoted when the driver is FreeTDS. For example, "p;w}" becomes "{p;w}}" here,
// but "{p;w}}}" through quoted.
QString freetdsQuoted(const QString &value)
{
    // FreeTDS ends a braced value at the first "};" and keeps "}}" as it
    // is, so the value goes between the braces unchanged.
    return needsBraces(value) ? QLatin1Char('{') + value + QLatin1Char('}') : value;
}

// Appends one NAME=value; pair, with the value passed through quote. That is quoted unless a
// driver-specific quoter is passed.
void append(QString &out, const char *name, const QString &value, QString (*quote)(const QString &) = quoted)
{
    out += QLatin1String(name) + QLatin1Char('=') + quote(value) + QLatin1Char(';');
}

} // namespace

// Goes through the preferred names in order and returns the first installed name that matches
// case-insensitively, in its installed spelling, so preference order decides and the order of
// installed does not. For example, {"FreeTDS", "SQL Server"} gives "SQL Server". An empty list or
// one with no match also gives "SQL Server".
QString pickSqlServerDriver(const QStringList &installed)
{
    // Microsoft's current drivers first (newest first), then the one that
    // comes with every Windows; FreeTDS where none of them is there (Wine,
    // or a Windows machine that has only FreeTDS).
    static const char *const preferred[] = {"ODBC Driver 18 for SQL Server", "ODBC Driver 17 for SQL Server",
                                            "ODBC Driver 13.1 for SQL Server", "ODBC Driver 13 for SQL Server",
                                            "ODBC Driver 11 for SQL Server", "SQL Server Native Client 11.0",
                                            "SQL Server", "FreeTDS"};
    for (const char *name : preferred)
        for (const QString &driver : installed)
            if (driver.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                return driver;
    return QStringLiteral("SQL Server");
}

#ifdef _WIN32
namespace
{
// Lists the driver names from a fresh environment. The list is empty when that environment cannot
// be allocated.
QStringList installedDrivers()
{
    QStringList names;
    SQLHENV env = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
        return names;
    // Declares ODBC 3 behaviour on the environment before it is used.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLWCHAR name[256];
    SQLWCHAR attributes[2048];
    SQLSMALLINT nameLength = 0;
    SQLSMALLINT attributesLength = 0;
    // The first call asks for the first driver and every later one for the next. The loop ends as
    // soon as SQLDriversW no longer succeeds, which includes running out of drivers.
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    while (SQL_SUCCEEDED(SQLDriversW(env, direction, name, SQLSMALLINT(std::size(name)), &nameLength, attributes,
                                     SQLSMALLINT(std::size(attributes)), &attributesLength))) {
        // nameLength is the name's full length and can exceed the buffer. Clamping to 255
        // characters keeps the copy within what was written, without the terminator.
        names << QString::fromWCharArray(name, qMin<int>(nameLength, int(std::size(name)) - 1));
        direction = SQL_FETCH_NEXT;
    }
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return names;
}
} // namespace
#endif

QString sqlServerDriver()
{
#ifdef _WIN32
    // Asked once: the installed drivers do not change while the program runs.
    static const QString driver = pickSqlServerDriver(installedDrivers());
    return driver;
#else
    // FreeTDS, registered with unixODBC under this name.
    return QStringLiteral("FreeTDS");
#endif
}

// For example, "Connect Timeout=30" gives 30 and "0" gives 0. A missing, non-numeric or negative
// value gives 15.
int loginTimeout(const ConnectionAttributes &attributes)
{
    bool ok = false;
    const int seconds = attributes.value(QStringLiteral("Connect Timeout")).toInt(&ok);
    return ok && seconds >= 0 ? seconds : 15;
}

// For example, "tcp:srv\SQLEXPRESS,1500" loses its prefix, gives port 1500 from after the last
// comma, then instance SQLEXPRESS, and leaves host "srv".
ServerAddress parseServer(const QString &dataSource)
{
    ServerAddress address;
    QString text = dataSource.trimmed();
    if (text.startsWith(QLatin1String("tcp:"), Qt::CaseInsensitive))
        text = text.mid(4);
    // Only a port that parses as a positive number is taken. Otherwise the comma stays in the
    // text, so "host,abc" becomes the host as written.
    const qsizetype comma = text.lastIndexOf(QLatin1Char(','));
    if (comma >= 0) {
        bool ok = false;
        const int port = text.mid(comma + 1).trimmed().toInt(&ok);
        if (ok && port > 0) {
            address.port = port;
            text = text.left(comma);
        }
    }
    // The port is split off before the instance, so "host\inst,1433" yields both.
    const qsizetype backslash = text.indexOf(QLatin1Char('\\'));
    if (backslash >= 0) {
        address.instance = text.mid(backslash + 1).trimmed();
        text = text.left(backslash);
    }
    text = text.trimmed();
    if (text.isEmpty() || text == QLatin1String(".") ||
        text.compare(QLatin1String("(local)"), Qt::CaseInsensitive) == 0)
        text = QStringLiteral("127.0.0.1");
    address.host = text;
    return address;
}

// Every closing brace inside is doubled before bracing; for example, "a}b;" becomes "{a}}b;}".
// Values that need no braces, the empty string among them, are returned unchanged.
QString quoted(const QString &value)
{
    if (!needsBraces(value))
        return value;
    QString inner = value;
    inner.replace(QLatin1Char('}'), QLatin1String("}}"));
    return QLatin1Char('{') + inner + QLatin1Char('}');
}

// Uses this machine's driver. On Windows the first call lists the installed drivers.
QString sqlServerConnectionString(const ConnectionAttributes &attributes, const QString &user,
                                  const QString &password)
{
    return sqlServerConnectionString(attributes, user, password, sqlServerDriver());
}

QString sqlServerConnectionString(const ConnectionAttributes &attributes, const QString &user,
                                  const QString &password, const QString &driver)
{
    const QString dataSource =
        firstOf(attributes, {"Data Source", "Server", "Address", "Addr", "Network Address"});
    const QString database = firstOf(attributes, {"Initial Catalog", "Database"});
    // A user passed to the call replaces the attribute's user. The attribute's password is used
    // only when both user and password are empty, so a user given with an empty password sends an
    // empty PWD.
    const QString uid = user.isEmpty() ? firstOf(attributes, {"User ID", "UID"}) : user;
    const QString pwd =
        user.isEmpty() && password.isEmpty() ? firstOf(attributes, {"Password", "PWD"}) : password;

    const bool freetds = driver.compare(QLatin1String("FreeTDS"), Qt::CaseInsensitive) == 0;
    QString (*const quote)(const QString &) = freetds ? freetdsQuoted : quoted;
    // The driver name is braced as given and does not pass through quote.
    QString out = QStringLiteral("DRIVER={") + driver + QStringLiteral("};");
    if (!freetds) {
        // Microsoft's drivers read every form of the server name themselves.
        append(out, "SERVER", dataSource, quote);
        // Driver 18 encrypts by default and then refuses a server whose
        // certificate is not trusted, as most shop servers' are; the older
        // drivers connected without encryption, and so does this.
        static const QRegularExpression versioned(QStringLiteral("^ODBC Driver (\\d+)"),
                                                  QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch match = versioned.match(driver);
        // For example, "ODBC Driver 18 for SQL Server" captures 18 and adds Encrypt=no. "ODBC
        // Driver 17 for SQL Server" and "SQL Server" add nothing.
        if (match.hasMatch() && match.captured(1).toInt() >= 18)
            out += QStringLiteral("Encrypt=no;");
    } else {
        // FreeTDS takes the port as its own key. An explicit port wins over an instance, so
        // "host\inst,1500" connects to port 1500 and drops the instance; with neither given, 1433
        // is written.
        const ServerAddress address = parseServer(dataSource);
        if (address.port > 0) {
            append(out, "SERVER", address.host, quote);
            append(out, "PORT", QString::number(address.port), quote);
        } else if (!address.instance.isEmpty()) {
            // FreeTDS asks the server's browser service for the instance's port.
            append(out, "SERVER", address.host + QLatin1Char('\\') + address.instance, quote);
        } else {
            append(out, "SERVER", address.host, quote);
            append(out, "PORT", QStringLiteral("1433"), quote);
        }
        // TDS 7.4 is what current SQL Servers speak; older ones answer with
        // their own version. The client side is UTF-8 whatever the server's
        // code page, so Chinese texts arrive intact.
        out += QStringLiteral("TDS_Version=7.4;ClientCharset=UTF-8;");
    }
    // DATABASE is left out when no catalog is named.
    if (!database.isEmpty())
        append(out, "DATABASE", database, quote);
    // PWD is written only after a UID. With no user from either the call or the attributes,
    // neither key is sent.
    if (!uid.isEmpty()) {
        append(out, "UID", uid, quote);
        append(out, "PWD", pwd, quote);
    }
    return out;
}

// Passes each attribute through except Provider, Persist Security Info and Connect Timeout, which
// loginTimeout reads instead. When a user is passed, the string's own user and password keys are
// dropped and the given pair is appended at the end, quoted. For example, "Data
// Source=Shop;Initial Catalog=x" with no user gives "DSN=Shop;DATABASE=x;".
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

// One ColumnInfo per column of the query's record, in order. The declared type name is read first,
// then corrected by the SQL type; a decimal whose type name carries no precision takes it from the
// driver's column size.
std::vector<ColumnInfo> resultColumns(const QSqlQuery &query)
{
    std::vector<ColumnInfo> columns;
    const QSqlRecord record = query.record();
    const QVariant handle = query.result() ? query.result()->handle() : QVariant();
    // The result's handle wraps the ODBC statement handle. The size check guards the cast, and
    // anything else leaves stmt null so that only the record is used.
    const SQLHANDLE stmt = handle.isValid() && handle.metaType().sizeOf() == sizeof(SQLHANDLE)
                               ? *static_cast<const SQLHANDLE *>(handle.constData())
                               : SQL_NULL_HSTMT;
    for (int i = 0; i < record.count(); ++i) {
        const SQLUSMALLINT number = SQLUSMALLINT(i + 1);
        // The wide call on every system: in a Windows build the plain name
        // is the wide function too, which would write UTF-16 into a char
        // buffer.
        SQLWCHAR typeName[128] = {};
        SQLSMALLINT typeNameBytes = 0;
        SQLSMALLINT sqlType = SQL_UNKNOWN_TYPE;
        SQLULEN columnSize = 0;
        SQLSMALLINT decimalDigits = 0;
        if (stmt != SQL_NULL_HSTMT) {
            // When the call fails, the length is reset to 0 so that declared ends up empty.
            if (!SQL_SUCCEEDED(SQLColAttributeW(stmt, number, SQL_DESC_TYPE_NAME, typeName, sizeof typeName,
                                                &typeNameBytes, nullptr)))
                typeNameBytes = 0;
            SQLSMALLINT nameLength = 0;
            SQLSMALLINT nullable = 0;
            // Only the type, size and decimal digits are wanted, so no name buffer is passed.
            SQLDescribeCol(stmt, number, nullptr, 0, &nameLength, &sqlType, &columnSize, &decimalDigits,
                           &nullable);
        } else {
            // Without a statement handle, the Qt field's type id stands in as the SQL type for the
            // switch below.
            sqlType = SQLSMALLINT(record.field(i).typeID());
        }
        // The driver reports the length in bytes, so it is converted to UTF-16 units and kept
        // within 127. For example, 14 bytes gives 7 units, such as "decimal".
        const qsizetype typeNameUnits =
            std::clamp<qsizetype>(typeNameBytes / qsizetype(sizeof(SQLWCHAR)), 0, std::size(typeName) - 1);
        const QString declared =
            QString::fromUtf16(reinterpret_cast<const char16_t *>(typeName), typeNameUnits);
        // The declared type decides first. The two checks below only correct or fill in what it
        // gives.
        ColumnInfo column = columnFromDeclaredType(record.fieldName(i), declared);

        // SQL Server's "timestamp" is a row version, eight bytes, no date.
        if (column.kind == ColumnKind::DateTime && (sqlType == SQL_BINARY || sqlType == SQL_VARBINARY))
            column.kind = ColumnKind::Bytes;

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
            case SQL_BINARY:
            case SQL_VARBINARY:
            case SQL_LONGVARBINARY:
                column.kind = ColumnKind::Bytes;
                break;
            case SQL_BIT:
                column.kind = ColumnKind::Boolean;
                break;
            default:
                break;
            }
        }
        // A bare "decimal" type name: the driver's column size and decimal
        // digits are its precision and scale.
        const bool sized = declared.contains(QLatin1Char('(')) ||
                           declared.contains(QLatin1String("money"), Qt::CaseInsensitive);
        // For example, declared "decimal" with column size 18 and 2 digits gives precision 18 and
        // scale 2. "decimal(10,2)" or "money" keep the values columnFromDeclaredType set.
        if (column.kind == ColumnKind::Decimal && !sized && columnSize > 0) {
            column.precision = int(columnSize);
            column.scale = decimalDigits;
        }
        columns.push_back(column);
    }
    return columns;
}

} // namespace odbc
