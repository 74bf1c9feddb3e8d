// The provider layer: connection strings, the SQLite file provider with
// its date handling, and the ODBC result path through the real SQLite3
// ODBC driver.
#include <QFile>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

#include "core/work/AppError.h"
#include "core/database/ColumnTypes.h"
#include "core/database/Connection.h"
#include "core/database/ConnectionString.h"
#include "core/database/DateParameters.h"
#include "core/database/OdbcProvider.h"
#include "core/records/RecordSql.h"
#include "core/text/Regional.h"
#include "core/work/Work.h"
#include "support/BoundedSelect.h"
#include "support/SqliteFixture.h"
#include "support/TestSupport.h"

// Registers ColumnKind so that data columns can hold it and QFETCH or QTEST can read it back, as
// in mapsDeclaredTypes.
Q_DECLARE_METATYPE(ColumnKind)

namespace
{

// The path is appended bare, so it must need no quoting; quotesValues builds such strings through
// quotedConnectionValue instead. The tests pass SQLite files through it and Connection still opens
// them, so the form of the string does not choose the file format.
QString accessString(const QString &path)
{
    return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + path +
           QStringLiteral(";Persist Security Info=False;Jet OLEDB:Database Password=47521746");
}

// Purchase headers with every stored form of a date-time around the end of
// January 2024.
const QStringList headerRows = {
    QStringLiteral("create table RKD_ZB (ID varchar(16), RQ datetime, DWMC varchar(60), SH varchar(1))"),
    QStringLiteral("insert into RKD_ZB values ('before', '2023-12-31 23:59:59', 'a', 'T')"),
    QStringLiteral("insert into RKD_ZB values ('start', '2024-01-01 00:00:00.000', 'a', 'T')"),
    QStringLiteral("insert into RKD_ZB values ('mid', '2024-01-15 09:00:00', 'a', 'F')"),
    QStringLiteral("insert into RKD_ZB values ('end', '2024-01-31 00:00:00.000', 'a', 'T')"),
    QStringLiteral("insert into RKD_ZB values ('end2', '2024-01-31 00:00:00', 'a', 'T')"),
    QStringLiteral("insert into RKD_ZB values ('later', '2024-01-31 14:30:05', 'a', 'T')"),
    QStringLiteral("insert into RKD_ZB values ('after', '2024-02-01 00:00:00', 'a', 'T')"),
};

// Drains the query forward and keeps the first column of each row in result order; the cursor is
// used up, so a second call on the same result returns an empty list.
QStringList ids(QueryResult &result)
{
    QStringList out;
    while (result.query->next())
        out << result.query->value(0).toString();
    return out;
}

} // namespace

