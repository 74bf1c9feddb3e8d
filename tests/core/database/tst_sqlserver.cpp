// The SQL Server branch with real data through it: the ODBC row reader on
// every column kind, the three record queries and tavrel-export end to end
// on a business database in both text kinds, the connection's messages,
// and a connection lost in the middle of a large fetch. Runs against the
// server named by TAVREL_TEST_SQLSERVER (ctest starts a T-SQL engine for it
// when none is named); skipped without one.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <optional>
#include <thread>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/work/AppError.h"
#include "core/database/Connection.h"
#include "core/database/DateParameters.h"
#include "core/database/DriverFailure.h"
#include "core/database/OdbcProvider.h"
#include "core/report/PurchaseReport.h"
#include "core/records/RecordQuery.h"
#include "core/records/RecordSql.h"
#include "core/text/Regional.h"
#include "core/settings/Settings.h"
#include "core/text/ValueText.h"
#include "support/RecordFixture.h"
#include "support/BoundedSelect.h"
#include "support/ReportReader.h"
#include "support/SqlServer.h"
#include "support/SqlServerBusinessDb.h"
#include "support/SqliteFixture.h"
#include "support/TdsPeer.h"
#include "core/database/ServerReader.h"
#include "core/work/Work.h"
#include "support/TestSupport.h"

namespace
{

// A cell as the tests spell it: NULL, the text, the date-time in ISO with
// milliseconds, or the decimal in shortest form.
QString cell(const RecordField &f, int row)
{
    if (f.isNull(row))
        return QStringLiteral("NULL");
    switch (f.kind()) {
    case FieldKind::Text:
        return f.string(row);
    case FieldKind::DateTime:
        return QDateTime(f.date(row), f.time(row)).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    case FieldKind::Decimal:
        return decimalText(f.decimal(row));
    }
    return {};
}

QStringList rowCells(const RecordQuery &q, int row)
{
    QStringList out;
    for (int i = 0; i < q.fieldCount(); ++i)
        out << cell(q.field(i), row);
    return out;
}

void run(RecordQuery &q, const QStringList &lines)
{
    q.close();
    q.setSql(lines);
    if (q.parameterNames().contains(QStringLiteral("rq1")))
        for (const auto &[name, value] : dateRangeParameters(QDate(2024, 1, 1), QDate(2024, 1, 31)))
            q.setParameter(name, value);
    q.open();
}

// Forwards one TCP connection at a time to the server and cuts both sides
// once `cutAfter` bytes have gone from the server to the client: to the
// client, the server is gone in the middle of a result.
class CuttingProxy
{
public:
    CuttingProxy(const QString &host, int port, qint64 cutAfter) : cutAfter_(cutAfter)
    {
        upstream_.sin_family = AF_INET;
        upstream_.sin_port = htons(quint16(port));
        inet_pton(AF_INET, host.toLatin1().constData(), &upstream_.sin_addr);
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof local;
        if (bind(listener_, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0 ||
            listen(listener_, 4) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr *>(&local), &length) != 0)
            return;
        port_ = ntohs(local.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~CuttingProxy()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        close(listener_);
    }
    int port() const { return port_; }
    bool cut() const { return cut_; }

private:
    bool wait(int fd) const
    {
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, 100) > 0;
    }
    void serve()
    {
        while (!stop_) {
            if (!wait(listener_))
                continue;
            const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (connect(server, reinterpret_cast<const sockaddr *>(&upstream_), sizeof upstream_) == 0)
                relay(client, server);
            close(server);
            close(client);
        }
    }
    void relay(int client, int server)
    {
        char buffer[16384];
        while (!stop_) {
            pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (poll(p, 2, 100) <= 0)
                continue;
            for (int i = 0; i < 2; ++i) {
                if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const ssize_t n = read(p[i].fd, buffer, sizeof buffer);
                if (n <= 0)
                    return;
                const int to = i == 0 ? server : client;
                if (write(to, buffer, std::size_t(n)) != n)
                    return;
                if (i == 1 && (down_ += n) >= cutAfter_) {
                    cut_ = true;
                    shutdown(client, SHUT_RDWR);
                    shutdown(server, SHUT_RDWR);
                    return;
                }
            }
        }
    }

    qint64 cutAfter_;
    qint64 down_ = 0;
    sockaddr_in upstream_{};
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> cut_{false};
    std::thread thread_;
};

// A port that takes connections and never says a word: the kernel
// completes the handshake of a listening socket, nobody reads.
class SilentListener
{
public:
    SilentListener()
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof local;
        if (bind(fd_, reinterpret_cast<sockaddr *>(&local), sizeof local) == 0 && listen(fd_, 4) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr *>(&local), &length) == 0)
            port_ = ntohs(local.sin_port);
    }
    ~SilentListener() { close(fd_); }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

} // namespace

Q_DECLARE_METATYPE(FailureCause)

class TestSqlServer : public QObject
{
    Q_OBJECT
    std::optional<SqlServerLogin> login;
    QTemporaryDir folder;
    QString program;
    // The business database in each text kind.
    std::unique_ptr<ScratchDatabase> national, chinese;

    ScratchDatabase &database(TextKind kind) { return kind == TextKind::National ? *national : *chinese; }

    using Run = ProgramRun;

    // Runs tavrel-export from the test's folder against a database on the
    // server (or at another address).
    Run exportFrom(const QString &database, const QString &server, const QString &password)
    {
        IniSettings ini(folder.filePath(QStringLiteral("Tavrel.ini")));
        ini.write(keys::SrcDBType, 0);
        ini.write(keys::SrcServer, server);
        ini.write(keys::SrcUser, login->user);
        ini.write(keys::SrcPassword, password);
        ini.write(keys::SrcDatabaseA, database);
        return runProgram(program, {QStringLiteral("--from"), QStringLiteral("2024-01-01"),
                                    QStringLiteral("--to"), QStringLiteral("2024-01-31")});
    }

    QString reportPath() const
    {
        return QDir(folder.filePath(QStringLiteral("Temp"))).filePath(reportFileName(QDate::currentDate()));
    }

