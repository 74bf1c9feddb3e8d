// The clerk's first sentence for a driver's failure: the table's rules on
// the diagnostics that the drivers give (Microsoft's drivers on Windows,
// FreeTDS, SQLite), the texts cleaned of Qt's additions, and real failures
// of a SQLite file and an Access file. The SQL Server failures are tried
// on a server in tst_sqlserver.
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "core/database/Connection.h"
#include "core/database/DriverFailure.h"
#include "core/database/MdbImport.h"
#include "core/work/AppError.h"
#include "support/AccessFixture.h"
#include "support/RecordFixture.h"
#include "support/SqliteFixture.h"

Q_DECLARE_METATYPE(FailureCause)
Q_DECLARE_METATYPE(FailureStage)

namespace
{

using Diagnostics = QList<DriverDiagnostic>;

// The error a select raises, or an empty text when it runs.
QString selectError(Connection &connection, const QString &sql)
{
    try {
        connection.select(sql);
    } catch (const AppError &e) {
        return e.message();
    }
    return {};
}

QString withSentence(FailureCause cause, const QString &text)
{
    return causeSentence(cause) + QLatin1Char('\n') + text;
}

} // namespace

class TestDriverFailure : public QObject
{
    Q_OBJECT

private slots:
    void causes_data()
    {
        QTest::addColumn<Diagnostics>("diagnostics");
        QTest::addColumn<FailureStage>("stage");
        QTest::addColumn<FailureCause>("cause");
        const auto connect = FailureStage::Connect;
        const auto work = FailureStage::Work;
        const QString ms = QStringLiteral("[Microsoft][ODBC Driver 18 for SQL Server]");
        // Microsoft's drivers, by code: their texts may be in any language.
        QTest::newRow("ms login timeout") << Diagnostics{{"HYT00", 0, ms + "登录超时已过期"},
                                                         {"08001", 10060, ms + "TCP Provider: 连接尝试失败"}}
                                          << connect << FailureCause::ServerUnreachable;
        QTest::newRow("ms wrong password")
            << Diagnostics{{"28000", 18456, ms + "[SQL Server]用户 'sa' 登录失败。"}} << connect
            << FailureCause::LoginRejected;
        // The database comes first, although the login failed too.
        QTest::newRow("ms missing database")
            << Diagnostics{{"42000", 4060, ms + "[SQL Server]无法打开登录所请求的数据库 \"X\"。"},
                           {"28000", 18456, ms + "[SQL Server]用户 'sa' 登录失败。"}}
            << connect << FailureCause::DatabaseUnavailable;
        QTest::newRow("ms link broken in the work")
            << Diagnostics{{"08S01", 10054, ms + "TCP Provider: 远程主机强迫关闭了一个现有的连接。"}} << work
            << FailureCause::ConnectionLost;
        QTest::newRow("ms missing table")
            << Diagnostics{{"42S02", 208, ms + "[SQL Server]对象名 'RKD_ZB' 无效。"}} << work
            << FailureCause::TableMissing;
        QTest::newRow("ms missing column") << Diagnostics{{"42S22", 207, ms + "[SQL Server]列名 'SH' 无效。"}}
                                           << work << FailureCause::ColumnMissing;
        // FreeTDS adds its general 08001 to every failed connect: the
        // specific cause wins.
        QTest::newRow("freetds wrong password")
            << Diagnostics{{"42000", 18456, "[FreeTDS][SQL Server]Login failed for user \"sa\""},
                           {"08001", 0, "[FreeTDS][SQL Server]Unable to connect to data source"}}
            << connect << FailureCause::LoginRejected;
        QTest::newRow("freetds no server")
            << Diagnostics{{"08S01", 20009,
                            "[FreeTDS][SQL Server]Unable to connect: Adaptive Server is "
                            "unavailable or does not exist"}}
            << connect << FailureCause::ServerUnreachable;
        // Qt's connect errors give a text and the last record's number only.
        QTest::newRow("words: freetds wrong password")
            << Diagnostics{{"", 0,
                            "[FreeTDS][SQL Server]Login failed for user \"sa\" [FreeTDS][SQL Server]Unable "
                            "to "
                            "connect to data source"}}
            << connect << FailureCause::LoginRejected;
        QTest::newRow("words: freetds timeout")
            << Diagnostics{{"", 0,
                            "[FreeTDS][SQL Server]Timeout expired [FreeTDS][SQL Server]Unable to connect"}}
            << connect << FailureCause::ServerUnreachable;
        QTest::newRow("words: sqlite table")
            << Diagnostics{{"", 1, "no such table: RKD_ZB"}} << work << FailureCause::TableMissing;
        QTest::newRow("words: sqlite column")
            << Diagnostics{{"", 1, "no such column: M.SH"}} << work << FailureCause::ColumnMissing;
        // Nothing the clerk can act on: no sentence.
        QTest::newRow("syntax error")
            << Diagnostics{{"42000", 102, "[FreeTDS][SQL Server]Incorrect syntax near 'form'."}} << work
            << FailureCause::Unknown;
        QTest::newRow("timeout in the work")
            << Diagnostics{{"HYT00", 0, "Query timeout expired"}} << work << FailureCause::Unknown;
    }

