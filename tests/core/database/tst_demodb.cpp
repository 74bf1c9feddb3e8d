// The demo database generator: a sound SQLite file with the tables and
// column types the record queries read, the same for the same seed, and
// every awkward case the program must cope with.
#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "core/database/Connection.h"
#include "core/text/Regional.h"
#include "platform/Gbk.h"
#include "support/SqliteFixture.h"
#include "support/TestSupport.h"

namespace
{

// Fixed "today" passed to every generator run through --today, so the generated dates never depend
// on the clock and the digests of separate runs can be compared.
const QDate today(2025, 3, 1);

// The purchase query as the summarize command runs it.
const QString purchases = QStringLiteral(
    "select Z.ID,Z.RQ,Z.DWMC,M.YPMC,M.YPGG,M.JXMC,Y.PZWH,M.SCCJ,M.JLDW,M.SL,M.SCPH,M.YXQZ\r\n"
    "from RKD_ZB Z,RKD_MX M,BM_YP Y where Z.ID=M.ID and M.YPBM=Y.BM and Z.RQ between :rq1 and :rq2\r\n"
    "and (Y.BJ is null or Y.BJ<>'*')\r\n"
    "and Z.SH='T' order by M.ID,M.XH\r\n");

// Runs the demo generator and returns its exit code. A run that takes longer than two minutes, or
// that does not exit normally, gives -1, which matches none of the expected codes.
int run(const QStringList &arguments)
{
    QProcess process;
    process.start(demoGeneratorPath(), arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

// SHA-256 of the whole file, used to compare generator outputs byte for byte. A file that cannot
// be opened yields an empty array.
QByteArray digest(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly)
               ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
               : QByteArray();
}

} // namespace

class TestDemoDb : public QObject
{
    Q_OBJECT

private slots:
    // Builds the one database that the other slots read: seed 7, 400 lines and the fixed today.
    // Later slots reach it only through connection and value().
    void initTestCase()
    {
        useTestRegionalSettings();
        QVERIFY(dir.isValid());
        path = dir.filePath(QStringLiteral("demo.sqlite"));
        QCOMPARE(run({path, QStringLiteral("--seed"), QStringLiteral("7"), QStringLiteral("--lines"),
                      QStringLiteral("400"), QStringLiteral("--today"), today.toString(Qt::ISODate)}),
                 0);
        connection.open(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + path);
    }

    void isSoundAndDeterministic()
    {
        QCOMPARE(value(QStringLiteral("pragma integrity_check")), QStringLiteral("ok"));
        QCOMPARE(value(QStringLiteral("select count(*) from RKD_MX")), QStringLiteral("400"));
        QCOMPARE(value(QStringLiteral("select count(*) from XSD_MX")), QStringLiteral("400"));

        // Determinism check: the same seed and options written to a second file must give
        // identical bytes, while seed 8 must give a different file.
        const QString again = dir.filePath(QStringLiteral("again.sqlite"));
        const QString other = dir.filePath(QStringLiteral("other.sqlite"));
        const QString day = today.toString(Qt::ISODate);
        QCOMPARE(run({again, QStringLiteral("--seed"), QStringLiteral("7"), QStringLiteral("--lines"),
                      QStringLiteral("400"), QStringLiteral("--today"), day}),
                 0);
        QCOMPARE(run({other, QStringLiteral("--seed"), QStringLiteral("8"), QStringLiteral("--lines"),
                      QStringLiteral("400"), QStringLiteral("--today"), day}),
                 0);
        QCOMPARE(digest(again), digest(path));
        QVERIFY(digest(other) != digest(path));

        // An existing file is left alone unless replacing is asked for.
        QCOMPARE(run({again, QStringLiteral("--seed"), QStringLiteral("8"), QStringLiteral("--today"), day}),
                 1);
        QCOMPARE(digest(again), digest(path));
        // A non-numeric --lines must exit with 2 and leave no again.partial file behind.
        QCOMPARE(run({again, QStringLiteral("--lines"), QStringLiteral("many")}), 2);
        QVERIFY(!QFile::exists(again + QStringLiteral(".partial")));
    }

