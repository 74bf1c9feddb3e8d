#include "core/database/DriverFailure.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlResult>
#include <QStringList>

#include <algorithm>

#include <initializer_list>
#include <iterator>

#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

namespace
{

enum class Stage { Any, Connect, Work };

struct Rule {
    FailureCause cause;
    Stage stage;
    std::initializer_list<const char *> states;
    std::initializer_list<qint64> natives;
    // The drivers' words, for drivers that give no code (case-insensitive
    // regular expressions).
    std::initializer_list<const char *> words;
};

// In this order: the first rule that any diagnostic meets names the cause.
// A login to a database that does not exist also reports the failed login
// (SQL Server 4060, then 18456), and FreeTDS adds its general "Unable to
// connect to data source" (08001) to every failed connect: the specific
// causes come first.
const Rule rules[] = {
    {FailureCause::DatabaseUnavailable,
     Stage::Connect,
     {},
     // SQL Server: cannot open the database for this login; the database
     // does not exist.
     {4060, 911},
     {"Cannot open database", "database [\"'].*[\"'] does not exist"}},
    {FailureCause::LoginRejected, Stage::Connect, {"28000"}, {18456}, {"Login failed for user"}},
    {FailureCause::ServerUnreachable,
     Stage::Connect,
     // Not reached, the time for the login ran out, the link broke before
     // the login was done.
     {"08001", "HYT00", "HYT01", "08S01"},
     // FreeTDS: the server is unavailable or does not exist; the
     // connection failed, or broke (end of file, a failed read or write)
     // before the login was done: a server at its connection limit, a
     // proxy whose server is down, a reset.
     {20009, 20002, 20004, 20006, 20017},
     {"unavailable or does not exist", "Login timeout expired", "Timeout expired",
      "network-related or instance-specific error", "Communication link failure",
      "Adaptive Server connection failed", "Unexpected EOF from the server", "Read from the server failed",
      "Write to the server failed"}},
    {FailureCause::ConnectionLost,
     Stage::Work,
     {"08S01"},
     // FreeTDS: reading from or writing to the server failed, the server
     // closed the connection.
     {20002, 20004, 20006, 20017},
     {"Communication link failure", "Adaptive Server connection failed", "Read from the server failed", "Write to the server failed",
      "Unexpected EOF from the server"}},
    {FailureCause::TableMissing,
     Stage::Any,
     {"42S02"},
     {208},
     // SQLite (also on the copy of an Access file), SQL Server, the T-SQL
     // engine of the tests.
     {"no such table", "Invalid object name", "relation \".*\" does not exist"}},
    {FailureCause::ColumnMissing,
     Stage::Any,
     {"42S22"},
     {207},
     {"no such column", "Invalid column name", "column \".*\" does not exist"}},
};

bool appliesTo(Stage rule, FailureStage stage)
{
    return rule == Stage::Any || (rule == Stage::Connect) == (stage == FailureStage::Connect);
}

bool meets(const Rule &rule, const DriverDiagnostic &d)
{
    for (const char *state : rule.states)
        if (d.sqlState.compare(QLatin1String(state), Qt::CaseInsensitive) == 0)
            return true;
    for (const qint64 native : rule.natives)
        if (d.native != 0 && d.native == native)
            return true;
    for (const char *words : rule.words) {
        const QRegularExpression pattern(QString::fromLatin1(words),
                                         QRegularExpression::CaseInsensitiveOption);
        if (pattern.match(d.text).hasMatch())
            return true;
    }
    return false;
}

// Qt's ODBC driver writes its own name and step before the server's text,
// and sometimes that text twice: first quoted, then as it stands.
QString withoutQtPrefix(QString text)
{
    static const QRegularExpression prefix(QStringLiteral("^Q[A-Za-z0-9]*::[A-Za-z0-9_]+:[^\"\\[]*?:\\s*"));
    text = text.trimmed();
    if (const QRegularExpressionMatch m = prefix.match(text); m.hasMatch())
        text = text.mid(m.capturedLength()).trimmed();
    if (text.startsWith(QLatin1Char('"'))) {
        const qsizetype close = text.indexOf(QLatin1String("\" "), 1);
        if (close > 0) {
            const QString quoted = text.mid(1, close - 1).trimmed();
            const QString rest = text.mid(close + 2).trimmed();
            if (quoted == rest || rest.isEmpty())
                text = quoted;
            else if (rest.contains(quoted))
                text = rest;
        } else if (text.size() > 1 && text.endsWith(QLatin1Char('"'))) {
            text = text.mid(1, text.size() - 2).trimmed();
        }
    }
    // A text that holds the same words twice in a row ("X X").
    const qsizetype half = text.size() / 2;
    if (text.size() % 2 == 1 && text.at(half) == QLatin1Char(' ') && text.left(half) == text.mid(half + 1))
        text = text.left(half);
    return text;
}

} // namespace