    void causes()
    {
        QFETCH(Diagnostics, diagnostics);
        QFETCH(FailureStage, stage);
        QFETCH(FailureCause, cause);
        QCOMPARE(failureCause(diagnostics, stage), cause);
        const QString message = failureMessage(diagnostics, stage);
        if (cause == FailureCause::Unknown) {
            QCOMPARE(message, driverText(diagnostics));
        } else {
            QVERIFY(!causeSentence(cause).isEmpty());
            QCOMPARE(message, causeSentence(cause) + u'\n' + driverText(diagnostics));
        }
    }

    // Qt's own prefix and the server's text repeated are dropped; distinct
    // records stay, once each.
    void cleanedText_data()
    {
        QTest::addColumn<Diagnostics>("diagnostics");
        QTest::addColumn<QString>("text");
        const QString server = QStringLiteral("[FreeTDS][SQL Server]Invalid object name 'RKD_ZB'.");
        QTest::newRow("qt prefix, text twice")
            << Diagnostics{{"", 0,
                            "QODBCResult::exec: Unable to execute statement: \"" + server + "\" " + server}}
            << server;
        QTest::newRow("text twice") << Diagnostics{{"", 0, server + ' ' + server}} << server;
        QTest::newRow("same record twice")
            << Diagnostics{{"42S02", 208, server}, {"42S02", 208, server}} << server;
        QTest::newRow("two records") << Diagnostics{{"42000", 18456, "A."}, {"08001", 0, "B."}}
                                     << QStringLiteral("A. B.");
        QTest::newRow("plain") << Diagnostics{{"", 1, "no such table: X"}}
                               << QStringLiteral("no such table: X");
    }

    void cleanedText()
    {
        QFETCH(Diagnostics, diagnostics);
        QFETCH(QString, text);
        QCOMPARE(driverText(diagnostics), text);
    }

    // A SQLite business database without the table or the column asked for.
    void sqliteMissing()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("shop.sqlite"));
        writeSqliteDatabase(path, {QStringLiteral("create table RKD_MX (ID integer, SL numeric)")});
        Connection connection;
        connection.open(accessString(path));
        QCOMPARE(selectError(connection, QStringLiteral("select * from RKD_ZB")),
                 withSentence(FailureCause::TableMissing, QStringLiteral("no such table: RKD_ZB")));
        QCOMPARE(selectError(connection, QStringLiteral("select M.SH from RKD_MX M")),
                 withSentence(FailureCause::ColumnMissing, QStringLiteral("no such column: M.SH")));
    }

    // The same through the Access reader: the copy holds what the file has.
    void accessMissing()
    {
        if (const QString why = accessFixtureMissing(); !why.isEmpty())
            QSKIP(qPrintable(why));
        setAccessReaderProgram(builtAccessReader());
        const QString table = QStringLiteral("select * from RKD_ZB_GONE");
        const QString column = QStringLiteral("select M.NO_SUCH_COLUMN from RKD_MX M");
        Connection connection;
        connection.setAccessQueries({table + u' ' + column});
        connection.open(accessString(accessFixture(QStringLiteral("pharmacy.mdb"))));
        QCOMPARE(selectError(connection, table),
                 withSentence(FailureCause::TableMissing, QStringLiteral("no such table: RKD_ZB_GONE")));
        QCOMPARE(
            selectError(connection, column),
            withSentence(FailureCause::ColumnMissing, QStringLiteral("no such column: M.NO_SUCH_COLUMN")));
    }
};

QTEST_GUILESS_MAIN(TestDriverFailure)
#include "tst_driverfailure.moc"
