// Which SQL Server ODBC driver the program takes among the installed ones,
// and the connection string in the form of Microsoft's drivers.
#include <QTest>

#include "core/database/OdbcProvider.h"

// Data-driven Qt tests: each slot's _data twin adds named columns and rows, and the slot runs once
// per row, taking that row's values with QFETCH.
class TestOdbcDriver : public QObject
{
    Q_OBJECT
private slots:
    // Each row gives the installed driver names and the one expected to be picked. The rows rank
    // Driver 18 over 17, the native client over the system's "SQL Server", and that one over
    // FreeTDS.
    void picksNewestMicrosoftDriver_data()
    {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("picked");
        const QString sqlServer = QStringLiteral("SQL Server");
        QTest::newRow("only the system's") << QStringList{sqlServer, QStringLiteral("Microsoft Access Driver (*.mdb)")}
                                           << sqlServer;
        QTest::newRow("18 over 17 and the system's")
            << QStringList{sqlServer, QStringLiteral("ODBC Driver 17 for SQL Server"),
                           QStringLiteral("ODBC Driver 18 for SQL Server")}
            << QStringLiteral("ODBC Driver 18 for SQL Server");
        QTest::newRow("native client over the system's")
            << QStringList{sqlServer, QStringLiteral("SQL Server Native Client 11.0")}
            << QStringLiteral("SQL Server Native Client 11.0");
        // FreeTDS is picked only when it is the sole entry. The next row shows the system's driver
        // winning as soon as it is listed too.
        QTest::newRow("FreeTDS only where nothing else") << QStringList{QStringLiteral("FreeTDS")}
                                                          << QStringLiteral("FreeTDS");
        QTest::newRow("system's over FreeTDS") << QStringList{QStringLiteral("FreeTDS"), sqlServer} << sqlServer;
        // Even with nothing installed, the expected pick is the system's driver name, not an empty
        // string.
        QTest::newRow("none listed") << QStringList{} << sqlServer;
    }
    void picksNewestMicrosoftDriver()
    {
        QFETCH(QStringList, installed);
        QFETCH(QString, picked);
        QCOMPARE(odbc::pickSqlServerDriver(installed), picked);
    }

    void microsoftDriverForm_data()
    {
        QTest::addColumn<QString>("driver");
        QTest::addColumn<QString>("expected");
        // The password p;w}d becomes {p;w}}d}. The braces keep the ";" from ending the value, and
        // the "}" inside is doubled so it does not close them.
        QTest::newRow("system's") << QStringLiteral("SQL Server")
                                  << QStringLiteral("DRIVER={SQL Server};SERVER=db01\\SQL,1500;DATABASE=ypgl;UID=sa;"
                                                    "PWD={p;w}}d};");
        QTest::newRow("17") << QStringLiteral("ODBC Driver 17 for SQL Server")
                            << QStringLiteral("DRIVER={ODBC Driver 17 for SQL Server};SERVER=db01\\SQL,1500;"
                                              "DATABASE=ypgl;UID=sa;PWD={p;w}}d};");
        // 18 would otherwise insist on a trusted server certificate.
        QTest::newRow("18") << QStringLiteral("ODBC Driver 18 for SQL Server")
                            << QStringLiteral("DRIVER={ODBC Driver 18 for SQL Server};SERVER=db01\\SQL,1500;"
                                              "Encrypt=no;DATABASE=ypgl;UID=sa;PWD={p;w}}d};");
    }
    void microsoftDriverForm()
    {
        QFETCH(QString, driver);
        QFETCH(QString, expected);
        // Data Source is expected to reach SERVER as it stands, port and instance included.
        // Initial Catalog becomes DATABASE, and the provider part is dropped. User and password
        // come from the call, not from this string.
        ConnectionAttributes a = ConnectionAttributes::parse(
            QStringLiteral("Provider=SQLOLEDB.1;Data Source=db01\\SQL,1500;Initial Catalog=ypgl"));
        QCOMPARE(odbc::sqlServerConnectionString(a, QStringLiteral("sa"), QStringLiteral("p;w}d"), driver), expected);
    }
};

QTEST_GUILESS_MAIN(TestOdbcDriver)
#include "tst_odbcdriver.moc"