FailureCause failureCause(const QList<DriverDiagnostic> &diagnostics, FailureStage stage)
{
    for (const Rule &rule : rules) {
        if (!appliesTo(rule.stage, stage))
            continue;
        for (const DriverDiagnostic &d : diagnostics)
            if (meets(rule, d))
                return rule.cause;
    }
    return FailureCause::Unknown;
}

QString causeSentence(FailureCause cause)
{
    switch (cause) {
    case FailureCause::ServerUnreachable:
        return QStringLiteral(
            "找不到数据库服务器，或服务器没有应答。请检查“本地及远程连接配置”中的服务器名称，"
            "确认服务器已开机、SQL Server 服务正在运行、网络畅通。");
    case FailureCause::LoginRejected:
        return QStringLiteral(
            "数据库服务器拒绝登录：用户名或密码不正确。请在“本地及远程连接配置”中检查用户名和密码。");
    case FailureCause::DatabaseUnavailable:
        return QStringLiteral("数据库不存在，或此用户无权打开它。请检查“本地及远程连接配置”中的数据库名称，"
                              "或请数据库管理员为此用户开通该数据库。");
    case FailureCause::ConnectionLost:
        return QStringLiteral("与数据库服务器的连接在工作中断开了。请检查网络，然后再试一次。");
    case FailureCause::TableMissing:
        return QStringLiteral("数据库中缺少本程序要读取的表：连接的可能不是业务系统的数据库。"
                              "请检查“本地及远程连接配置”中的数据库设置。");
    case FailureCause::ColumnMissing:
        return QStringLiteral("数据库的表中缺少本程序要读取的列：业务系统的版本可能与本程序不符。"
                              "请检查连接的数据库，或与软件供应商联系。");
    case FailureCause::Unknown:
        break;
    }
    return {};
}

QString driverText(const QList<DriverDiagnostic> &diagnostics)
{
    QStringList texts;
    for (const DriverDiagnostic &d : diagnostics) {
        const QString text = withoutQtPrefix(d.text);
        bool known = text.isEmpty();
        for (const QString &other : std::as_const(texts))
            known = known || other.contains(text);
        if (!known)
            texts << text;
    }
    return texts.join(QLatin1Char(' '));
}

QString failureMessage(const QList<DriverDiagnostic> &diagnostics, FailureStage stage)
{
    const QString sentence = causeSentence(failureCause(diagnostics, stage));
    const QString text = driverText(diagnostics);
    if (sentence.isEmpty())
        return text;
    return text.isEmpty() ? sentence : sentence + QLatin1Char('\n') + text;
}

DriverDiagnostic driverDiagnostic(const QSqlError &error)
{
    const QString database = error.databaseText().trimmed();
    DriverDiagnostic d;
    d.text = database.isEmpty() ? error.driverText().trimmed() : database;
    // SQLite's result codes never equal the numbers of the table.
    d.native = error.nativeErrorCode().toLongLong();
    return d;
}

QString failureMessage(const QSqlError &error, FailureStage stage)
{
    return failureMessage({driverDiagnostic(error)}, stage);
}

QList<DriverDiagnostic> odbcDiagnostics(short handleType, void *handle)
{
    QList<DriverDiagnostic> out;
    for (SQLSMALLINT record = 1; handle && record <= 8; ++record) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLWCHAR message[1024] = {};
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRecW(handleType, handle, record, state, &native, message,
                                          SQLSMALLINT(std::size(message)), &length)))
            break;
        const qsizetype n = std::clamp<qsizetype>(length, 0, qsizetype(std::size(message)) - 1);
        out.append({QString::fromUtf16(reinterpret_cast<const char16_t *>(state), 5), native,
                    QString::fromUtf16(reinterpret_cast<const char16_t *>(message), n).trimmed()});
    }
    return out;
}

QList<DriverDiagnostic> odbcStatementDiagnostics(const QSqlQuery &query)
{
    const QVariant handle = query.result() ? query.result()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3_stmt*") == 0 ||
        handle.metaType().sizeOf() != sizeof(SQLHANDLE))
        return {};
    return odbcDiagnostics(SQL_HANDLE_STMT, *static_cast<const SQLHANDLE *>(handle.constData()));
}