    void hasTheTablesAndTypesTheQueriesRead_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("kinds"); // per column: T text, D date-time, Q decimal(12,2), I integer
        // Each row is "TABLE:columns" with one kind letter per column, in order. For example,
        // RKD_ZB's ID,RQ,DWMC,SH expects text, date-time, text, text.
        QTest::newRow("RKD_ZB") << "RKD_ZB:ID,RQ,DWMC,SH"
                                << "TDTT";
        QTest::newRow("RKD_MX") << "RKD_MX:ID,XH,YPBM,YPMC,YPGG,JXMC,SCCJ,JLDW,SL,SCPH,YXQZ"
                                << "TITTTTTTQTD";
        QTest::newRow("XSD_ZB") << "XSD_ZB:ID,RQ,DWBM,DWMC,SH"
                                << "TDTTT";
        QTest::newRow("XSD_MX") << "XSD_MX:ID,XH,YPBM,YPMC,YPGG,JXMC,SCCJ,JLDW,SL,SCPH,YXQZ"
                                << "TITTTTTTQTD";
        QTest::newRow("BM_YP") << "BM_YP:BM,MC,GG,JXMC,PZWH,SCCJ,JLDW,BJ"
                               << "TTTTTTTT";
        QTest::newRow("KC_KCDTB") << "KC_KCDTB:YPBM,DWBM,KCSL,SCPH,YXQZ,RKRQ"
                                  << "TTQTDD";
        QTest::newRow("BM_WLDW") << "BM_WLDW:BM,MC"
                                 << "TT";
    }
    void hasTheTablesAndTypesTheQueriesRead()
    {
        QFETCH(QString, table);
        QFETCH(QString, kinds);
        // parts[0] is the table and parts[1] the column list, giving for instance "select
        // ID,RQ,DWMC,SH from RKD_ZB".
        const QStringList parts = table.split(QLatin1Char(':'));
        QueryResult result = connection.select(QStringLiteral("select %1 from %2").arg(parts[1], parts[0]));
        // The column count is checked first, so indexing kinds by column position below stays in
        // range.
        QCOMPARE(result.columns.size(), size_t(kinds.size()));
        for (size_t i = 0; i < result.columns.size(); ++i) {
            const ColumnInfo &c = result.columns[i];
            const char want = kinds.at(qsizetype(i)).toLatin1();
            // Maps the reported kind to a letter. A decimal counts as Q only with precision 12 and
            // scale 2; any other type becomes '?', which matches no expected letter.
            const char got = c.kind == ColumnKind::Text                                           ? 'T'
                             : c.kind == ColumnKind::DateTime                                     ? 'D'
                             : c.kind == ColumnKind::Integer                                      ? 'I'
                             : c.kind == ColumnKind::Decimal && c.precision == 12 && c.scale == 2 ? 'Q'
                                                                                                  : '?';
            QVERIFY2(got == want, qPrintable(c.name));
        }
        // Also requires at least one row, so every listed table must be non-empty.
        QVERIFY(result.query->next());
    }

    void holdsTheAwkwardCases_data()
    {
        // Each row holds a query whose first value must be above zero, meaning each awkward case
        // occurs at least once.
        QTest::addColumn<QString>("count"); // a query counting rows that must exist
        QTest::newRow("purchase header F") << "select count(*) from RKD_ZB where SH='F'";
        QTest::newRow("purchase header NULL") << "select count(*) from RKD_ZB where SH is null";
        QTest::newRow("sales header F") << "select count(*) from XSD_ZB where SH='F'";
        QTest::newRow("sales header NULL") << "select count(*) from XSD_ZB where SH is null";
        QTest::newRow("drug *") << "select count(*) from BM_YP where BJ='*'";
        QTest::newRow("drug NULL mark") << "select count(*) from BM_YP where BJ is null";
        QTest::newRow("purchase line, unknown drug")
            << "select count(*) from RKD_MX where YPBM not in (select BM from BM_YP)";
        QTest::newRow("sales line, unknown drug")
            << "select count(*) from XSD_MX where YPBM not in (select BM from BM_YP)";
        QTest::newRow("stock, unknown drug")
            << "select count(*) from KC_KCDTB where YPBM not in (select BM from BM_YP)";
        QTest::newRow("stock, unknown partner")
            << "select count(*) from KC_KCDTB where DWBM not in (select BM from BM_WLDW)";
        // Needs an audited purchase whose supplier name holds &, a <...> pair and a double quote,
        // and whose drug name holds &, <, > and " in that order.
        QTest::newRow("markup in names")
            << "select count(*) from RKD_ZB Z, RKD_MX M where Z.ID=M.ID and Z.SH='T' and Z.DWMC like '%&%' "
               "and Z.DWMC like '%<%>%' and Z.DWMC like '%\"%' and M.YPMC like '%&%<%>%\"%'";
        // RQ values are stored as text in several forms: midnight with milliseconds, midnight
        // without them, and a plain time with seconds.
        QTest::newRow("midnight, with milliseconds")
            << "select count(*) from RKD_ZB where RQ like '% 00:00:00.000'";
        QTest::newRow("midnight") << "select count(*) from XSD_ZB where RQ like '% 00:00:00%'";
        QTest::newRow("14:30:05") << "select count(*) from RKD_ZB where RQ like '% 14:30:05'";
        // Yields 1 only when more than 80% of purchase headers are audited. For example, 81 of 100
        // gives 810 > 800, but exactly 80 gives 800 > 800, which is 0 and fails.
        QTest::newRow("mostly audited")
            << "select (select count(*) from RKD_ZB where SH='T') * 10 > (select count(*) from RKD_ZB) * 8";
    }
    void holdsTheAwkwardCases()
    {
        QFETCH(QString, count);
        QVERIFY2(value(count).toInt() > 0, qPrintable(count));
    }

