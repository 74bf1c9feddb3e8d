// The headless export writes the rows as they are read; the window writes
// them from the rows it holds. Both must give the same file, byte for byte,
// whatever the database and the regional settings.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "core/database/DMForm.h"
#include "core/database/MdbImport.h"
#include "core/records/RecordQuery.h"
#include "core/records/Summarize.h"
#include "core/report/PurchaseReport.h"
#include "core/report/ReportStream.h"
#include "core/text/Regional.h"
#include "core/work/AppError.h"
#include "support/AccessFixture.h"
#include "support/RecordFixture.h"
#include "support/ReportReader.h"
#include "support/SqlServer.h"
#include "support/SqlServerBusinessDb.h"
#include "support/SqliteFixture.h"
#include "support/TestSupport.h"

namespace
{

// A fixed today gives both reports the same file name on every run.
const QDate Today(2024, 7, 1);

QByteArray contents(const QString &path)
{
    QFile f(path);
    // The marker keeps an unreadable file from ever comparing equal to an empty report.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

QStringList entries(const QString &dir)
{
    // Hidden entries are included, so a leftover temporary file shows in the listing.
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

// Rows stored in other types than declared, texts to escape, characters
// beyond the BMP, a text longer than its field.
QStringList oddRows()
{
    const QString escapes = QStringLiteral("'a&b<c>d\"e''f' || char(13) || char(10) || char(9) || '😀尾'");
    // Header R008 is dated 2024-01-21, so all its lines fall in January. The lines hold numbers as
    // text, a padded number, empty values, a time-only expiry, milliseconds, and a 200-character
    // text longer than its field.
    QStringList rows = {"insert into RKD_ZB values ('R008','2024-01-21T10:00:00','庚','T')",
                        "insert into RKD_MX values ('R008',1,'Y1','药',0.25,'剂','厂','盒','3.50',12345,"
                        "'2026-01-01 10:00:00.123')",
                        "insert into RKD_MX values ('R008',2,'Y1','药','','剂','厂','盒',' 7 ','',"
                        "'2026-1-2')",
                        "insert into RKD_MX values ('R008',3,'Y1','药','','剂','厂','盒',1,'','10:30:00')",
                        "insert into RKD_MX values ('R008',4,'Y1'," + escapes + ",'','剂'," + escapes +
                            ",'盒',2," + escapes + ",'2026-01-03')",
                        "insert into RKD_MX values ('R008',5,'Y1','" + QString(200, QChar(0x836F)) +
                            "','','剂','厂','盒',3,'','2026-01-04')"};
    // Numbering continues after the five fixed lines.
    int number = 6;
    for (const BeyondBmpLine &line : beyondBmpLines())
        rows << QStringLiteral("insert into RKD_MX values ('R008',%1,'Y1','%2','','剂','厂','%3',1,'',"
                               "'2026-01-05')")
                    .arg(number++)
                    .arg(line.drug, line.unit);
    // GBK bytes (阿莫西林), as an older system wrote them.
    for (int n = 0; n < 2; ++n)
        rows << QStringLiteral("insert into RKD_MX values ('R008',%1,'Y1',cast(x'B0A2C4AACEF7C1D6' as text),"
                               "'','剂','厂','盒',1,'','2026-01-06')")
                    .arg(number++);
    return rows;
}

struct Regional {
    const char *name;
    const char *shortDate;
    const char *longTime;
    // A single character, turned into the decimal separator by useRegional.
    char decimal;
};
// Each setting changes date order, separators, clock style or decimal sign;
// streamedEqualsHeld_data crosses them with every database.
const Regional Regionals[] = {
    {"test", "yyyy-M-d", "H:mm:ss", '.'},
    {"slashes, comma", "yyyy/MM/dd", "HH:mm:ss", ','},
    {"day first, 12 hours", "dd.MM.yyyy", "h:mm:ss AP", '.'},
    {"Chinese", "yyyy'年'M'月'd'日'", "H'时'mm'分'ss'秒'", '.'},
};

void useRegional(const Regional &r)
{
    RegionalSettings s;
    s.shortDateFormat = QString::fromUtf8(r.shortDate);
    // The long date format is the same in every set; only the short date, long time and decimal
    // separator vary.
    s.longDateFormat = QStringLiteral("yyyy'年'M'月'd'日'");
    s.longTimeFormat = QString::fromUtf8(r.longTime);
    s.decimalSeparator = QLatin1Char(r.decimal);
    setRegionalSettings(s);
}

} // namespace

class TestReportStream : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    TFormDM dataModule;

    QString folder(const QString &name)
    {
        // Recreated empty on each call; held and streamed get separate folders because both write
        // the same file name.
        const QString path = dir.filePath(name);
        QDir(path).removeRecursively();
        QDir().mkpath(path);
        return path;
    }

    // The window's report (rows held, then written) and the streamed one,
    // over FormDM's connection, for the period; they must be equal.
    void compareReports(const QDate &from, const QDate &to, int minRecords)
    {
        RecordQuery held(QStringLiteral("SQL_CGJL"), purchaseFields());
        // Fetches every row into held before writing, which is what the window does.
        runRecordQuery(held, purchaseSql(), &from, &to);
        QVERIFY2(held.rowCount() >= minRecords, qPrintable(QString::number(held.rowCount())));
        const QString heldPath = exportPurchaseReport(held, folder(QStringLiteral("held")), from, to, Today);

        RecordQuery streamed(QStringLiteral("SQL_CGJL"), purchaseFields());
        // Only prepares the query; the streaming export reads the rows while it writes.
        prepareRecordQuery(streamed, purchaseSql(), &from, &to);
        const QString streamedPath =
            streamPurchaseReport(streamed, folder(QStringLiteral("streamed")), from, to, Today);
        // The streaming export closes its query when it is done.
        QVERIFY(!streamed.isOpen());
        QCOMPARE(QFileInfo(streamedPath).fileName(), QFileInfo(heldPath).fileName());
        // The streamed folder holds just the report, with no temporary file left over.
        QCOMPARE(entries(QFileInfo(streamedPath).path()), QStringList{QFileInfo(heldPath).fileName()});

        const QByteArray h = contents(heldPath), s = contents(streamedPath);
        if (h != s) {
            qsizetype at = 0;
            // Finds the first differing byte and reports both sizes, plus 80 bytes from 40 before
            // it.
            while (at < h.size() && at < s.size() && h[at] == s[at])
                ++at;
            QFAIL(qPrintable(QStringLiteral("reports differ at byte %1 (sizes %2, %3): held \"%4\", streamed "
                                            "\"%5\"")
                                 .arg(at)
                                 .arg(h.size())
                                 .arg(s.size())
                                 .arg(QString::fromUtf8(h.mid(std::max<qsizetype>(at - 40, 0), 80)),
                                      QString::fromUtf8(s.mid(std::max<qsizetype>(at - 40, 0), 80)))));
        }
        // And it is the report of the rows: well-formed to Qt's parser, and
        // to xmllint where it is installed (not on Windows; the held path's
        // golden test runs it there too).
        ParsedReport report;
        QString error;
#ifdef _WIN32
        QVERIFY2(readReport(streamedPath, report, error), qPrintable(error));
#else
        QVERIFY2(readCheckedReport(streamedPath, report, error), qPrintable(error));
#endif
        // Compared with the held rows, since the streamed query is closed.
        QVERIFY2(reportMatchesQuery(report, held, error), qPrintable(error));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // Set once for the Access rows.
        setAccessReaderProgram(builtAccessReader());
    }
    // Rows change the regional settings, so each test ends back on the test settings.
    void cleanup() { useTestRegionalSettings(); }

    void streamedEqualsHeld_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<int>("regional");
        // Five databases times four settings give twenty rows.
        for (const char *db : {"report fixture", "business", "odd values", "demo 9,000 lines", "Access"})
            for (int r = 0; r < int(std::size(Regionals)); ++r)
                QTest::addRow("%s, %s", db, Regionals[r].name) << QString::fromUtf8(db) << r;
    }
    // Over the several blocks of the larger demo database, too.
    void streamedEqualsHeld()
    {
        QFETCH(QString, database);
        QFETCH(int, regional);
        useRegional(Regionals[regional]);
        const QString db = dir.filePath(database + QStringLiteral(".db"));
        QDate from(2024, 1, 1), to(2024, 1, 31);
        int minRecords = 1;
        if (database == QLatin1String("report fixture")) {
            // Each database file is built only the first time and reused by the other regional
            // rows.
            if (!QFile::exists(db))
                makeReportDb(db);
        } else if (database == QLatin1String("business")) {
            if (!QFile::exists(db))
                makeBusinessDb(db);
        } else if (database == QLatin1String("odd values")) {
            if (!QFile::exists(db))
                makeBusinessDb(db, {}, oddRows());
            // The six R008 lines are fixed, so at least six records must come back.
            minRecords = 6;
        } else if (database == QLatin1String("demo 9,000 lines")) {
            if (!QFile::exists(db))
                generateDemoDatabase(db, 9000, 3);
            // The demo data spans unknown dates, so the range covers every year it could use.
            from = QDate(2000, 1, 1);
            to = QDate(2099, 12, 31);
            // At least 4097 records, so the stream goes past the first 4096-row block, as
            // failureHalfWayKeepsEarlierReport also counts it.
            minRecords = 4097;
        } else {
            if (const QString missing = accessFixtureMissing(); !missing.isEmpty())
                QSKIP(qPrintable(missing));
            from = QDate(2024, 1, 1);
            // The Access fixture is checked over January and February together.
            to = QDate(2024, 2, 29);
        }
        FormDM->MainConnection.open(accessString(
            database == QLatin1String("Access") ? accessFixture(QStringLiteral("pharmacy.mdb")) : db));
        compareReports(from, to, minRecords);
        // Closed after each row, so the next row opens its own database.
        FormDM->MainConnection.close();
    }

