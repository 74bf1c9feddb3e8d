/*
 * Checks RecordQuery against small business databases built by makeBusinessDb in a temporary
 * directory. It covers the exact SQL of the purchase, sales and stock queries, the rows their date
 * parameters select, and how cells read back: nulls, texts cut to GBK byte sizes, type mismatches,
 * unreadable dates and GBK-encoded bytes. initTestCase opens one shared Connection and binds the
 * three member queries to it. Tests re-run those queries through run(), which closes before it
 * replaces text and parameters. Tests that need altered data build their own file and use a local
 * Connection and query. The last tests cover cursor walking with controls disabled, and the
 * RecordModel grid over a query.
 */
#include <QRandomGenerator>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "core/work/AppError.h"
#include "core/database/Connection.h"
#include "core/records/RecordModel.h"
#include "core/records/RecordQuery.h"
#include "core/text/Periods.h"
#include "core/text/Regional.h"
#include "support/RecordFixture.h"
#include "support/TestSupport.h"

namespace
{

// Runs a query as the summarize command does: close, text, the days from
// `from` to `to` (in the test's short date format) as its parameters, open.
// A text that is no date goes to the query as that text.
void run(RecordQuery &q, const QStringList &lines, const QString &from = {}, const QString &to = {})
{
    // Closing first lets the text and parameters be replaced, so every call starts from a fresh
    // result whatever the previous test left open.
    q.close();
    q.clearSql();
    // The list must hold at least one line, since the first is read with at().
    q.addSql(lines.at(0));
    for (qsizetype i = 1; i < lines.size(); ++i)
        q.addSql(lines.at(i));
    // Only queries whose text declares rq1 get values. The stock query has no parameters, and
    // setParameter throws AppError on a name the query lacks, so skipping it is required.
    if (q.parameterNames().contains(QStringLiteral("rq1"))) {
        // The pattern takes one- or two-digit months and days, so "2024-1-5" parses. A text such
        // as "2024年1月1日" gives an invalid date.
        const QDate start = QDate::fromString(from, QStringLiteral("yyyy-M-d"));
        const QDate end = QDate::fromString(to, QStringLiteral("yyyy-M-d"));
        // When either date fails to parse, the raw texts are bound unchanged, which lets
        // unreadableDates see how opening reacts to them. With the defaults, both parameters get
        // empty strings.
        const QueryParameters range = start.isValid() && end.isValid()
                                          ? dateRangeParameters(start, end)
                                          : QueryParameters{{QStringLiteral("rq1"), from}, {QStringLiteral("rq2"), to}};
        for (const auto &[name, value] : range)
            q.setParameter(name, value);
    }
    q.open();
}

// Reads one field for rows 0 to rowCount-1 by index, giving the whole column in result order; an
// empty result gives an empty list.
QStringList column(const RecordQuery &q, const QString &field)
{
    QStringList out;
    for (int r = 0; r < q.rowCount(); ++r)
        out << q.fieldByName(field).text(r);
    return out;
}

} // namespace

// Holds the member queries, each named by its component string and built from its field list;
// their state persists from one test function to the next.
class TestRecordQuery : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    // Path of the shared fixture file, inside a temporary directory that is removed with the test
    // object.
    QString dbPath;
    // Opened once and shared by the three member queries below.
    Connection connection;
    RecordQuery cgjl{QStringLiteral("SQL_CGJL"), purchaseFields()};
    RecordQuery xsjl{QStringLiteral("SQL_XSJL"), salesFields()};
    RecordQuery kcjl{QStringLiteral("SQL_KCJL"), stockFields()};