    // Today's report of an earlier run, which a failed export must leave as
    // it is.
    static constexpr char EarlierReport[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Root/>";
    bool writeEarlierReport() const
    {
        QDir(folder.path()).mkpath(QStringLiteral("Temp"));
        QFile file(reportPath());
        return file.open(QIODevice::WriteOnly) && file.write(EarlierReport) == qint64(sizeof EarlierReport - 1);
    }

private slots:
    void initTestCase()
    {
        QString why;
        login = testSqlServer(why);
        if (!login)
            QSKIP(qPrintable(why));
        QVERIFY(folder.isValid());
        program = folder.filePath(QStringLiteral("tavrel-export"));
        QVERIFY(QFile::copy(QStringLiteral(TAVREL_BINARY_DIR "/src/tavrel-export"), program));
        QVERIFY(QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner));
        // The program finds the SQL Server reader beside itself.
        QVERIFY(QFile::link(ServerReader::program(), folder.filePath(QStringLiteral("tavrel-server-reader"))));
        setRegionalSettings(RegionalSettings::fromLocale(QLocale::c()));
        try {
            national = std::make_unique<ScratchDatabase>(*login, QStringLiteral("tavrel_n"));
            national->run(sqlServerBusinessDb(TextKind::National));
            chinese = std::make_unique<ScratchDatabase>(*login, QStringLiteral("tavrel_c"));
            chinese->run(sqlServerBusinessDb(TextKind::Chinese));
        } catch (const std::exception &e) {
            QFAIL(e.what());
        }
    }

    void cleanupTestCase()
    {
        national.reset();
        chinese.reset();
    }