    // SQL Server through the ODBC reader (wide texts, block fetch), in both
    // kinds of text columns, over more than one block of rows.
    void streamedEqualsHeldOnSqlServer_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("NVARCHAR") << int(TextKind::National);
        QTest::newRow("Chinese VARCHAR") << int(TextKind::Chinese);
    }
    void streamedEqualsHeldOnSqlServer()
    {
        QFETCH(int, kind);
        QString why;
        const auto login = testSqlServer(why);
        if (!login)
            QSKIP(qPrintable(why));
        ScratchDatabase db(*login, QStringLiteral("tavrel_s"));
        // 5000 lines in January, more than one block, in the chosen kind of text column.
        db.run(sqlServerBusinessDb(TextKind(kind), 5000));
        if (TextKind(kind) == TextKind::National)
            db.run(beyondBmpLinesSql());
        // The server takes the user and password apart from the connection string.
        FormDM->MainConnection.open(login->connectionString(db.name()), login->user, login->password);
        compareReports(QDate(2024, 1, 1), QDate(2024, 1, 31), 5000);
        FormDM->MainConnection.close();
    }

    // A failure after blocks were already written: the message the held
    // rows give, no temporary file, the earlier report as it was.
    void failureHalfWayKeepsEarlierReport()
    {
        const QString db = dir.filePath(QStringLiteral("bad.db"));
        generateDemoDatabase(db, 9000, 5);
        // Only the last 300 rows by rowid get the bad character, so the first bad record comes
        // after the first block.
        writeSqliteDatabase(db, {"update RKD_MX set SCPH = 'x' || char(1) || 'y' where rowid > "
                                 "(select max(rowid) - 300 from RKD_MX)"});
        FormDM->MainConnection.open(accessString(db));
        const QDate from(2000, 1, 1), to(2099, 12, 31);

        RecordQuery held(QStringLiteral("SQL_CGJL"), purchaseFields());
        runRecordQuery(held, purchaseSql(), &from, &to);
        // More rows than one block; otherwise the failure could not happen after a block was
        // written.
        QVERIFY(held.rowCount() > 4096);
        QString heldMessage;
        try {
            exportPurchaseReport(held, folder(QStringLiteral("held")), from, to, Today);
            QFAIL("held export succeeded");
        } catch (const AppError &e) {
            heldMessage = e.message();
        }
        // Past the first block.
        const qsizetype number = heldMessage.mid(1, heldMessage.indexOf(u'条') - 1).toLongLong();
        QVERIFY2(number > 4096, qPrintable(heldMessage));

        const QString out = folder(QStringLiteral("failing"));
        // The earlier file uses the name the stream will write, from the same today date.
        const QString path = QDir(out).filePath(reportFileName(Today));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("earlier report");
        }
        RecordQuery streamed(QStringLiteral("SQL_CGJL"), purchaseFields());
        prepareRecordQuery(streamed, purchaseSql(), &from, &to);
        try {
            streamPurchaseReport(streamed, out, from, to, Today);
            QFAIL("streamed export succeeded");
        } catch (const ReportFailure &e) {
            QCOMPARE(e.message(), heldMessage);
        }
        QCOMPARE(entries(out), QStringList{reportFileName(Today)});
        // The earlier file is unchanged even though whole blocks had already been written.
        QCOMPARE(contents(path), QByteArray("earlier report"));
        FormDM->MainConnection.close();
    }
};

QTEST_GUILESS_MAIN(TestReportStream)
#include "tst_reportstream.moc"