private slots:
    // Regional settings are fixed before anything formats a date or number, because the expected
    // strings depend on them.
    void initTestCase()
    {
        useTestRegionalSettings();
        QVERIFY(dir.isValid());
        dbPath = dir.filePath(QStringLiteral("business.db"));
        // Fills the fixture rows that the later expectations count.
        makeBusinessDb(dbPath);
        connection.open(accessString(dbPath));
        for (RecordQuery *q : {&cgjl, &xsjl, &kcjl})
            q->setConnection(&connection);
    }

    // Compares the full SQL, including its CRLF line ends, so any change to a query's wording is
    // caught.
    void queryTextsToTheLetter()
    {
        cgjl.setSql(purchaseSql());
        QCOMPARE(
            cgjl.sqlText(),
            QStringLiteral(
                "select Z.ID,Z.RQ,Z.DWMC,M.YPMC,M.YPGG,M.JXMC,Y.PZWH,M.SCCJ,M.JLDW,M.SL,M.SCPH,M.YXQZ\r\n"
                "from RKD_ZB Z,RKD_MX M,BM_YP Y where Z.ID=M.ID and M.YPBM=Y.BM and Z.RQ>=:rq1 and "
                "Z.RQ<:rq2\r\n"
                "and (Y.BJ is null or Y.BJ<>'*')\r\n"
                "and Z.SH='T' order by M.ID,M.XH\r\n"));
        // The text compares RQ < :rq2, so the end day can only count whole if rq2 lies past it.
        // The later tests show a one-day range still finding a bill dated 14:30:05.
        QCOMPARE(cgjl.parameterNames(), QStringList({"rq1", "rq2"}));
        QCOMPARE(
            salesSql().at(0),
            "select Z.ID,Z.RQ,Z.DWBM,Z.DWMC,M.YPMC,M.YPGG,M.JXMC,Y.PZWH,M.SCCJ,M.JLDW,M.SL,M.SCPH,M.YXQZ");
        // The sales query differs from purchases only in its first two lines: it has the extra
        // DWBM column and reads the XSD tables. The next check proves that every later line is
        // identical.
        QCOMPARE(salesSql().at(1), "from XSD_ZB Z,XSD_MX M,BM_YP Y where Z.ID=M.ID and M.YPBM=Y.BM and Z.RQ"
                                   ">=:rq1 and Z.RQ<:rq2");
        QCOMPARE(salesSql().mid(2), purchaseSql().mid(2));
        kcjl.setSql(stockSql());
        QCOMPARE(
            kcjl.sqlText(),
            QStringLiteral("select Y.MC as YPMC,Y.GG as YPGG,Y.JXMC,Y.PZWH,Y.SCCJ,Y.JLDW as JLDW,Z.KCSL as "
                           "SL,Z.SCPH,Z.YXQZ,W.MC as DWMC,Z.RKRQ\r\n"
                           "from KC_KCDTB Z,BM_WLDW W,BM_YP Y where Z.DWBM=W.BM and Z.YPBM=Y.BM\r\n"
                           "and (Y.BJ is null or Y.BJ<>'*')\r\n"
                           "order by Z.YPBM,Z.SCPH\r\n"));
        QVERIFY(kcjl.parameterNames().isEmpty());
        // A parameter name the query lacks throws instead of being ignored.
        QVERIFY_THROWS_EXCEPTION(AppError, kcjl.setParameter(QStringLiteral("rq1"), QStringLiteral("x")));
    }

    // QuotedStr wraps a text in single quotes and doubles each quote inside it. "O'Neil" becomes
    // 'O''Neil', a lone quote becomes four quotes, and an empty text becomes two.
    void quoting_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("plain") << "T"
                               << "'T'";
        QTest::newRow("quote inside") << "O'Neil"
                                      << "'O''Neil'";
        QTest::newRow("only a quote") << "'"
                                      << "''''";
        QTest::newRow("empty") << ""
                               << "''";
    }
    void quoting()
    {
        QFETCH(QString, text);
        QFETCH(QString, quoted);
        QCOMPARE(QuotedStr(text), quoted);
    }

    void purchasesAuditedInRangeInOrder()
    {
        run(cgjl, purchaseSql(), "2024-1-1", "2024-1-31");
        // Not audited (F, null), stopped and missing drugs and before the
        // range (23:59:59 of the day before) are left out; the end day
        // counts whole (R006 at 08:00).
        QCOMPARE(column(cgjl, "SCPH"), QStringList({"R001-1", "R001-2", "R002-1", "R005-1", "R006-1"}));
        // A time of midnight is dropped from the text ("2024-1-10"), and other times keep an hour
        // without a leading zero ("8:00:00").
        QCOMPARE(column(cgjl, "RQ"), QStringList({"2024-1-5 14:30:05", "2024-1-5 14:30:05", "2024-1-10",
                                                  "2024-1-31", "2024-1-31 8:00:00"}));
        // A null quantity reads as empty text, and decimals lose trailing zeros ("12.5"). The grid
        // model adds the two places back.
        QCOMPARE(column(cgjl, "SL"), QStringList({"", "12.5", "100", "-2.5", "1"}));
        // PZWH comes from BM_YP through the join on YPBM, not from the bill lines.
        QCOMPARE(column(cgjl, "PZWH"),
                 QStringList({"国药准字Z3", "国药准字H1", "国药准字H1", "国药准字H1", "国药准字H1"}));
    }

    void salesAuditedInRangeInOrder()
    {
        run(xsjl, salesSql(), "2024-1-1", "2024-1-31");
        QCOMPARE(column(xsjl, "SCPH"), QStringList({"S001-1", "S002-1"}));
        // Only the sales query selects DWBM, the customer code.
        QCOMPARE(column(xsjl, "DWBM"), QStringList({"K1", "K2"}));
        QCOMPARE(column(xsjl, "DWMC"), QStringList({"客户甲", "客户乙"}));
    }

    void stockByDrugAndBatch()
    {
        run(kcjl, stockSql());
        // B9 comes before B2 because rows are ordered by drug code first and by batch only within
        // a drug.
        QCOMPARE(column(kcjl, "SCPH"), QStringList({"B1", "B9", "B2"}));
        QCOMPARE(column(kcjl, "YPMC"), QStringList({"阿莫西林胶囊", "阿莫西林胶囊", "板蓝根颗粒"}));
        // A zero quantity stays "0"; it is not turned into an empty text.
        QCOMPARE(column(kcjl, "SL"), QStringList({"0", "7.25", "5"}));
        QCOMPARE(column(kcjl, "RKRQ"), QStringList({"2024-1-1", "2024-1-2 9:15:00", "2024-1-2"}));
        QCOMPARE(column(kcjl, "DWMC"), QStringList({"供货商甲", "供货商甲", "供货商甲"}));
    }

    // Bills at random times of day over March 2025: the thirds of the month
    // hold each bill once between them, last month (seen in April) holds
    // all of them, and each day's "today" holds that day's bills; a bill at
    // the stroke of midnight belongs to the day it begins.
    void periodsPartitionAMonth()
    {
        QStringList extra;
        QHash<QString, QDate> dayOf; // bill -> its day
        // A fixed seed makes every run insert the same bills, so a failure can be reproduced.
        QRandomGenerator random(25);
        // Each bill is audited ('T') and has one line whose batch is its id. Its date is written
        // as text with either 'T' or a space between date and time, so both forms must be read as
        // the same moment.
        const auto bill = [&](const QString &id, const QDateTime &at, const char *separator) {
            extra << QStringLiteral("insert into RKD_ZB values ('%1','%2','P','T')")
                         .arg(id, at.toString(QStringLiteral("yyyy-MM-dd'%1'HH:mm:ss").arg(QLatin1String(separator))))
                  << QStringLiteral("insert into RKD_MX values ('%1',1,'Y1','x','x','x','x','x',1,'%1',null)").arg(id);
            dayOf.insert(id, at.date());
        };
        for (int i = 0; i < 600; ++i) {
            // bounded(31) gives 0 to 30, so the days run from March 1 to 31.
            const QDate day(2025, 3, 1 + int(random.bounded(31)));
            // Every tenth a midnight, the others at any second of the day.
            const QTime time = i % 10 == 0 ? QTime(0, 0) : QTime(0, 0).addSecs(int(random.bounded(86400)));
            // Three-digit zero-padded ids (M000 to M599) keep the bills distinct; the separator
            // alternates between a space for odd i and 'T' for even i.
            bill(QStringLiteral("M%1").arg(i, 3, 10, QLatin1Char('0')), QDateTime(day, time), i % 2 ? " " : "T");
        }
        // FEB, one second before March, and APR, at the first instant of April, must fall outside
        // every March period. In the day-by-day loop each one is found as its own day's bill.
        bill(QStringLiteral("FEB"), QDateTime(QDate(2025, 2, 28), QTime(23, 59, 59)), " ");
        bill(QStringLiteral("APR"), QDateTime(QDate(2025, 4, 1), QTime(0, 0)), " ");
        const QString path = dir.filePath(QStringLiteral("month.db"));
        makeBusinessDb(path, {}, extra);
        Connection c;
        c.open(accessString(path));
        RecordQuery q(QStringLiteral("SQL_CGJL"), purchaseFields());
        q.setConnection(&c);
        // Resolves a preset period name against a given "today", binds its start and end through
        // dateRangeParameters, and returns the ids found.
        const auto billsOf = [&](const QString &item, const QDate &today) {
            const auto period = presetPeriod(item, today);
            q.close();
            q.setSql(purchaseSql());
            for (const auto &[name, value] : dateRangeParameters(period->start, period->end))
                q.setParameter(name, value);
            q.open();
            return column(q, QStringLiteral("ID"));
        };
        // The expected March list comes from dayOf, so FEB and APR are left out.
        QStringList march;
        for (auto it = dayOf.cbegin(); it != dayOf.cend(); ++it)
            if (it.value().month() == 3)
                march << it.key();
        march.sort();

        // Today is taken at the start, middle and end of March, so the thirds must not depend on
        // which day of the month it is.
        for (const QDate today : {QDate(2025, 3, 1), QDate(2025, 3, 17), QDate(2025, 3, 31)}) {
            QStringList thirds = billsOf(QStringLiteral("上旬"), today) + billsOf(QStringLiteral("中旬"), today) +
                                 billsOf(QStringLiteral("下旬"), today);
            thirds.sort();
            QCOMPARE(thirds, march); // each once: no bill in two thirds
        }
        // Last month is asked for on both April 1 and April 30.
        for (const QDate today : {QDate(2025, 4, 1), QDate(2025, 4, 30)}) {
            QStringList last = billsOf(QStringLiteral("上月"), today);
            last.sort();
            QCOMPARE(last, march);
        }
        QStringList month = billsOf(QStringLiteral("本月"), QDate(2025, 3, 31));
        month.sort();
        QCOMPARE(month, march);
        // Walks from Feb 28 to Apr 1 so that the FEB and APR boundary bills each get their own
        // day. Asking "yesterday" from the day after must give the same set as "today".
        for (QDate day(2025, 2, 28); day <= QDate(2025, 4, 1); day = day.addDays(1)) {
            QStringList expected;
            for (auto it = dayOf.cbegin(); it != dayOf.cend(); ++it)
                if (it.value() == day)
                    expected << it.key();
            expected.sort();
            QStringList today = billsOf(QStringLiteral("今天"), day);
            today.sort();
            QCOMPARE(today, expected);
            QStringList yesterday = billsOf(QStringLiteral("昨天"), day.addDays(1));
            yesterday.sort();
            QCOMPARE(yesterday, expected);
        }
    }

    // A reversed range still opens without error and gives no rows, while the stock query ignores
    // dates and returns all 3 rows.
    void startAfterEnd()
    {
        run(cgjl, purchaseSql(), "2024-1-31", "2024-1-1");
        run(xsjl, salesSql(), "2024-1-31", "2024-1-1");
        run(kcjl, stockSql());
        QVERIFY(cgjl.isOpen() && xsjl.isOpen());
        QCOMPARE(cgjl.rowCount(), 0);
        QCOMPARE(xsjl.rowCount(), 0);
        QCOMPARE(kcjl.rowCount(), 3);
        QVERIFY(cgjl.eof());
        // Without a row argument the field reads the current row; with no rows it reports null.
        QVERIFY(cgjl.fieldByName("ID").isNull());
    }

    void sameDayAndSecondRun()
    {
        run(cgjl, purchaseSql(), "2024-1-10", "2024-1-10");
        QCOMPARE(column(cgjl, "ID"), QStringList({"R002"}));
        // R001 is dated 14:30:05 on the 5th: in the one-day range of the 5th.
        run(cgjl, purchaseSql(), "2024-1-5", "2024-1-5");
        QCOMPARE(column(cgjl, "ID"), QStringList({"R001", "R001"}));
        // The 6th finds nothing, so a bill from the 5th does not spill into the next day.
        run(cgjl, purchaseSql(), "2024-1-6", "2024-1-6");
        QCOMPARE(cgjl.rowCount(), 0);
    }

    // Field sizes count GBK bytes, in which each of these CJK characters takes two bytes.
    void textsCutToTheirSizeInGbkBytes()
    {
        run(cgjl, purchaseSql(), "2024-1-10", "2024-1-10");
        // 60 bytes of supplier: the first 50.
        QCOMPARE(cgjl.fieldByName("DWMC").text(0), QString(25, QChar(0x4E2D)));
        // "A" and 15 two-byte characters are 31 bytes; a cut at 30 falls
        // inside the last one, which goes.
        QCOMPARE(cgjl.fieldByName("SCCJ").text(0), QStringLiteral("A") + QString(14, QChar(0x5382)));
    }

    void nullsAreEmpty()
    {
        // Rows 0 and 1 here are the two lines of R001.
        run(cgjl, purchaseSql(), "2024-1-5", "2024-1-6");
        // A null reads as an empty text, an empty display text and an invalid QVariant, all three.
        for (const char *name : {"YPGG", "SL", "YXQZ"}) {
            const RecordField &f = cgjl.fieldByName(name);
            QVERIFY2(f.isNull(0), name);
            QCOMPARE(f.text(0), QString());
            QCOMPARE(f.displayText(0), QString());
            QVERIFY(!f.value(0).isValid());
        }
        // Nulls belong to each row: the second line has a value where the first has none.
        QVERIFY(!cgjl.fieldByName("YPGG").isNull(1));
    }

    // Each row declares one column with a type other than the fixture's. The test expects SL to
    // fail as integer and as decimal(9,0), and to pass as decimal(10,0), float or money. Date
    // columns declared as text must fail.
    void typeMismatchNamesTheField_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("fails");
        QTest::newRow("integer quantity") << "RKD_MX.SL"
                                          << "integer"
                                          << "SL" << true;
        QTest::newRow("decimal without places, 9 digits") << "RKD_MX.SL"
                                                          << "decimal(9,0)"
                                                          << "SL" << true;
        QTest::newRow("decimal without places, 10 digits") << "RKD_MX.SL"
                                                           << "decimal(10,0)"
                                                           << "SL" << false;
        QTest::newRow("float quantity") << "RKD_MX.SL"
                                        << "float"
                                        << "SL" << false;
        QTest::newRow("money quantity") << "RKD_MX.SL"
                                        << "money"
                                        << "SL" << false;
        QTest::newRow("text date") << "RKD_ZB.RQ"
                                   << "varchar(20)"
                                   << "RQ" << true;
        QTest::newRow("text expiry") << "RKD_MX.YXQZ"
                                     << "varchar(20)"
                                     << "YXQZ" << true;
    }
    void typeMismatchNamesTheField()
    {
        QFETCH(QString, column);
        QFETCH(QString, type);
        QFETCH(QString, field);
        QFETCH(bool, fails);
        // Each data row gets its own file, named by its tag, so the altered schemas never share a
        // database.
        const QString path = dir.filePath(QStringLiteral("mismatch-%1.db").arg(QTest::currentDataTag()));
        makeBusinessDb(path, {{column, type}});
        Connection c;
        c.open(accessString(path));
        RecordQuery q(QStringLiteral("SQL_CGJL"), purchaseFields());
        q.setConnection(&c);
        try {
            // If the open succeeds, all 5 January rows must come back. A failing open must throw
            // an AppError naming "Type mismatch" and the field in quotes, and must leave the query
            // closed.
            run(q, purchaseSql(), "2024-1-1", "2024-1-31");
            QVERIFY2(!fails, "open succeeded");
            QCOMPARE(q.rowCount(), 5);
        } catch (const AppError &e) {
            QVERIFY2(fails, qPrintable(e.message()));
            QVERIFY2(e.message().contains(QStringLiteral("Type mismatch")), qPrintable(e.message()));
            QVERIFY2(e.message().contains(QStringLiteral("'%1'").arg(field)), qPrintable(e.message()));
            QVERIFY(!q.isOpen());
        }
    }

    // The start is either a text that run() cannot parse, which is then bound raw, or the stored
    // expiry is text in another format or a bare number. Both reading paths are tried.
    void unreadableDates_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("storedExpiry");
        QTest::addColumn<bool>("direct");
        QTest::newRow("start date text") << "2024年1月1日"
                                         << "2026-01-01" << true;
        QTest::newRow("stored date text") << "2024-1-1"
                                          << "31.12.2026" << true;
        QTest::newRow("stored date text, driver values") << "2024-1-1"
                                                         << "31.12.2026" << false;
        QTest::newRow("stored number") << "2024-1-1"
                                       << "45000" << true;
    }
    void unreadableDates()
    {
        QFETCH(QString, start);
        QFETCH(QString, storedExpiry);
        QFETCH(bool, direct);
        const QString path = dir.filePath(QStringLiteral("dates-%1.db").arg(QTest::currentDataTag()));
        // The number is written unquoted so it is stored as a number; the other values are quoted
        // text.
        const QString value = storedExpiry == "45000" ? storedExpiry : "'" + storedExpiry + "'";
        // Only R002 gets the bad expiry.
        makeBusinessDb(path, {}, {QStringLiteral("update RKD_MX set YXQZ=%1 where ID='R002'").arg(value)});
        Connection c;
        c.open(accessString(path));
        RecordQuery q(QStringLiteral("SQL_CGJL"), purchaseFields());
        q.setConnection(&c);
        q.setDirectReading(direct);
        // The 5th–6th range excludes R002, so the bad value is never read and the open succeeds
        // with R001's two rows. This shows the failure comes from reading the row.
        run(q, purchaseSql(), "2024-1-5", "2024-1-6");
        QCOMPARE(q.rowCount(), 2);
        // The spy is attached after the successful open, so it counts only the close and the
        // failed open that follow.
        QSignalSpy resets(&q, &RecordQuery::reset);
        try {
            run(q, purchaseSql(), start, "2024-1-31");
            QFAIL("open succeeded");
        } catch (const AppError &e) {
            // The field name is checked only when the start is readable; the message for an
            // unreadable start is not checked.
            if (start == "2024-1-1")
                QVERIFY2(e.message().contains("field 'YXQZ'"), qPrintable(e.message()));
        }
        QVERIFY(!q.isOpen());
        QCOMPARE(q.rowCount(), 0);
        QCOMPARE(resets.count(), 1); // the close; the failed open left nothing behind
    }

    // Texts in GBK bytes, as a database migrated from an older system holds
    // them, read as GBK in every row, the first one (which Qt's driver has
    // read before) as the others; bytes that are neither UTF-8 nor GBK are
    // refused, naming the record, its bill and the field.
    void gbkBytesInTexts_data()
    {
        QTest::addColumn<QString>("badLine"); // the line whose batch number is no text; none: ""
        QTest::addColumn<QString>("message");
        QTest::newRow("GBK") << ""
                             << "";
        QTest::newRow("neither, first row") << "1"
                                            << "SQL_CGJL: 第1条记录（单据编号“R008”）的字段“SCPH”含有既不是 "
                                               "UTF-8 也不是 GBK 的文字：41 FF 42";
        QTest::newRow("neither, later row") << "3"
                                            << "SQL_CGJL: 第3条记录（单据编号“R008”）的字段“SCPH”含有既不是 "
                                               "UTF-8 也不是 GBK 的文字：41 FF 42";
    }
    void gbkBytesInTexts()
    {
        QFETCH(QString, badLine);
        QFETCH(QString, message);
        const QString gbk = QStringLiteral("cast(x'B0A2C4AACEF7C1D6' as text)"); // 阿莫西林
        const QString gbkMaker = QStringLiteral("cast(x'41BBAAB1B1' as text)");  // A华北
        // One audited bill, R008, dated Feb 1 2024, with three lines. The range 2024-2-1 to
        // 2024-2-2 selects exactly these three.
        QStringList rows = {"insert into RKD_ZB values ('R008','2024-02-01T10:00:00','庚','T')"};
        for (int xh = 1; xh <= 3; ++xh)
            rows << QStringLiteral("insert into RKD_MX values ('R008',%1,'Y1',%2,'','剂',%3,'盒',1,'B%1',"
                                   "'2026-01-01')")
                        .arg(xh)
                        .arg(xh == 3 ? QStringLiteral("'阿莫西林'") : gbk, gbkMaker);
        // Puts bytes that neither encoding accepts into the batch number of the chosen line. The
        // message counts records from 1 and shows the bytes in hex.
        if (!badLine.isEmpty())
            rows << QStringLiteral("update RKD_MX set SCPH=cast(x'41FF42' as text) where ID='R008' and XH=%1")
                        .arg(badLine);
        const QString path = dir.filePath(QStringLiteral("gbk-%1.db").arg(QTest::currentDataTag()));
        makeBusinessDb(path, {}, rows);
        Connection c;
        c.open(accessString(path));
        RecordQuery q(QStringLiteral("SQL_CGJL"), purchaseFields());
        q.setConnection(&c);
        try {
            run(q, purchaseSql(), "2024-2-1", "2024-2-2");
        } catch (const AppError &e) {
            QCOMPARE(e.message(), message);
            QVERIFY(!q.isOpen());
            return;
        }
        // Getting here without an exception is allowed only when no message was expected.
        QVERIFY(message.isEmpty());
        QCOMPARE(column(q, QStringLiteral("YPMC")), QStringList(3, QStringLiteral("阿莫西林")));
        QCOMPARE(column(q, QStringLiteral("SCCJ")), QStringList(3, QStringLiteral("A华北")));
    }

    // Both readers (the SQLite statement and the driver's values) give the
    // same cells, also for values stored in another type than declared.
    void directAndDriverReadingAgree()
    {
        const QString path = dir.filePath(QStringLiteral("odd.db"));
        // R008's lines store values in types other than declared: a real 0.25 and an empty text in
        // YPGG, '3.50' and ' 7 ' as quantity text, an integer batch, and expiries with
        // milliseconds, without a zero-padded date, or with a time only.
        makeBusinessDb(path, {},
                       {"insert into RKD_ZB values ('R008','2024-02-01T10:00:00','庚','T')",
                        "insert into RKD_MX values ('R008',1,'Y1','药',0.25,'剂','厂','盒','3.50',12345,"
                        "'2026-01-01 10:00:00.123')",
                        "insert into RKD_MX values ('R008',2,'Y1','药','','剂','厂','盒',' 7 ','',"
                        "'2026-1-2')",
                        "insert into RKD_MX values ('R008',3,'Y1','药','','剂','厂','盒',1,'','10:30:00')"});
        Connection c;
        c.open(accessString(path));
        // The comparison runs for all three queries, each through a direct reader and a driver
        // reader over the same connection.
        for (const auto &[fields, sql] : {std::pair{purchaseFields(), purchaseSql()},
                                          {salesFields(), salesSql()},
                                          {stockFields(), stockSql()}}) {
            RecordQuery direct(QStringLiteral("direct"), fields), driver(QStringLiteral("driver"), fields);
            driver.setDirectReading(false);
            for (RecordQuery *q : {&direct, &driver}) {
                q->setConnection(&c);
                run(*q, sql, "2024-1-1", "2024-12-31");
            }
            QVERIFY(direct.rowCount() > 0);
            QCOMPARE(direct.rowCount(), driver.rowCount());
            for (int f = 0; f < direct.fieldCount(); ++f) {
                for (int r = 0; r < direct.rowCount(); ++r) {
                    QCOMPARE(direct.field(f).isNull(r), driver.field(f).isNull(r));
                    QCOMPARE(direct.field(f).text(r), driver.field(f).text(r));
                }
            }
            // The worked values are checked only for the purchase query, picked out by the
            // component of its first field.
            if (fields.front().component == QStringLiteral("SQL_CGJLID")) {
                // The assertions take R008's three lines as the final three rows: last-1, last and
                // last+1.
                const int last = direct.rowCount() - 2;
                // A time-only expiry reads as that time on 1899-12-30.
                QCOMPARE(direct.fieldByName("YXQZ").text(last + 1), QStringLiteral("1899-12-30 10:30:00"));
                QCOMPARE(direct.fieldByName("RQ").text(last), QStringLiteral("2024-2-1 10:00:00"));
                QCOMPARE(direct.fieldByName("SCPH").text(last - 1), QStringLiteral("12345"));
                QCOMPARE(direct.fieldByName("YPGG").text(last - 1), QStringLiteral("0.25"));
                // '3.50' reads as the number 3.5, and ' 7 ' loses its spaces to become 7.
                QCOMPARE(direct.fieldByName("SL").text(last - 1), QStringLiteral("3.5"));
                QCOMPARE(direct.fieldByName("SL").text(last), QStringLiteral("7"));
                // Milliseconds are dropped from the text.
                QCOMPARE(direct.fieldByName("YXQZ").text(last - 1), QStringLiteral("2026-1-1 10:00:00"));
                QCOMPARE(direct.fieldByName("YXQZ").text(last), QStringLiteral("2026-1-2"));
                // An empty stored text stays non-null even though it reads as empty, unlike a
                // stored null.
                QVERIFY(!direct.fieldByName("YPGG").isNull(last));
                QCOMPARE(direct.fieldByName("YPGG").text(last), QString());
            }
        }
    }

    void cursorWalkAndControls()
    {
        run(cgjl, purchaseSql(), "2024-1-1", "2024-1-31");
        QCOMPARE(cgjl.currentRow(), 0);
        QSignalSpy moves(&cgjl, &RecordQuery::currentRowChanged);
        // While controls are disabled, cursor moves emit no currentRowChanged. enableControls then
        // emits once with the current row, which is 0 after first().
        cgjl.disableControls();
        QStringList ids;
        for (cgjl.first(); !cgjl.eof(); cgjl.next())
            ids << cgjl.fieldByName("ID").text();
        QCOMPARE(ids, QStringList({"R001", "R001", "R002", "R005", "R006"}));
        cgjl.first();
        QCOMPARE(moves.count(), 0);
        cgjl.enableControls();
        QCOMPARE(moves.count(), 1);
        QCOMPARE(moves.last().at(0).toInt(), 0);
        // Once controls are enabled again, each move signals.
        cgjl.next();
        QCOMPARE(moves.count(), 2);
    }

    void modelShowsGridColumns()
    {
        run(cgjl, purchaseSql(), "2024-1-1", "2024-1-31");
        RecordModel model(&cgjl, purchaseGridColumns());
        QCOMPARE(model.columnCount(), 11);
        QCOMPARE(model.rowCount(), 5);
        QStringList titles;
        for (int c = 0; c < model.columnCount(); ++c)
            titles << model.headerData(c, Qt::Horizontal).toString();
        QCOMPARE(titles, QStringList({"单据编号", "供货商", "药品名称", "规格", "剂型", "批准文号",
                                      "生产厂家(产地)", "单位", "数量", "生产批号", "有效期"}));
        // The display role shows quantities with two places, while the field text keeps "12.5".
        QCOMPARE(model.data(model.index(1, 8)).toString(), QStringLiteral("12.50"));
        QCOMPARE(model.data(model.index(2, 8)).toString(), QStringLiteral("100.00"));
        // The display role pads the month and day with zeros; PlainTextRole gives the field's own
        // text.
        QCOMPARE(model.data(model.index(1, 10)).toString(), QStringLiteral("2026-06-30"));
        QCOMPARE(model.data(model.index(1, 10), RecordModel::PlainTextRole).toString(),
                 QStringLiteral("2026-6-30"));
        // A null quantity shows as empty, not "0.00".
        QCOMPARE(model.data(model.index(0, 8)).toString(), QString());
        // JLDW centred, SL right, texts left.
        for (const auto &[column, align] :
             {std::pair{7, Qt::AlignHCenter}, {8, Qt::AlignRight}, {0, Qt::AlignLeft}}) {
            const int flags = model.data(model.index(0, column), Qt::TextAlignmentRole).toInt();
            QCOMPARE(flags & Qt::AlignHorizontal_Mask, int(align));
        }
        QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsEditable));
        QCOMPARE(model.columnWidth(0), -1);
        QCOMPARE(model.columnWidth(1), 120);

        // Closing the query resets the model, after which it has no rows and any index gives
        // invalid data.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        cgjl.close();
        QCOMPARE(resets.count(), 1);
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(!model.data(model.index(0, 0)).isValid());
    }

    void gridColumnsExistInTheirQueries()
    {
        RecordModel sales(&xsjl, salesGridColumns());
        RecordModel stock(&kcjl, stockGridColumns());
        QCOMPARE(sales.headerData(1, Qt::Horizontal).toString(), QStringLiteral("客户"));
        QCOMPARE(stock.headerData(9, Qt::Horizontal).toString(), QStringLiteral("供货商"));
        QCOMPARE(stock.headerData(10, Qt::Horizontal).toString(), QStringLiteral("入库日期"));
        // DWBM has no grid title, so its label stays the field name.
        QCOMPARE(xsjl.fieldByName("DWBM").definition().displayLabel(), QStringLiteral("DWBM"));
        // Building a model throws when a grid column names a field its query lacks; the stock
        // query has no RQ.
        QVERIFY_THROWS_EXCEPTION(AppError, RecordModel(&kcjl, {{"RQ"}}));
    }
};

// RecordModel is used here without any widgets, so a GUI-less application is enough to run the
// tests.
QTEST_GUILESS_MAIN(TestRecordQuery)
#include "tst_recordquery.moc"