// Every test shares the business database in dir, built once in initTestCase. The tests that
// change the regional settings put the test settings back at their end.
class TestConnection : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        useTestRegionalSettings();
        QVERIFY(dir.isValid());
        // Holds RKD_ZB with its date-time rows and T with one row for each declared type, both in
        // the same file.
        businessDb = dir.filePath(QStringLiteral("business.sqlite"));
        writeSqliteDatabase(businessDb, headerRows);
        // The second call adds T next to RKD_ZB in the same file; later tests read both tables
        // through one connection. The single row of T, ID 'a' with SL 12.5, is what the cancel
        // test and the ODBC test read back.
        writeSqliteDatabase(
            businessDb,
            {QStringLiteral("create table T (ID varchar(16), RQ datetime, SL decimal(12,2), KC numeric(9), "
                            "JE money, F float, N integer, B blob)"),
             QStringLiteral(
                 "insert into T values ('a', '2024-01-31 00:00:00.000', 12.5, 7, 2.25, 1.5, 3, x'00')")});
    }

    void parsesConnectionStrings()
    {
        // Keys are looked up without regard to case: "PROVIDER" finds "Provider".
        const auto a = ConnectionAttributes::parse(QStringLiteral(
            "Provider=SQLOLEDB.1;Persist Security Info=False;Initial Catalog=a;b=c;Data Source= srv ;"
            "data source=later;flag"));
        QCOMPARE(a.value(QStringLiteral("PROVIDER")), QStringLiteral("SQLOLEDB.1"));
        // A ";" inside a value splits it, exactly as the string is given.
        QCOMPARE(a.value(QStringLiteral("Initial Catalog")), QStringLiteral("a"));
        QCOMPARE(a.value(QStringLiteral("b")), QStringLiteral("c"));
        // The last of two attributes of one name counts; blanks are dropped.
        QCOMPARE(a.value(QStringLiteral("Data Source")), QStringLiteral("later"));
        QVERIFY(a.contains(QStringLiteral("flag")));
        // All seven attributes stay in all(), both spellings of Data Source and the bare "flag"
        // without '=' included, even though value() returns only the later Data Source.
        QCOMPARE(a.all().size(), 7);
    }

    // A file path goes into the string in quotes where it must and comes
    // out whole; a path that can stand bare stands bare.
    void quotesValues_data()
    {
        // Each row pairs a value with the text quotedConnectionValue must write for it. Bare when
        // nothing needs protecting (non-ASCII letters and '=' included); double quotes for ';', a
        // single quote or outer blanks; single quotes for a value holding double quotes; double
        // quotes with each inner double quote doubled when both kinds occur.
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("written");
        QTest::newRow("plain") << "D:\\药店\\data.mdb"
                               << "D:\\药店\\data.mdb";
        QTest::newRow(";") << "D:\\药店;旧\\data.mdb"
                           << "\"D:\\药店;旧\\data.mdb\"";
        QTest::newRow("'") << "/home/o'brien/a.db"
                           << "\"/home/o'brien/a.db\"";
        QTest::newRow("\"") << "/tmp/a\";b\".db"
                            << "'/tmp/a\";b\".db'";
        QTest::newRow("both quotes") << "/tmp/'a\";b\".db"
                                     << "\"/tmp/'a\"\";b\"\".db\"";
        QTest::newRow("outer blanks") << " a.db "
                                      << "\" a.db \"";
        QTest::newRow("= inside") << "/tmp/a=b.db"
                                  << "/tmp/a=b.db";
    }
    void quotesValues()
    {
        QFETCH(QString, value);
        // The written form must match exactly, and it must then parse back to the very value.
        QTEST(quotedConnectionValue(value), "written");
        // The blank placed after the value, outside any quotes, must be dropped, while blanks
        // inside quotes survive, as the "outer blanks" row shows.
        const auto a = ConnectionAttributes::parse(
            QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + quotedConnectionValue(value) +
            QStringLiteral(" ;Persist Security Info=False;Jet OLEDB:Database Password=47521746"));
        QCOMPARE(a.value(QStringLiteral("Data Source")), value);
        QCOMPARE(a.value(QStringLiteral("Jet OLEDB:Database Password")), QStringLiteral("47521746"));
        // Four attributes prove that a ';' inside quotes did not split the value.
        QCOMPARE(a.all().size(), 4);
    }

    // A quote that does not close its value leaves the value as written.
    void readsUnclosedQuote()
    {
        // The ';' still ends the value, and the lone quote stays part of it instead of being taken
        // as quoting.
        const auto a = ConnectionAttributes::parse(QStringLiteral("Initial Catalog='ab;Data Source=x"));
        QCOMPARE(a.value(QStringLiteral("Initial Catalog")), QStringLiteral("'ab"));
        QCOMPARE(a.value(QStringLiteral("Data Source")), QStringLiteral("x"));
    }

    void readsServerNames_data()
    {
        // A port of 0 and an empty instance mean that none was given.
        QTest::addColumn<QString>("dataSource");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("instance");
        QTest::addColumn<int>("port");
        // Empty, "(local)" in any case and "." all name this machine as 127.0.0.1. A comma puts
        // the port after the host, a backslash puts the instance after it, and a "tcp:" prefix is
        // dropped. The last row has both an instance and a port.
        QTest::newRow("empty") << ""
                               << "127.0.0.1"
                               << "" << 0;
        QTest::newRow("host") << "db.example"
                              << "db.example"
                              << "" << 0;
        QTest::newRow("host,port") << "10.0.0.5,1500"
                                   << "10.0.0.5"
                                   << "" << 1500;
        QTest::newRow("host\\instance") << "srv\\SQLEXPRESS"
                                        << "srv"
                                        << "SQLEXPRESS" << 0;
        QTest::newRow("(local)") << "(LOCAL)"
                                 << "127.0.0.1"
                                 << "" << 0;
        QTest::newRow(".\\instance") << ".\\SQLEXPRESS"
                                     << "127.0.0.1"
                                     << "SQLEXPRESS" << 0;
        QTest::newRow("tcp:host,port") << "tcp:srv,2000"
                                       << "srv"
                                       << "" << 2000;
        QTest::newRow("instance,port") << "srv\\A,1600"
                                       << "srv"
                                       << "A" << 1600;
    }
    void readsServerNames()
    {
        QFETCH(QString, dataSource);
        const odbc::ServerAddress address = odbc::parseServer(dataSource);
        QTEST(address.host, "host");
        QTEST(address.instance, "instance");
        QTEST(address.port, "port");
    }

    void buildsSqlServerOdbcString()
    {
        const auto a = ConnectionAttributes::parse(QStringLiteral(
            "Provider=SQLOLEDB.1;Persist Security Info=False;Initial Catalog=进货库;Data Source=srv,1500"));
        // Initial Catalog becomes DATABASE, and the host and port of Data Source become SERVER and
        // PORT. The password is written inside braces because it contains ';'.
        QCOMPARE(odbc::sqlServerConnectionString(a, QStringLiteral("sa"), QStringLiteral("p;w}d")),
                 QStringLiteral("DRIVER={FreeTDS};SERVER=srv;PORT=1500;TDS_Version=7.4;ClientCharset=UTF-8;"
                                "DATABASE=进货库;UID=sa;PWD={p;w}d};"));
        // A named instance stays whole in SERVER with no PORT; without a catalog there is no
        // DATABASE, and an empty password still gives "PWD=;".
        const auto named =
            ConnectionAttributes::parse(QStringLiteral("Provider=SQLOLEDB.1;Data Source=srv\\INST"));
        QCOMPARE(odbc::sqlServerConnectionString(named, QStringLiteral("sa"), QString()),
                 QStringLiteral(
                     "DRIVER={FreeTDS};SERVER=srv\\INST;TDS_Version=7.4;ClientCharset=UTF-8;UID=sa;PWD=;"));
    }

    void mapsDeclaredTypes_data()
    {
        QTest::addColumn<QString>("declared");
        QTest::addColumn<ColumnKind>("kind");
        QTest::addColumn<int>("precision");
        QTest::addColumn<int>("scale");
        // Precision and scale are -1 for every kind but Decimal. Type names match in any case and
        // with blanks inside the parentheses. NUMERIC(9) gets scale 0; MONEY and CURRENCY become
        // Decimal(19,4). VARBINARY and BOOLEAN, the Access spellings, map like varbinary and bit.
        // BLOB and an empty declaration fall to Other.
        QTest::newRow("varchar") << "VARCHAR(50)" << ColumnKind::Text << -1 << -1;
        QTest::newRow("nvarchar") << "nvarchar(30)" << ColumnKind::Text << -1 << -1;
        QTest::newRow("datetime") << "DATETIME" << ColumnKind::DateTime << -1 << -1;
        QTest::newRow("date") << "date" << ColumnKind::DateTime << -1 << -1;
        QTest::newRow("decimal(12,2)") << "DECIMAL(12, 2)" << ColumnKind::Decimal << 12 << 2;
        QTest::newRow("numeric(9)") << "NUMERIC(9)" << ColumnKind::Decimal << 9 << 0;
        QTest::newRow("money") << "MONEY" << ColumnKind::Decimal << 19 << 4;
        QTest::newRow("currency") << "CURRENCY" << ColumnKind::Decimal << 19 << 4;
        QTest::newRow("integer") << "INTEGER" << ColumnKind::Integer << -1 << -1;
        QTest::newRow("double") << "DOUBLE PRECISION" << ColumnKind::Float << -1 << -1;
        QTest::newRow("real") << "REAL" << ColumnKind::Float << -1 << -1;
        QTest::newRow("varbinary") << "varbinary" << ColumnKind::Bytes << -1 << -1;
        QTest::newRow("access binary") << "VARBINARY(510)" << ColumnKind::Bytes << -1 << -1;
        QTest::newRow("bit") << "bit" << ColumnKind::Boolean << -1 << -1;
        QTest::newRow("access yes/no") << "BOOLEAN" << ColumnKind::Boolean << -1 << -1;
        QTest::newRow("blob") << "BLOB" << ColumnKind::Other << -1 << -1;
        QTest::newRow("none") << "" << ColumnKind::Other << -1 << -1;
    }
    void mapsDeclaredTypes()
    {
        QFETCH(QString, declared);
        // The column name plays no part in the mapping; only the declared type does.
        const ColumnInfo column = columnFromDeclaredType(QStringLiteral("c"), declared);
        QTEST(column.kind, "kind");
        QTEST(column.precision, "precision");
        QTEST(column.scale, "scale");
    }

    void opensSqliteFileReadOnly()
    {
        Connection connection;
        QVERIFY(!connection.connected());
        connection.open(accessString(businessDb));
        QVERIFY(connection.connected());

        // The kinds come from the declared types of T: numeric(9) and money count as Decimal,
        // while blob and the computed SL*2, which has no declared type, count as Other.
        QueryResult result =
            connection.select(QStringLiteral("select ID,RQ,SL,KC,JE,F,N,B,SL*2 as E from T"));
        const std::vector<ColumnKind> kinds = {ColumnKind::Text,    ColumnKind::DateTime, ColumnKind::Decimal,
                                               ColumnKind::Decimal, ColumnKind::Decimal,  ColumnKind::Float,
                                               ColumnKind::Integer, ColumnKind::Other,    ColumnKind::Other};
        QCOMPARE(result.columns.size(), kinds.size());
        for (size_t i = 0; i < kinds.size(); ++i)
            QCOMPARE(result.columns[i].kind, kinds[i]);
        QCOMPARE(result.columns[2].name, QStringLiteral("SL"));
        QCOMPARE(result.columns[2].precision, 12);
        QCOMPARE(result.columns[2].scale, 2);
        QVERIFY(result.query->next());
        QCOMPARE(result.query->value(0).toString(), QStringLiteral("a"));
        // Releases the statement before the write attempts below, so that no result of this
        // connection stays active.
        result.query.reset();

        // Never writes the business database...
        try {
            // The file is opened read-only, so even a delete passed to select is refused; SQLite's
            // own "readonly" wording reaches the message.
            connection.select(QStringLiteral("delete from T"));
            QFAIL("a write went through");
        } catch (const AppError &e) {
            QVERIFY2(e.message().contains(QLatin1String("readonly")), qPrintable(e.message()));
        }
        // ...and never locks its owner out.
        writeSqliteDatabase(businessDb,
                            {QStringLiteral("create table Owner (x)"), QStringLiteral("drop table Owner")});

        connection.close();
        QVERIFY(!connection.connected());
        // A second close of an already closed connection must pass without an exception.
        connection.close();
    }

    void rejectsFilesThatAreNoDatabase_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        // Each row gives a file name, its content and a fragment the error message must contain.
        // The contents "cut", "head" and "jet" are markers that the test body replaces with real
        // bytes.
        QTest::newRow("text") << "notes.txt" << QByteArray("进货记录\r\nline two\r\n")
                              << "无法识别的数据库格式";
        QTest::newRow("empty") << "empty.mdb" << QByteArray() << "无法识别的数据库格式";
        QTest::newRow("truncated sqlite") << "cut.sqlite" << QByteArray("cut") << "已损坏";
        QTest::newRow("sqlite header only") << "head.sqlite" << QByteArray("head") << "已损坏";
        QTest::newRow("folder") << "folder" << QByteArray() << "文件夹";
        QTest::newRow("missing") << "missing.mdb" << QByteArray() << "无法打开数据库文件";
        QTest::newRow("jet header, no pages") << "jet.mdb" << QByteArray("jet") << "Access";
    }
    void rejectsFilesThatAreNoDatabase()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        const QString path = dir.filePath(name);
        QByteArray bytes = content;
        QFile whole(businessDb);
        QVERIFY(whole.open(QIODevice::ReadOnly));
        // Half of the real database keeps a valid header while pages are missing. Sixty bytes fall
        // short of SQLite's 100-byte header.
        if (content == "cut")
            bytes = whole.readAll().left(int(whole.size() / 2)); // whole pages missing
        else if (content == "head")
            bytes = whole.read(60);
        else if (content == "jet") // a Jet 4 signature and nothing behind it
            bytes = QByteArray("\0\1\0\0Standard Jet DB\0", 20) + QByteArray(4076, '\0');
        // The folder row makes a directory in place of a file, and the missing row writes nothing,
        // so these two cases are tested against a path that is no regular file.
        if (name == QLatin1String("folder"))
            QVERIFY(QDir(dir.path()).mkpath(name));
        else if (name != QLatin1String("missing.mdb")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }

        Connection connection;
        try {
            connection.open(accessString(path));
            QFAIL("opened a file that is no database");
        } catch (const AppError &e) {
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        }
        // A failed open must leave the connection closed, not half open.
        QVERIFY(!connection.connected());
    }

    void reportsProviderAndQueryErrors()
    {
        Connection connection;
        // select before any open throws instead of running, and an unknown provider is refused at
        // open.
        QVERIFY_THROWS_EXCEPTION(AppError, connection.select(QStringLiteral("select 1")));
        QVERIFY_THROWS_EXCEPTION(AppError,
                                 connection.open(QStringLiteral("Provider=Nowhere.1;Data Source=x")));
        connection.open(accessString(businessDb));
        try {
            connection.select(QStringLiteral("select ID from RKD_ZX"));
            QFAIL("query on a missing table ran");
        } catch (const AppError &e) {
            // SQLite's own error text is passed through in the message.
            QVERIFY2(e.message().contains(QLatin1String("no such table: RKD_ZX")), qPrintable(e.message()));
        }
    }

    void findsDateParameters_data()
    {
        QTest::addColumn<QString>("sql");
        // The operator is read with the column on its left: >= and < give L, > and <= give U, =
        // gives E, and between gives L to its first parameter and U to its second. With the
        // parameter first the operator is mirrored, so ":b > RQ" counts as "RQ < :b" and gives L.
        QTest::addColumn<QString>("expected"); // name:bound, sorted
        QTest::newRow("between, aliased") << "select Z.ID from RKD_ZB Z,RKD_MX M where Z.ID=M.ID and Z.RQ "
                                             "between :rq1 and :rq2\r\nand Z.SH=:sh"
                                          << "rq1:L rq2:U";
        QTest::newRow("as alias, not between") << "select * from RKD_ZB as Z where Z.RQ not between :a and :b"
                                               << "a:L b:U";
        QTest::newRow("comparisons")
            << "select * from RKD_ZB where RQ >= :a and RQ < :b and RQ > :c and RQ <= :d"
            << "a:L b:L c:U d:U";
        QTest::newRow("parameter first")
            << "select * from RKD_ZB where :a <= RQ and :b > RQ and :c >= RQ and :d < RQ and :e = RQ"
            << "a:L b:L c:U d:U e:E";
        // Only direct comparisons with a date-time column count. Text columns, columns inside a
        // function, parameters inside an expression, parameters in literals or comments, and an
        // alias that names no table in the statement all give nothing.
        QTest::newRow("text column") << "select * from RKD_ZB where DWMC between :a and :b and ID = :c"
                                     << "";
        QTest::newRow("expressions") << "select * from RKD_ZB where date(RQ) = :a and RQ = :b || 'x'"
                                     << "";
        QTest::newRow("literal and comment")
            << "select * from RKD_ZB where DWMC = ':x' -- RQ = :y\n and /* RQ = :z */ ID = :w"
            << "";
        QTest::newRow("unknown alias") << "select * from RKD_ZB Z where Q.RQ = :a"
                                       << "";
    }
    void findsDateParameters()
    {
        QFETCH(QString, sql);
        QFETCH(QString, expected);
        // Gives a declared type only for RKD_ZB, DATETIME for RQ and a text type for its other
        // columns; every other table, such as RKD_MX behind alias M, gets an empty type and so
        // yields no date parameter.
        const auto lookup = [](const QString &table, const QString &column) {
            if (table.compare(QLatin1String("RKD_ZB"), Qt::CaseInsensitive) != 0)
                return QString();
            return column.compare(QLatin1String("RQ"), Qt::CaseInsensitive) == 0
                       ? QStringLiteral("DATETIME")
                       : QStringLiteral("VARCHAR(16)");
        };
        const auto found = findDateParameters(sql, lookup);
        QStringList actual;
        for (auto it = found.cbegin(); it != found.cend(); ++it)
            actual << it.key() + QLatin1Char(':') +
                          QLatin1Char(it.value() == DateBound::Lower   ? 'L'
                                      : it.value() == DateBound::Upper ? 'U'
                                                                       : 'E');
        // Sorting makes the expected text independent of the order in which found yields its
        // entries.
        actual.sort();
        QCOMPARE(actual.join(QLatin1Char(' ')), expected);
    }

    void comparesDatesAsSqlServer_data()
    {
        QTest::addColumn<QString>("shortDate");
        QTest::addColumn<QString>("condition");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("expected");
        // The rows run with these short date formats. The slashes row shows that leading zeros are
        // read under "yyyy/M/d". Strict bounds keep only mid, because both midnights are excluded.
        // A time of day in the text is compared exactly, which leaves only 'later'.
        QTest::newRow("between, midnight of the end day in, later out") << "yyyy-M-d"
                                                                        << "Z.RQ between :rq1 and :rq2"
                                                                        << "2024-1-1"
                                                                        << "2024-1-31"
                                                                        << "start mid end2 end";
        QTest::newRow("slashes") << "yyyy/M/d"
                                 << "Z.RQ between :rq1 and :rq2"
                                 << "2024/1/31"
                                 << "2024/01/31"
                                 << "end2 end";
        QTest::newRow("start after end") << "yyyy-M-d"
                                         << "Z.RQ between :rq1 and :rq2"
                                         << "2024-2-1"
                                         << "2024-1-1"
                                         << "";
        QTest::newRow("strict bounds") << "yyyy-M-d"
                                       << "Z.RQ > :rq1 and Z.RQ < :rq2"
                                       << "2024-1-1"
                                       << "2024-1-31"
                                       << "mid";
        QTest::newRow("time of day") << "yyyy-M-d"
                                     << "Z.RQ >= :rq1 and :rq2 >= Z.RQ"
                                     << "2024-1-31 14:30:05"
                                     << "2024-01-31 14:30:05"
                                     << "later";
    }
    void comparesDatesAsSqlServer()
    {
        QFETCH(QString, shortDate);
        QFETCH(QString, condition);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, expected);
        RegionalSettings regional = regionalSettings();
        regional.shortDateFormat = shortDate;
        setRegionalSettings(regional);

        Connection connection;
        connection.open(accessString(businessDb));
        // The parameter names are given both with and without the leading colon, and the condition
        // is joined with CRLF, so select must accept both name forms and either kind of line
        // break.
        QueryResult result =
            connection.select(QStringLiteral("select Z.ID from RKD_ZB Z where ") + condition +
                                  QStringLiteral("\r\norder by Z.RQ,Z.ID"),
                              {{QStringLiteral("rq1"), first}, {QStringLiteral(":rq2"), second}});
        QCOMPARE(ids(result).join(QLatin1Char(' ')), expected);
        useTestRegionalSettings();
    }

    // The range holds whole days, bound as dates: every stored form of an
    // instant of the start day up to the end day's last instant is in, the
    // day before and the day after's midnight are out, whether the column
    // declares a date type or none, and whatever the user's date format
    // (two-digit years included).
    void wholeDaysOnSqlite_data()
    {
        QTest::addColumn<QString>("declared");
        QTest::addColumn<QString>("locale");
        // Four rows: a declared datetime column or a column without a type, each under a Chinese
        // and a German locale, the German one with two-digit years in its short date format.
        for (const char *type : {"datetime", ""})
            for (const char *locale : {"zh_CN", "de_DE"})
                QTest::addRow("%s, %s", *type ? type : "no type", locale) << type << locale;
    }
    void wholeDaysOnSqlite()
    {
        QFETCH(QString, declared);
        QFETCH(QString, locale);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("bounds.sqlite"));
        QStringList statements = {QStringLiteral("create table RKD_ZB (ID varchar(16), RQ %1)").arg(declared)};
        // The b rows lie just before the start day, in fractional-second forms up to seven digits
        // and with a 'T' separator. The s rows are forms of the start day's midnight. The e rows
        // spread over the end day up to its last microsecond. The a rows are forms of the day
        // after's midnight.
        const QList<QPair<const char *, const char *>> bills = {
            {"b1", "2024-01-04 23:59:59.999"},  {"b2", "2024-01-04T23:59:59.9999999"},
            {"s1", "2024-01-05"},               {"s2", "2024-01-05 00:00:00"},
            {"s3", "2024-01-05T00:00:00.000"},  {"e1", "2024-01-12 00:00:00"},
            {"e2", "2024-01-12T12:00"},         {"e3", "2024-01-12 23:59:59.999999"},
            {"e4", "2024-01-12T23:59:59"},      {"e5", "2024-01-12"},
            {"a1", "2024-01-13"},               {"a2", "2024-01-13 00:00:00"},
            {"a3", "2024-01-13T00:00:00.000"},  {"y2030", "2030-01-15 10:00:00"},
            {"y1930", "1930-01-15 10:00:00"},
        };
        for (const auto &[id, at] : bills)
            statements << QStringLiteral("insert into RKD_ZB values ('%1', '%2')").arg(id, at);
        writeSqliteDatabase(path, statements);
        setRegionalSettings(RegionalSettings::fromLocale(QLocale(locale)));
        Connection connection;
        connection.open(accessString(path));
        const auto in = [&](QDate from, QDate to) {
            QueryResult r = connection.select(
                QStringLiteral("select Z.ID from RKD_ZB Z where Z.RQ>=:rq1 and Z.RQ<:rq2 order by Z.ID"),
                dateRangeParameters(from, to));
            return ids(r).join(u' ');
        };
        // Ids come back sorted, so the e rows list before the s rows. A range of a single day
        // keeps only that day's rows, and a range whose start follows its end gives nothing.
        QCOMPARE(in(QDate(2024, 1, 5), QDate(2024, 1, 12)), QStringLiteral("e1 e2 e3 e4 e5 s1 s2 s3"));
        QCOMPARE(in(QDate(2024, 1, 12), QDate(2024, 1, 12)), QStringLiteral("e1 e2 e3 e4 e5"));
        QCOMPARE(in(QDate(2024, 1, 13), QDate(2024, 1, 4)), QString());
        // A two-digit year of 30 could stand for 1930 or 2030; each of the two rows must be found
        // only in its own year's range.
        QCOMPARE(in(QDate(2030, 1, 1), QDate(2030, 1, 31)), QStringLiteral("y2030"));
        QCOMPARE(in(QDate(1930, 1, 1), QDate(1930, 1, 31)), QStringLiteral("y1930"));
        useTestRegionalSettings();
    }

    void rejectsUnreadableDateTexts_data()
    {
        QTest::addColumn<QString>("text");
        // A word, an empty text, a day that does not exist, and a date in a format other than the
        // user's short date format.
        QTest::newRow("word") << "yesterday";
        QTest::newRow("empty") << "";
        QTest::newRow("no such day") << "2024-2-30";
        QTest::newRow("other format") << "31.01.2024";
    }
    void rejectsUnreadableDateTexts()
    {
        QFETCH(QString, text);
        Connection connection;
        connection.open(accessString(businessDb));
        try {
            connection.select(
                QStringLiteral("select Z.ID from RKD_ZB Z where Z.RQ between :rq1 and :rq2"),
                {{QStringLiteral("rq1"), text}, {QStringLiteral("rq2"), QStringLiteral("2024-1-31")}});
            QFAIL("an unreadable date text gave a result");
        } catch (const AppError &e) {
            // The whole message must equal dateConversionError for the text, so the failing text
            // appears in it.
            QCOMPARE(e.message(), dateConversionError(text));
        }
    }

    // A cancel that comes after the last look for one and before the
    // statement runs is not lost: SQLite stops the statement while it runs,
    // ODBC cancels it again until it returns. The statement would run for
    // hours; a lost cancel fails the test at its limit, which leaves the
    // statement running rather than wait for it.
    void cancelJustBeforeExecute_data()
    {
        // Counts to 10^12 through a recursive CTE, a statement that needs no table and keeps
        // running until it is stopped.
        const QString hours = QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n "
                                             "where i < 1000000000000) select count(*) from n");
        QTest::addColumn<QString>("connection");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("next");
        // "a" is the single ID of T, read by the follow-up select on the same connection after the
        // cancel.
        QTest::newRow("SQLite file") << accessString(businessDb) << hours << "a";
        // An ODBC database's reader ends with the cancel, and its connection
        // with it: the next command opens its own.
        QTest::newRow("ODBC") << QStringLiteral("Driver={SQLite3};Database=") + businessDb << hours << "";
    }
    void cancelJustBeforeExecute()
    {
        QFETCH(QString, connection);
        QFETCH(QString, sql);
        const BoundedSelect r = cancelAtTheSeam(connection, sql, 20000, QStringLiteral("select ID from T"));
        // StillRunning is checked first, so a lost cancel gets its own message instead of the
        // error text of the general check below.
        QVERIFY2(r.end != SelectEnd::StillRunning, "the cancel was lost: the statement runs on");
        QVERIFY2(r.end == SelectEnd::Cancelled, qPrintable(r.error));
        // The connection serves the next statement, or says it is closed.
        QTEST(r.next, "next");
        if (r.next.isEmpty())
            QVERIFY2(r.error.contains(QStringLiteral("对象关闭")), qPrintable(r.error));
    }

    // The ODBC result path, as SQL Server takes it, through a real ODBC
    // driver: decimals arrive there as text, dates as date-times.
    void readsOdbcResultColumns()
    {
        Connection connection;
        // Opens the same file through the SQLite3 ODBC driver, so the results take the ODBC path
        // instead of the file provider.
        connection.open(QStringLiteral("Driver={SQLite3};Database=") + businessDb);
        QVERIFY(connection.connected());
        QueryResult result = connection.select(QStringLiteral("select ID,RQ,SL,F,N,JE from T where ID=:id"),
                                               {{QStringLiteral("id"), QStringLiteral("a")}});
        const std::vector<ColumnKind> kinds = {ColumnKind::Text,  ColumnKind::DateTime, ColumnKind::Decimal,
                                               ColumnKind::Float, ColumnKind::Integer,  ColumnKind::Decimal};
        QCOMPARE(result.columns.size(), kinds.size());
        for (size_t i = 0; i < kinds.size(); ++i)
            QCOMPARE(result.columns[i].kind, kinds[i]);
        // JE is declared money, so its scale is 4 here too.
        QCOMPARE(result.columns[5].scale, 4);
        const std::vector<QStringList> rows = resultTexts(result);
        QCOMPARE(rows.size(), std::size_t(1));
        QCOMPARE(rows[0].value(0), QStringLiteral("a"));
        // SL comes back as the text "12.5", with no rounding through a double.
        QCOMPARE(rows[0].value(2), QStringLiteral("12.5"));

        try {
            connection.select(QStringLiteral("select NoColumn from T"));
            QFAIL("a bad query ran");
        } catch (const AppError &e) {
            // The error text of the driver passes through the ODBC path as it does through the
            // file provider.
            QVERIFY2(e.message().contains(QLatin1String("no such column")), qPrintable(e.message()));
        }
    }

private:
    // Created with the test object, so it already exists when initTestCase runs; QTemporaryDir
    // removes the folder and the business database when the object is destroyed.
    QTemporaryDir dir;
    QString businessDb;
};

// Uses a QCoreApplication without a GUI, which is all that Qt SQL needs; the moc include below is
// required because the test class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestConnection)
#include "tst_connection.moc"