    void spansTwoYearsUpToToday()
    {
        // Only the first ten characters, the date part, are compared, so the newest purchase must
        // fall on today at any time of day.
        QCOMPARE(value(QStringLiteral("select max(substr(RQ,1,10)) from RKD_ZB")),
                 today.toString(Qt::ISODate));
        // These are text comparisons against ISO dates. Purchases reach back at most 731 days, and
        // sales must reach back further than one year.
        QVERIFY(value(QStringLiteral("select min(RQ) from RKD_ZB")) >=
                today.addDays(-731).toString(Qt::ISODate));
        QVERIFY(value(QStringLiteral("select min(RQ) from XSD_ZB")) <
                today.addYears(-1).toString(Qt::ISODate));
    }

    void namesAreGbkAndOneSupplierIsTooLong()
    {
        // Collects every partner name, plus each drug's text fields joined into one string, so all
        // of them can be checked for GBK encodability.
        QueryResult names = connection.select(QStringLiteral(
            "select MC from BM_WLDW union all select MC||GG||JXMC||PZWH||SCCJ||JLDW from BM_YP"));
        int longNames = 0;
        while (names.query->next()) {
            const std::string text = names.query->value(0).toString().toStdString();
            QVERIFY2(platform::gbk::canEncode(text), text.c_str());
            // Length is measured in GBK bytes, not characters. A long name counts only if it also
            // appears as the supplier on an audited purchase header.
            if (platform::gbk::fromUtf8(text).size() > 50 &&
                value(QStringLiteral("select count(*) from RKD_ZB where SH='T' and DWMC='%1'")
                          .arg(QString::fromStdString(text)))
                        .toInt() > 0)
                ++longNames;
        }
        QVERIFY(longNames > 0);
    }

    // The special documents of the last day, through the purchase query:
    // midnight in, 14:30:05 out, not audited out, "*" and unknown drugs out.
    void lastDayThroughThePurchaseQuery()
    {
        // Both bounds are the same short date text, so the purchase query covers only the last
        // day.
        const QString day = shortDateText(today);
        QueryResult result =
            connection.select(purchases, {{QStringLiteral("rq1"), day}, {QStringLiteral("rq2"), day}});
        QStringList quantities;
        while (result.query->next()) {
            const QString id = result.query->value(0).toString();
            // Documents whose IDs end in 9902, 9903 or 9904 carry the cases the query must drop,
            // so none may appear in the result.
            QVERIFY2(!id.endsWith(QLatin1String("9902")) && !id.endsWith(QLatin1String("9903")) &&
                         !id.endsWith(QLatin1String("9904")),
                     qPrintable(id));
            // Column 9 is M.SL. The query orders by M.ID,M.XH, so the quantities of document 9901
            // arrive in line order and must read 0, 12.5, 100, -2.5.
            if (id.endsWith(QLatin1String("9901")))
                quantities << result.query->value(9).toString();
        }
        QCOMPARE(quantities.join(QLatin1Char(' ')), QStringLiteral("0 12.5 100 -2.5"));
    }

private:
    // Returns the first column of the first row as text, or a null QString when the query returns
    // no rows.
    QString value(const QString &sql)
    {
        QueryResult result = connection.select(sql);
        return result.query->next() ? result.query->value(0).toString() : QString();
    }

    // Holds every file the generator writes during the tests and is removed together with the test
    // object.
    QTemporaryDir dir;
    QString path;
    Connection connection;
};

QTEST_GUILESS_MAIN(TestDemoDb)
#include "tst_demodb.moc"