    // Every column kind a business database sends, read into each field
    // kind: one value, NULL, and for texts ''.
    void columnKinds_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("literal");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("expected");
        const QString forty = fullText(TextKind::National, 40, 0);
        const QString ten = gbkCut(forty, 20);
        const auto text = int(FieldKind::Text), date = int(FieldKind::DateTime),
                   decimal = int(FieldKind::Decimal);
        QTest::newRow("NVARCHAR") << "NVARCHAR(30)"
                                  << "N'中文abc'" << text << "中文abc";
        QTest::newRow("NCHAR pads") << "NCHAR(6)"
                                    << "N'中文'" << text << "中文    ";
        QTest::newRow("NTEXT cut") << "NTEXT"
                                   << "N'" + forty + "'" << text << ten;
        QTest::newRow("NVARCHAR(MAX) cut") << "NVARCHAR(MAX)"
                                           << "N'" + forty + "'" << text << ten;
        QTest::newRow("VARCHAR 936") << "VARCHAR(30) COLLATE Chinese_PRC_CI_AS"
                                     << "N'中文abc'" << text << "中文abc";
        QTest::newRow("CHAR 936 pads") << "CHAR(6) COLLATE Chinese_PRC_CI_AS"
                                       << "N'中文'" << text << "中文  ";
        QTest::newRow("TEXT 936 cut") << "TEXT COLLATE Chinese_PRC_CI_AS"
                                      << "N'" + forty + "'" << text << ten;
        QTest::newRow("DATETIME") << "DATETIME"
                                  << "'2024-01-31 23:59:59.997'" << date << "2024-01-31 23:59:59.997";
        QTest::newRow("SMALLDATETIME") << "SMALLDATETIME"
                                       << "'2024-01-31 23:59:00'" << date << "2024-01-31 23:59:00.000";
        QTest::newRow("DATETIME2") << "DATETIME2"
                                   << "'2024-01-31 08:07:06.1234567'" << date << "2024-01-31 08:07:06.123";
        // The offset's own wall-clock time.
        QTest::newRow("DATETIMEOFFSET")
            << "DATETIMEOFFSET"
            << "'2024-09-08 23:30:00 +08:00'" << date << "2024-09-08 23:30:00.000";
        QTest::newRow("DATETIMEOFFSET(3) west")
            << "DATETIMEOFFSET(3)"
            << "'2024-09-08 00:00:00.125 -05:00'" << date << "2024-09-08 00:00:00.125";
        QTest::newRow("DATE") << "DATE"
                              << "'2024-02-29'" << date << "2024-02-29 00:00:00.000";
        QTest::newRow("MONEY") << "MONEY"
                               << "12.3456" << decimal << "12.3456";
        QTest::newRow("SMALLMONEY") << "SMALLMONEY"
                                    << "-2.5" << decimal << "-2.5";
        QTest::newRow("DECIMAL") << "DECIMAL(12,2)"
                                 << "1234567890.12" << decimal << "1234567890.12";
        // 16 significant digits: a double would change the last one.
        QTest::newRow("NUMERIC exact") << "NUMERIC(38,6)"
                                       << "123456789012.345678" << decimal << "123456789012.3457";
        QTest::newRow("FLOAT") << "FLOAT"
                               << "0.1" << decimal << "0.1";
        QTest::newRow("REAL") << "REAL"
                              << "7.25" << decimal << "7.25";
        // Integer columns are no decimal field's, as the field sets declare,
        // nor is a bit.
        for (const char *type : {"INT", "SMALLINT", "TINYINT", "BIGINT"})
            QTest::newRow(type) << type << "1" << decimal
                                << "Type mismatch for field 'V', expecting: Decimal";
        QTest::newRow("BIT") << "BIT"
                             << "1" << decimal
                             << "Type mismatch for field 'V', expecting: Decimal actual: Boolean";
        // Bytes are no text, not even as hex digits.
        QTest::newRow("VARBINARY") << "VARBINARY(20)"
                                   << "0x41424344" << text
                                   << "Type mismatch for field 'V', expecting: String actual: Bytes";
        QTest::newRow("BINARY") << "BINARY(4)"
                                << "0x41424344" << text
                                << "Type mismatch for field 'V', expecting: String actual: Bytes";
        // A decimal without places and of fewer than 10 digits is an integer.
        QTest::newRow("DECIMAL(9,0)")
            << "DECIMAL(9,0)"
            << "1" << decimal << "Type mismatch for field 'V', expecting: Decimal actual: Integer";
        QTest::newRow("DECIMAL(10,0)") << "DECIMAL(10,0)"
                                       << "1234567890" << decimal << "1234567890";
    }

    void columnKinds()
    {
        QFETCH(QString, type);
        QFETCH(QString, literal);
        QFETCH(int, kind);
        QFETCH(QString, expected);
        const bool isText = FieldKind(kind) == FieldKind::Text;
        ScratchDatabase db(*login, QStringLiteral("tavrel_k"));
        db.run({QStringLiteral("CREATE TABLE KINDS (K INT, V %1)").arg(type),
                QStringLiteral("INSERT INTO KINDS VALUES (1, %1)").arg(literal),
                QStringLiteral("INSERT INTO KINDS VALUES (2, NULL)")});
        if (isText && !type.contains(QLatin1String("BINARY")))
            db.run({QStringLiteral("INSERT INTO KINDS VALUES (3, N'')")});

        Connection connection;
        connection.open(login->connectionString(db.name()), login->user, login->password);
        FieldDef field;
        field.name = QStringLiteral("V");
        field.kind = FieldKind(kind);
        field.size = 20;
        RecordQuery q(QStringLiteral("KINDS"), {field});
        q.setConnection(&connection);
        q.setSql({QStringLiteral("select V from KINDS order by K")});
        try {
            q.open();
        } catch (const AppError &e) {
            QVERIFY2(expected.startsWith(QLatin1String("Type mismatch")) && e.message().contains(expected),
                     qPrintable(e.message()));
            QVERIFY(!q.isOpen());
            return;
        }
        QCOMPARE(q.rowCount(), isText ? 3 : 2);
        QCOMPARE(cell(q.field(0), 0), expected);
        QVERIFY(q.field(0).isNull(1));
        if (isText) {
            // '' is no NULL (fixed-length kinds pad it with blanks).
            QVERIFY(!q.field(0).isNull(2));
            QCOMPARE(q.field(0).string(2).trimmed(), QString());
        }
    }

    // A character beyond the BMP is one "?" in a field's GBK bytes but two
    // UTF-16 units: the server's texts keep as much as SQLite's, and never
    // half a pair.
    void textsBeyondBmp()
    {
        QStringList server = {
            QStringLiteral("CREATE TABLE T (K INT, YPMC NVARCHAR(100), JLDW NVARCHAR(20))")};
        QStringList sqlite = {QStringLiteral("create table T (K int, YPMC varchar(100), JLDW varchar(20))")};
        QStringList expected;
        int k = 0;
        for (const BeyondBmpLine &line : beyondBmpLines()) {
            ++k;
            server
                << QStringLiteral("INSERT INTO T VALUES (%1, N'%2', N'%3')").arg(k).arg(line.drug, line.unit);
            sqlite
                << QStringLiteral("insert into T values (%1, '%2', '%3')").arg(k).arg(line.drug, line.unit);
            expected << line.keptDrug + u'|' + line.keptUnit;
        }
        ScratchDatabase db(*login, QStringLiteral("tavrel_b"));
        db.run(server);
        const QString sqlitePath = folder.filePath(QStringLiteral("beyond-bmp.sqlite"));
        writeSqliteDatabase(sqlitePath, sqlite);

        const auto texts = [](Connection &connection) {
            FieldDef drug, unit;
            drug.name = QStringLiteral("YPMC");
            drug.size = 30;
            unit.name = QStringLiteral("JLDW");
            unit.size = 4;
            RecordQuery q(QStringLiteral("T"), {drug, unit});
            q.setConnection(&connection);
            q.setSql({QStringLiteral("select YPMC, JLDW from T order by K")});
            q.open();
            QStringList out;
            for (int row = 0; row < q.rowCount(); ++row)
                out << q.field(0).string(row) + u'|' + q.field(1).string(row);
            return out;
        };
        Connection fromServer;
        fromServer.open(login->connectionString(db.name()), login->user, login->password);
        QCOMPARE(texts(fromServer), expected);
        Connection fromSqlite;
        fromSqlite.open(accessString(sqlitePath));
        QCOMPARE(texts(fromSqlite), expected);
    }

    // Type names as the driver writes them (read as UTF-16 on every
    // system): a numeric identity is a decimal that a decimal field takes,
    // a timestamp (row version) is bytes, no date-time.
    void typeNames()
    {
        ScratchDatabase db(*login, QStringLiteral("tavrel_t"));
        createTypeNamesTable(db);
        Connection connection;
        connection.open(login->connectionString(db.name()), login->user, login->password);
        {
            const QueryResult result = connection.select(QStringLiteral("select ID, RV from T"));
            QCOMPARE(result.columns.size(), std::size_t(2));
            const ColumnInfo &id = result.columns[0], &rv = result.columns[1];
            // The T-SQL engine of the tests makes the identity a bigint and
            // the timestamp a binary(8).
            if (id.declaredType == QLatin1String("bigint")) {
                QCOMPARE(int(id.kind), int(ColumnKind::Integer));
            } else {
                QCOMPARE(id.declaredType, QStringLiteral("numeric() identity"));
                QCOMPARE(int(id.kind), int(ColumnKind::Decimal));
                QCOMPARE(id.precision, 9);
                QCOMPARE(id.scale, 0);
            }
            QVERIFY2(rv.declaredType == QLatin1String("timestamp") ||
                         rv.declaredType == QLatin1String("binary"),
                     qPrintable(rv.declaredType));
            QCOMPARE(int(rv.kind), int(ColumnKind::Bytes));
            if (id.kind == ColumnKind::Integer)
                return;
        }
        FieldDef field;
        field.name = QStringLiteral("ID");
        field.kind = FieldKind::Decimal;
        field.precision = 12;
        field.scale = 2;
        RecordQuery q(QStringLiteral("T"), {field});
        q.setConnection(&connection);
        q.setSql({QStringLiteral("select ID from T")});
        q.open();
        QCOMPARE(q.rowCount(), 1);
        QCOMPARE(cell(q.field(0), 0), QStringLiteral("1"));
    }

    // The range holds whole days, bound as typed dates: for every column
    // type a server may keep "RQ" in, the start day from its midnight and the
    // end day up to its last instant are in, the day before's last instant
    // and the day after's midnight are out; whatever the user's date format,
    // two-digit years included. A text that is no date still gives the
    // conversion error.
    void wholeDaysOnEveryColumnType_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("lastInstant"); // of a day, as the type stores it
        QTest::addColumn<QString>("offset");
        QTest::newRow("datetime") << "DATETIME"
                                  << "23:59:59.997"
                                  << "";
        QTest::newRow("datetime2") << "DATETIME2"
                                   << "23:59:59.9999999"
                                   << "";
        QTest::newRow("smalldatetime") << "SMALLDATETIME"
                                       << "23:59:00"
                                       << "";
        QTest::newRow("date") << "DATE"
                              << ""
                              << "";
        QTest::newRow("datetimeoffset") << "DATETIMEOFFSET"
                                        << "23:59:59.9999999"
                                        << " +00:00";
    }
    void wholeDaysOnEveryColumnType()
    {
        QFETCH(QString, type);
        QFETCH(QString, lastInstant); // may lose a digit below
        QFETCH(QString, offset);
        const auto at = [&](const char *day, const QString &time) {
            return QStringLiteral("'%1%2%3'").arg(QLatin1String(day), time.isEmpty() ? QString() : u' ' + time,
                                                  type == QLatin1String("DATE") ? QString() : offset);
        };
        const auto rowsOf = [&] { return QStringList{
            QStringLiteral("('before', %1)").arg(at("2024-01-04", lastInstant)),
            QStringLiteral("('first', %1)").arg(at("2024-01-05", QStringLiteral("00:00:00"))),
            QStringLiteral("('last', %1)").arg(at("2024-01-12", QStringLiteral("00:00:00"))),
            QStringLiteral("('lastnoon', %1)").arg(at("2024-01-12", QStringLiteral("12:00:00"))),
            QStringLiteral("('lastend', %1)").arg(at("2024-01-12", lastInstant)),
            QStringLiteral("('after', %1)").arg(at("2024-01-13", QStringLiteral("00:00:00"))),
            QStringLiteral("('y2030', %1)").arg(at("2030-01-15", QStringLiteral("10:00:00"))),
            QStringLiteral("('y1930', %1)").arg(at("1930-01-15", QStringLiteral("10:00:00"))),
        }; };
        ScratchDatabase db(*login, QStringLiteral("tavrel_d"));
        Connection server;
        server.open(login->connectionString(db.name()), login->user, login->password);
        if (lastInstant.endsWith(QLatin1String(".9999999"))) {
            // The T-SQL engine keeps microseconds: a seventh digit rounds up
            // to the next day there, so its last instant has six.
            QueryResult r = server.select(QStringLiteral(
                "select case when cast('2024-01-04 23:59:59.9999999' as %1) < '2024-01-05' then 7 else 6 end")
                                              .arg(type));
            const std::vector<QStringList> rows = resultTexts(r);
            QVERIFY(!rows.empty());
            if (rows.front().value(0) == QLatin1String("6"))
                lastInstant.chop(1);
        }
        QStringList statements = {QStringLiteral("CREATE TABLE RKD_ZB (ID VARCHAR(16), RQ %1)").arg(type)};
        for (const QString &row : rowsOf())
            statements << QStringLiteral("INSERT INTO RKD_ZB VALUES ") + row;
        db.run(statements);

        const QString sql =
            QStringLiteral("select Z.ID from RKD_ZB Z where Z.RQ>=:rq1 and Z.RQ<:rq2 order by Z.RQ, Z.ID");
        const auto ids = [&](const QueryParameters &parameters) {
            QueryResult r = server.select(sql, parameters);
            QStringList out;
            for (const QStringList &row : resultTexts(r))
                out << row.value(0);
            return out.join(QLatin1Char(' '));
        };
        const QString lastDay = type == QLatin1String("DATE") ? QStringLiteral("last lastend lastnoon")
                                                               : QStringLiteral("last lastnoon lastend");
        const auto restore = qScopeGuard([] { setRegionalSettings(RegionalSettings::fromLocale(QLocale::c())); });
        for (const char *locale : {"zh_CN", "de_DE"}) {
            setRegionalSettings(RegionalSettings::fromLocale(QLocale(QLatin1String(locale))));
            QCOMPARE(ids(dateRangeParameters(QDate(2024, 1, 5), QDate(2024, 1, 12))),
                     QStringLiteral("first ") + lastDay);
            QCOMPARE(ids(dateRangeParameters(QDate(2024, 1, 12), QDate(2024, 1, 12))), lastDay);
            QCOMPARE(ids(dateRangeParameters(QDate(2024, 1, 13), QDate(2024, 1, 4))), QString());
            QCOMPARE(ids(dateRangeParameters(QDate(2030, 1, 1), QDate(2030, 1, 31))), QStringLiteral("y2030"));
            QCOMPARE(ids(dateRangeParameters(QDate(1930, 1, 1), QDate(1930, 1, 31))), QStringLiteral("y1930"));
        }
        setRegionalSettings(RegionalSettings::fromLocale(QLocale::c()));
        try {
            ids({{QStringLiteral("rq1"), QStringLiteral("2024-13-45")},
                 {QStringLiteral("rq2"), QStringLiteral("2024-01-12")}});
            QFAIL("a text that is no date gave rows");
        } catch (const AppError &e) {
            QCOMPARE(e.message(), dateConversionError(QStringLiteral("2024-13-45")));
        }
    }

    // The three queries: every text whole up to its field's size, NULL kept
    // apart from '', the "*" mark and the audit flag, the end day whole
    // (its midnight and 08:00 in), each quantity kind exact.
    void queries_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("NVARCHAR") << int(TextKind::National);
        QTest::newRow("VARCHAR Chinese_PRC_CI_AS") << int(TextKind::Chinese);
    }

    void queries()
    {
        QFETCH(int, kind);
        const auto k = TextKind(kind);
        const auto full = [k](int n, int seed, int size) { return gbkCut(fullText(k, n, seed), size); };
        Connection connection;
        connection.open(login->connectionString(database(k).name()), login->user, login->password);

        RecordQuery purchases(QStringLiteral("SQL_CGJL"), purchaseFields());
        purchases.setConnection(&connection);
        run(purchases, purchaseSql());
        const QString approval = full(30, 4, 30);
        const QList<QStringList> expectedPurchases = {
            {"R001", "2024-01-05 14:30:05.000", full(60, 8, 50), full(40, 9, 30), full(20, 10, 20),
             full(10, 11, 10), approval, full(40, 12, 30), full(4, 13, 4), "12.5", full(20, 14, 20),
             "2026-06-30 00:00:00.000"},
            {"R001", "2024-01-05 14:30:05.000", full(60, 8, 50), "板蓝根颗粒", "NULL", "颗粒", "国药准字Z3",
             "", "袋", "NULL", "R001-2", "NULL"},
            {"R002", "2024-01-31 00:00:00.000", "", "x", "x", "x", approval, "x", "x", "-2.5", "R002-1",
             "2025-12-31 00:00:00.000"},
            {"R003", "2024-01-31 08:00:00.000", "戊", "x", "x", "x", approval, "x", "x", "1", "R003-1", "NULL"},
        };
        QCOMPARE(purchases.rowCount(), int(expectedPurchases.size()));
        for (int row = 0; row < purchases.rowCount(); ++row)
            QCOMPARE(rowCells(purchases, row), expectedPurchases.at(row));

        RecordQuery sales(QStringLiteral("SQL_XSJL"), salesFields());
        sales.setConnection(&connection);
        run(sales, salesSql());
        QCOMPARE(sales.rowCount(), 1);
        QCOMPARE(rowCells(sales, 0),
                 (QStringList{"S001", "2024-01-02 00:00:00.000", full(15, 15, 15), full(60, 16, 50),
                              "阿莫西林胶囊", "0.25g*24", "胶囊", approval, "华北制药", "盒", "3.75",
                              "S001-1", "2026-03-01 00:00:00.000"}));

        RecordQuery stock(QStringLiteral("SQL_KCJL"), stockFields());
        stock.setConnection(&connection);
        run(stock, stockSql());
        QCOMPARE(stock.rowCount(), 1);
        QCOMPARE(rowCells(stock, 0),
                 (QStringList{full(40, 1, 30), full(20, 2, 20), full(10, 3, 10), approval, full(40, 5, 30),
                              full(4, 6, 4), "7.25", full(20, 17, 20), "2026-01-01 00:00:00.000",
                              full(60, 7, 50), "2024-01-02 09:15:00.000"}));
    }

    // The program end to end: the report holds the purchase query's rows,
    // every text whole.
    void exportEndToEnd_data() { queries_data(); }

    void exportEndToEnd()
    {
        QFETCH(int, kind);
        const auto k = TextKind(kind);
        const Run r = exportFrom(database(k).name(), login->server, login->password);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(r.out, reportPath() + u'\n');
        ParsedReport report;
        QString error;
        QVERIFY2(readCheckedReport(reportPath(), report, error), qPrintable(error));

        Connection connection;
        connection.open(login->connectionString(database(k).name()), login->user, login->password);
        RecordQuery purchases(QStringLiteral("SQL_CGJL"), purchaseFields());
        purchases.setConnection(&connection);
        run(purchases, purchaseSql());
        QVERIFY2(reportMatchesQuery(report, purchases, error), qPrintable(error));
        QCOMPARE(report.values.size(), std::size_t(4)); // R003, later on the end day, too
        // The supplier and the drug name of the first record, whole.
        QVERIFY(report.values[0].contains(gbkCut(fullText(k, 60, 8), 50)));
        QVERIFY(report.values[0].contains(gbkCut(fullText(k, 40, 9), 30)));
    }

    // Bill dates in datetimeoffset: each its own wall-clock time, in the
    // query and in the report.
    void billDateWithOffset()
    {
        ScratchDatabase db(*login, QStringLiteral("tavrel_o"));
        db.run(sqlServerBusinessDb(TextKind::National));
        db.run(
            {QStringLiteral("DROP TABLE RKD_ZB"),
             QStringLiteral("CREATE TABLE RKD_ZB (ID NVARCHAR(16), RQ DATETIMEOFFSET, DWMC NVARCHAR(60), "
                            "SH CHAR(1))"),
             QStringLiteral("INSERT INTO RKD_ZB VALUES (N'R001', '2024-01-05 23:30:00 +08:00', N'甲', 'T')"),
             QStringLiteral(
                 "INSERT INTO RKD_ZB VALUES (N'R002', '2024-01-20 08:00:00.5 -05:00', N'乙', 'T')")});
        const Run r = exportFrom(db.name(), login->server, login->password);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));

        Connection connection;
        connection.open(login->connectionString(db.name()), login->user, login->password);
        RecordQuery purchases(QStringLiteral("SQL_CGJL"), purchaseFields());
        purchases.setConnection(&connection);
        run(purchases, purchaseSql());
        QStringList dates;
        for (int row = 0; row < purchases.rowCount(); ++row)
            dates << cell(purchases.fieldByName(QStringLiteral("RQ")), row);
        QCOMPARE(dates, (QStringList{"2024-01-05 23:30:00.000", "2024-01-05 23:30:00.000",
                                     "2024-01-20 08:00:00.500"}));
        ParsedReport report;
        QString error;
        QVERIFY2(readCheckedReport(reportPath(), report, error), qPrintable(error));
        QVERIFY2(reportMatchesQuery(report, purchases, error), qPrintable(error));
    }

    // A bill's date with its offset from UTC counts by its own wall-clock
    // date, the one it shows: the bills of a day are exactly those stamped
    // with that day, whatever the offset.
    void billsOfADayByTheirOwnDate_data()
    {
        QTest::addColumn<QString>("offset");
        QTest::newRow("+08:00") << "+08:00";
        QTest::newRow("-05:00") << "-05:00";
    }
    void billsOfADayByTheirOwnDate()
    {
        QFETCH(QString, offset);
        ScratchDatabase db(*login, QStringLiteral("tavrel_z"));
        QStringList statements = {QStringLiteral("CREATE TABLE RKD_ZB (ID VARCHAR(16), RQ DATETIMEOFFSET)")};
        const QList<QPair<const char *, const char *>> bills = {
            {"before", "2024-01-04 23:59:59"}, {"midnight", "2024-01-05 00:00:00"},
            {"early", "2024-01-05 03:00:00"},  {"late", "2024-01-05 23:30:00"},
            {"next", "2024-01-06 05:00:00"}};
        for (const auto &[id, at] : bills)
            statements << QStringLiteral("INSERT INTO RKD_ZB VALUES ('%1', '%2 %3')")
                              .arg(QLatin1String(id), QLatin1String(at), offset);
        db.run(statements);
        Connection server;
        server.open(login->connectionString(db.name()), login->user, login->password);
        QueryResult r = server.select(
            QStringLiteral("select Z.ID, Z.RQ from RKD_ZB Z where Z.RQ>=:rq1 and Z.RQ<:rq2 order by Z.RQ"),
            dateRangeParameters(QDate(2024, 1, 5), QDate(2024, 1, 5)));
        QStringList ids;
        for (const QStringList &row : resultTexts(r))
            ids << row.value(0);
        QCOMPARE(ids, (QStringList{"midnight", "early", "late"}));

        // The rows show the same wall-clock time.
        FieldDef id{}, rq{};
        id.name = QStringLiteral("ID");
        id.size = 16;
        rq.name = QStringLiteral("RQ");
        rq.kind = FieldKind::DateTime;
        RecordQuery q(QStringLiteral("T"), {id, rq});
        q.setConnection(&server);
        q.setSql({QStringLiteral("select Z.ID, Z.RQ from RKD_ZB Z where Z.RQ>=:rq1 and Z.RQ<:rq2 order by Z.RQ")});
        q.setParameter(QStringLiteral("rq1"), QDate(2024, 1, 5));
        q.setParameter(QStringLiteral("rq2"), QDate(2024, 1, 6));
        q.open();
        QCOMPARE(q.rowCount(), 3);
        QCOMPARE(cell(q.field(1), 1), QStringLiteral("2024-01-05 03:00:00.000"));
    }

    void connectionErrors_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("password");
        QTest::addColumn<FailureCause>("cause");
        QTest::addColumn<QString>("reason");
        QTest::newRow("wrong password")
            << ""
            << ""
            << "not-the-password" << FailureCause::LoginRejected << "Login failed for user";
        QTest::newRow("unknown database") << "tavrel_no_such_db"
                                          << ""
                                          << "" << FailureCause::DatabaseUnavailable << "tavrel_no_such_db";
        QTest::newRow("closed port") << ""
                                     << "127.0.0.1,1"
                                     << "" << FailureCause::ServerUnreachable << "Unable to connect";
        // A port that takes the connection and never answers; the login
        // time-out made short through the server name (its ";" goes into
        // the connection string as it stands).
        QTest::newRow("silent port") << ""
                                     << "silent"
                                     << "" << FailureCause::ServerUnreachable << "Timeout expired";
        // A server at its connection limit, or a proxy whose server is down:
        // the connection is taken and closed during the login.
        QTest::newRow("closed during the login") << ""
                                                 << "close"
                                                 << "" << FailureCause::ServerUnreachable << "[FreeTDS]";
        // A name whose lookup never answers: the login's time-out holds.
        QTest::newRow("lookup never answers") << ""
                                              << "lookup"
                                              << "" << FailureCause::ServerUnreachable
                                              << "Login timeout expired";
    }

    void connectionErrors()
    {
        QFETCH(QString, database);
        QFETCH(QString, server);
        QFETCH(QString, password);
        QFETCH(FailureCause, cause);
        QFETCH(QString, reason);
        SilentListener silent;
        if (server == QLatin1String("silent")) {
            QVERIFY(silent.port() > 0);
            server = QStringLiteral("127.0.0.1,%1;Connect Timeout=2").arg(silent.port());
        }
        std::unique_ptr<TdsPeer> closing;
        if (server == QLatin1String("close")) {
            closing = std::make_unique<TdsPeer>(server);
            if (!closing->port())
                QSKIP("python3 is missing");
            server = closing->dataSource();
        }
        std::optional<HangingLookups> hanging;
        if (server == QLatin1String("lookup")) {
            hanging.emplace();
            server = QStringLiteral("server.hang.test,1433;Connect Timeout=2");
        }
        QElapsedTimer clock;
        clock.start();
        const Run r = exportFrom(database.isEmpty() ? national->name() : database,
                                 server.isEmpty() ? login->server : server,
                                 password.isEmpty() ? login->password : password);
        QCOMPARE(r.exitCode, 1);
        // The prescribed start, the clerk's sentence, then the driver's text,
        // and nothing of Qt's own.
        const QString start = QStringLiteral("连接数据库失败！原因：") + causeSentence(cause) + u'\n';
        QVERIFY2(r.err.startsWith(start), qPrintable(r.err));
        QVERIFY2(r.err.contains(reason, Qt::CaseInsensitive), qPrintable(r.err));
        QVERIFY2(!r.err.contains(QLatin1String("QODBC")), qPrintable(r.err));
        QCOMPARE(r.out, QString());
        // Every one of them ends within its time-out (2 s) and a margin.
        QVERIFY2(clock.elapsed() < 8000, qPrintable(QString::number(clock.elapsed())));
    }

    // A login stopped while its server's name is still being looked up,
    // then at once a login to a good server on the same port: that one
    // succeeds, and its rows come through.
    void cancelledLookupThenGoodLogin()
    {
        const odbc::ServerAddress address = odbc::parseServer(login->server);
        const QString port = QString::number(address.port ? address.port : 1433);
        const HangingLookups hanging;
        QElapsedTimer clock;
        clock.start();
        {
            Work work;
            std::thread cancel([&work] {
                QThread::msleep(300);
                work.progress().cancel();
            });
            Connection stopped;
            bool cancelled = false;
            try {
                stopped.open(QStringLiteral("Provider=SQLOLEDB.1;Initial Catalog=%1;Data Source=server.hang.test,%2")
                                 .arg(national->name(), port),
                             login->user, login->password);
            } catch (const Cancelled &) {
                cancelled = true;
            }
            cancel.join();
            QVERIFY(cancelled);
            QVERIFY2(clock.elapsed() < 1300, qPrintable(QString::number(clock.elapsed())));
        }
        QCOMPARE(readerProcesses(), 0);
        Connection good;
        good.open(login->connectionString(national->name()), login->user, login->password);
        QueryResult result = good.select(QStringLiteral("select count(*) from RKD_ZB"));
        const std::vector<QStringList> rows = resultTexts(result);
        QCOMPARE(rows.size(), std::size_t(1));
        QVERIFY(rows[0].value(0).toInt() > 0);
    }

    // A table or a column that the database lacks, through the connection
    // and through the exporter, whose error output holds the message alone.
    void statementErrors()
    {
        Connection connection;
        connection.open(login->connectionString(national->name()), login->user, login->password);
        const auto errorOf = [&connection](const QString &sql) {
            try {
                connection.select(sql);
            } catch (const AppError &e) {
                return e.message();
            }
            return QString();
        };
        QString message = errorOf(QStringLiteral("select * from RKD_ZB_GONE"));
        QVERIFY2(message.startsWith(causeSentence(FailureCause::TableMissing) + u'\n'), qPrintable(message));
        QVERIFY2(message.contains(QLatin1String("rkd_zb_gone"), Qt::CaseInsensitive), qPrintable(message));
        message = errorOf(QStringLiteral("select NO_SUCH_COLUMN from RKD_MX"));
        QVERIFY2(message.startsWith(causeSentence(FailureCause::ColumnMissing) + u'\n'), qPrintable(message));
        QVERIFY2(message.contains(QLatin1String("no_such_column"), Qt::CaseInsensitive), qPrintable(message));

        // "master" holds no business tables.
        const Run r = exportFrom(QStringLiteral("master"), login->server, login->password);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.startsWith(causeSentence(FailureCause::TableMissing) + u'\n'), qPrintable(r.err));
        QCOMPARE(r.err.count(QLatin1String("does not exist")) +
                     r.err.count(QLatin1String("Invalid object name")),
                 1);
        QVERIFY2(!r.err.contains(QLatin1String("QODBC")), qPrintable(r.err));
    }

    // A cancel that comes just before the statement is sent is not lost
    // (the driver drops a cancel while it does not hold the statement yet):
    // a statement of many minutes ends. A lost cancel fails the test at its
    // limit and leaves the statement to run, not waited for.
    void cancelJustBeforeExecute()
    {
        ScratchDatabase db(*login, QStringLiteral("tavrel_s"));
        db.run({QStringLiteral("CREATE TABLE N (i INT)"),
                QStringLiteral("DECLARE @i INT = 0; WHILE @i < 1000 BEGIN INSERT INTO N VALUES (@i); "
                               "SET @i = @i + 1; END")});
        const BoundedSelect r =
            cancelAtTheSeam(login->connectionString(db.name()),
                            QStringLiteral("SELECT count(*) FROM N a CROSS JOIN N b CROSS JOIN N c"), 20000,
                            {}, login->user, login->password);
        if (r.end == SelectEnd::StillRunning)
            db.keep(); // dropped, it would wait for the statement
        QVERIFY2(r.end != SelectEnd::StillRunning, "the cancel was lost: the statement runs on");
        QVERIFY2(r.end == SelectEnd::Cancelled, qPrintable(r.error));
    }

    // Servers that stop answering, on loopback: one that takes the login
    // and never answers, one that trickles a byte a second into it, and one
    // that stops in the middle of the rows. Ctrl+C ends tavrel-export
    // within a second (the limit here is generous), with nothing left in
    // Temp/ and the earlier report intact.
    void ctrlCEndsAnyWait_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("stallAfter"); // bytes of the server's answer
        QTest::addColumn<int>("signalAfterMs");
        QTest::newRow("login, silent server") << "silent" << 0 << 1500;
        QTest::newRow("login, trickling server") << "trickle" << 0 << 1500;
        QTest::newRow("login, lookup never answers") << "lookup" << 0 << 1500;
        QTest::newRow("statement, server stopped") << "stall" << 8 * 1024 << 3000;
        QTest::newRow("rows, server stopped") << "stall" << 512 * 1024 << 4000;
    }
    void ctrlCEndsAnyWait()
    {
        QFETCH(QString, mode);
        QFETCH(int, stallAfter);
        QFETCH(int, signalAfterMs);
        std::unique_ptr<ScratchDatabase> db;
        QStringList arguments;
        if (mode == QLatin1String("stall")) {
            db = std::make_unique<ScratchDatabase>(*login, QStringLiteral("tavrel_w"));
            db->run(sqlServerBusinessDb(TextKind::National, 20000));
            const odbc::ServerAddress address = odbc::parseServer(login->server);
            arguments << address.host << QString::number(address.port ? address.port : 1433)
                      << QString::number(stallAfter);
        }
        const bool lookup = mode == QLatin1String("lookup");
        const TdsPeer peer(lookup ? QStringLiteral("silent") : mode, arguments);
        if (!peer.port())
            QSKIP("python3 is missing");
        std::optional<HangingLookups> hanging;
        if (lookup)
            hanging.emplace();
        {
            IniSettings ini(folder.filePath(QStringLiteral("Tavrel.ini")));
            ini.write(keys::SrcDBType, 0);
            ini.write(keys::SrcServer, lookup ? QStringLiteral("server.hang.test,%1").arg(peer.port())
                                              : peer.dataSource());
            ini.write(keys::SrcUser, login->user);
            ini.write(keys::SrcPassword, login->password);
            ini.write(keys::SrcDatabaseA, db ? db->name() : QStringLiteral("shop"));
        }
        const QByteArray earlier = EarlierReport;
        QVERIFY(writeEarlierReport());
        QFile file(reportPath());

        QProcess p;
        p.setChildProcessModifier([] { ::setpgid(0, 0); });
        p.start(program, {QStringLiteral("--from"), QStringLiteral("2024-01-01"), QStringLiteral("--to"),
                          QStringLiteral("2024-01-31")});
        QVERIFY(p.waitForStarted());
        QVERIFY(!p.waitForFinished(signalAfterMs)); // still waiting for the server
        QElapsedTimer clock;
        clock.start();
        ::kill(-pid_t(p.processId()), SIGINT);
        const bool ended = p.waitForFinished(10000);
        qInfo("ended %lld ms after Ctrl+C", clock.elapsed());
        if (!ended) {
            ::kill(-pid_t(p.processId()), SIGKILL);
            p.waitForFinished(5000);
        }
        QVERIFY2(ended, "Ctrl+C did not end the wait for the server");
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 130);
        QCOMPARE(p.readAllStandardOutput(), QByteArray());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), earlier);
        QCOMPARE(QDir(folder.filePath(QStringLiteral("Temp"))).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QFileInfo(reportPath()).fileName()});
    }

    // The login's time-out holds by the wall clock, however the bytes
    // trickle (the driver's own timer starts again with each byte).
    void loginTimeOutByTheClock()
    {
        const TdsPeer peer(QStringLiteral("trickle"));
        if (!peer.port())
            QSKIP("python3 is missing");
        QElapsedTimer clock;
        clock.start();
        Connection connection;
        QString error;
        try {
            connection.open(
                QStringLiteral("Provider=SQLOLEDB.1;Initial Catalog=shop;Connect Timeout=2;Data Source=") +
                    peer.dataSource(),
                login->user, login->password);
        } catch (const AppError &e) {
            error = e.message();
        }
        qInfo("gave up after %lld ms", clock.elapsed());
        QVERIFY2(error.contains(QStringLiteral("Login timeout expired")), qPrintable(error));
        QVERIFY(!connection.connected());
        QVERIFY(clock.elapsed() < 15000);
    }

    // The reader dies in the middle of the rows (a driver crash, the
    // out-of-memory killer: here a SIGKILL from outside): the failure
    // says so, no report is written, the earlier one stays byte for byte,
    // and no temporary file is left.
    void readerKilledDuringRows()
    {
        ScratchDatabase db(*login, QStringLiteral("tavrel_k"));
        db.run(sqlServerBusinessDb(TextKind::National, 20000));
        const odbc::ServerAddress address = odbc::parseServer(login->server);
        const TdsPeer peer(QStringLiteral("stall"),
                           {address.host, QString::number(address.port ? address.port : 1433),
                            QString::number(512 * 1024)});
        if (!peer.port())
            QSKIP("python3 is missing");
        {
            IniSettings ini(folder.filePath(QStringLiteral("Tavrel.ini")));
            ini.write(keys::SrcDBType, 0);
            ini.write(keys::SrcServer, peer.dataSource());
            ini.write(keys::SrcUser, login->user);
            ini.write(keys::SrcPassword, login->password);
            ini.write(keys::SrcDatabaseA, db.name());
        }
        QVERIFY(writeEarlierReport());
        QProcess p;
        p.start(program, {QStringLiteral("--from"), QStringLiteral("2024-01-01"), QStringLiteral("--to"),
                          QStringLiteral("2024-01-31")});
        QVERIFY(p.waitForStarted());
        // The reader, once the rows have stalled.
        QVERIFY(!p.waitForFinished(3000));
        const QList<qint64> pids = childProcessIds(p.processId());
        QCOMPARE(pids.size(), 1);
        QVERIFY(::kill(pid_t(pids.front()), SIGKILL) == 0);
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 1);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(err.contains(QStringLiteral("读取 SQL Server 数据库的程序被终止（信号 9），数据未能读取。")),
                 qPrintable(err));
        QCOMPARE(p.readAllStandardOutput(), QByteArray());
        QFile file(reportPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray(EarlierReport));
        QCOMPARE(QDir(folder.filePath(QStringLiteral("Temp"))).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QFileInfo(reportPath()).fileName()});
    }

    // The server goes away in the middle of a large fetch: a clear error,
    // no report, the earlier report byte for byte, no temporary file.
    void connectionLostDuringFetch()
    {
        ScratchDatabase db(*login, QStringLiteral("tavrel_l"));
        db.run(sqlServerBusinessDb(TextKind::National, 20000));
        const odbc::ServerAddress address = odbc::parseServer(login->server);
        CuttingProxy proxy(address.host, address.port ? address.port : 1433, 512 * 1024);
        QVERIFY(proxy.port() > 0);

        const QByteArray earlier = EarlierReport;
        QVERIFY(writeEarlierReport());
        QFile file(reportPath());

        const Run r =
            exportFrom(db.name(), QStringLiteral("127.0.0.1,%1").arg(proxy.port()), login->password);
        QVERIFY(proxy.cut());
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(
            r.err.startsWith(causeSentence(FailureCause::ConnectionLost) + QStringLiteral("\nSQL_CGJL: ")),
            qPrintable(r.err));
        QCOMPARE(r.out, QString());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), earlier);
        QCOMPARE(QDir(folder.filePath(QStringLiteral("Temp"))).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QFileInfo(reportPath()).fileName()});
    }
};

QTEST_GUILESS_MAIN(TestSqlServer)
#include "tst_sqlserver.moc"
