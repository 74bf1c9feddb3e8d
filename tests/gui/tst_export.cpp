/*
 * Drives the export button of a real main window over a SQLite report fixture and checks the XML
 * file written into the program folder's Temp directory. Each test builds a data module and a
 * window, summarizes a date range, clicks export and then inspects three things: the messages the
 * MessageRecorder caught, the folders the injected opener was asked to show, and the report parsed
 * by readCheckedReport. initTestCase fixes the clock so the file name is always ReportName, and
 * init rewrites Tavrel.ini and empties Temp so each test starts without a report.
 */
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

#include "MainForm.h"
#include "core/database/DMForm.h"
#include "core/settings/ProgramFolder.h"
#include "core/text/Regional.h"
#include "core/settings/Settings.h"
#include "support/ReportReader.h"
#include "support/SmallFileSystem.h"
#include "support/SqliteFixture.h"
#include "support/TestSupport.h"

namespace
{

// Date the injected clock returns; ReportName below is the file name the tests expect for this
// date, so the two must change together.
const QDate Today(2024, 2, 5);
const QString ReportName = QStringLiteral("进货2024-2-5.XML");

// Parses the report (and has xmllint parse it); the test fails when either
// finds fault.
#define PARSE(path, report)                                                                                  \
    ParsedReport report;                                                                                     \
    do {                                                                                                     \
        QString parseError;                                                                                  \
        QVERIFY2(readCheckedReport(path, report, parseError), qPrintable(parseError));                       \
    } while (false)

// One call of the folder opener: the folder it was asked to open and how many messages had been
// recorded by then, which lets a test prove the opener ran after the success message.
struct Opened {
    QString folder;
    std::size_t messagesBefore = 0; // messages shown before the folder opened
};

} // namespace

// "导出" on a real window over the report fixture database.
class TestExport : public QObject
{
    Q_OBJECT
    QTemporaryDir folder;
    // Path of the fixture database built once in initTestCase; init points the settings back at it
    // because some tests switch to other databases.
    QString db;
    // Recreated in init and dropped in cleanup so each test sees only its own messages; the
    // folder-opener lambda reads it, so it must be set whenever an export can run.
    std::unique_ptr<MessageRecorder> messages;
    std::vector<Opened> opened;

    // Writes the INI by hand with CRLF line ends and the path in the local 8-bit encoding,
    // truncating earlier contents so only this SRC section remains.
    void useDatabase(const QString &path)
    {
        QFile ini(folder.filePath(QStringLiteral("Tavrel.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write("[SRC]\r\nDBType=1\r\nDatabase_b=" + path.toLocal8Bit() + "\r\n");
    }

    // Goes through the button's click so the summarize handler runs the way a user's click runs
    // it.
    static void summarize(TFormMain &form, QDate from, QDate to)
    {
        form.DateTimePicker1->setDate(from);
        form.DateTimePicker2->setDate(to);
        form.btSUM->click();
    }

    QString tempDir() const { return folder.filePath(QStringLiteral("Temp")); }
    // Expected full path of today's report, built from the test folder rather than from the form's
    // TempDir, so a mismatch between the two shows up.
    QString report() const { return tempDir() + u'/' + ReportName; }

    // Success means exactly one message with no flags and exactly one folder opened, that folder
    // being the form's TempDir.
    void expectSuccess(const TFormMain &form)
    {
        QCOMPARE(messages->all().size(), std::size_t(1));
        QCOMPARE(messages->all()[0].text, QStringLiteral("导出成功！"));
        QCOMPARE(messages->all()[0].caption, QStringLiteral("提示："));
        QCOMPARE(messages->all()[0].flags, 0u);
        // The folder opens after the message was closed.
        QCOMPARE(opened.size(), std::size_t(1));
        QCOMPARE(opened[0].folder, form.TempDir);
        QCOMPARE(opened[0].messagesBefore, std::size_t(1));
    }

private slots:
    // The program folder and regional settings must be in place before any form is built; the
    // clock and folder opener are static hooks shared by every TFormMain.
    void initTestCase()
    {
        QVERIFY(folder.isValid());
        setProgramFolder(folder.path());
        useTestRegionalSettings();
        TFormMain::setClock([] { return Today; });
        TFormMain::setFolderOpener([this](const QString &f) {
            // Records the message count at the moment the folder opens; expectSuccess uses it to
            // prove the success box was shown first.
            opened.push_back({f, messages->all().size()});
        });
        db = folder.filePath(QStringLiteral("report.db"));
        makeReportDb(db);
        useDatabase(db);
    }

    // Clears the static hooks so nothing keeps the lambda that captures this test object.
    void cleanupTestCase()
    {
        TFormMain::setFolderOpener({});
        TFormMain::setClock({});
        setProgramFolder({});
    }

    void init()
    {
        messages = std::make_unique<MessageRecorder>();
        opened.clear();
        useDatabase(db);
        // Removes Temp whether it is a directory or, after the "file" failure case, a plain file,
        // so every test starts without a report.
        QDir(tempDir()).removeRecursively();
        QFile::remove(tempDir());
    }

    void cleanup() { messages.reset(); }

    // Without a summarize the export button is disabled, and calling its slot directly must still
    // write, show and open nothing.
    void beforeSummarizeNothingHappens()
    {
        TFormDM dm;
        TFormMain form;
        QVERIFY(!form.btExport->isEnabled());
        form.btExportClick();
        QVERIFY(messages->all().empty());
        QVERIFY(opened.empty());
        QVERIFY(QDir(form.TempDir).isEmpty());
    }

    // The report holds the rows on screen under the dates they were fetched
    // for, also after the pickers changed; the grid ends on the first row
    // without following the walk.
    void exportWritesRowsOfTheSummarize()
    {
        TFormDM dm;
        TFormMain form;
        summarize(form, QDate(2024, 1, 1), QDate(2024, 1, 31));
        QVERIFY(form.btExport->isEnabled());
        form.DateTimePicker1->setDate(QDate(2024, 3, 1));
        form.ComboBox_sd->setCurrentText(QStringLiteral("本年"));
        form.ComboBox_sdChange();
        // Choosing the period entry resets the pickers to the year's start and Today, yet the
        // report checked below must keep the dates of the summarize.
        QCOMPARE(form.DateTimePicker1->date(), QDate(2024, 1, 1));
        QCOMPARE(form.DateTimePicker2->date(), Today);

        QAbstractItemModel *grid = form.DBGridEh1->model();
        // Row 3 is made current so the test can see the export leave the grid on row 0 with
        // exactly one currentRowChanged emitted.
        form.DBGridEh1->setCurrentIndex(grid->index(3, 2));
        QCOMPARE(form.SQL_CGJL->currentRow(), 3);
        QSignalSpy gridMoves(form.DS_CGJL, &RecordModel::currentRowChanged);
        form.btExport->click();

        expectSuccess(form);
        QCOMPARE(gridMoves.count(), 1);
        QCOMPARE(form.DBGridEh1->currentIndex().row(), 0);
        QCOMPARE(form.SQL_CGJL->currentRow(), 0);
        QCOMPARE(QDir(form.TempDir).entryList(QDir::Files), QStringList{ReportName});
        PARSE(report(), r);
        QCOMPARE(r.startDate, QStringLiteral("2024-1-1"));
        QCOMPARE(r.endDate, QStringLiteral("2024-1-31"));
        QString error;
        QVERIFY2(reportMatchesQuery(r, *form.SQL_CGJL, error), qPrintable(error));
        // The January range of the fixture holds six purchase rows; the shorter range in
        // secondExportOfTheDayReplacesFirst holds four.
        QCOMPARE(r.values.size(), std::size_t(6));
        // The grid shows the texts the report holds (both read the store).
        for (const auto &[element, field] : {std::pair{"drugname", "YPMC"}, std::pair{"provider", "DWMC"}}) {
            const QString label = form.SQL_CGJL->fieldByName(QString::fromLatin1(field)).definition().displayLabel();
            int column = 0;
            // Finds the grid column whose header equals the field's display label; the loop stops
            // at columnCount when none matches, which the next check rejects.
            while (column < grid->columnCount() && grid->headerData(column, Qt::Horizontal).toString() != label)
                ++column;
            QVERIFY(column < grid->columnCount());
            for (std::size_t row = 0; row < r.values.size(); ++row) {
                // Each report row carries its own element names, so the value is found by the
                // position of the element name within that row.
                const qsizetype at = r.names[row].indexOf(QString::fromLatin1(element));
                QVERIFY(at >= 0);
                QCOMPARE(grid->index(int(row), column).data().toString(), r.values[row][at]);
            }
        }
    }

    void emptyResultIsExported()
    {
        TFormDM dm;
        TFormMain form;
        // May 2023 lies outside the fixture data, so the query is empty yet the export must still
        // succeed with an empty value list.
        summarize(form, QDate(2023, 5, 1), QDate(2023, 5, 31));
        QCOMPARE(form.SQL_CGJL->rowCount(), 0);
        form.btExport->click();
        expectSuccess(form);
        PARSE(report(), r);
        QCOMPARE(r.tableName, QStringLiteral("dynmmon_stock"));
        QCOMPARE(r.startDate, QStringLiteral("2023-5-1"));
        QVERIFY(r.values.empty());
    }

    void secondExportOfTheDayReplacesFirst()
    {
        TFormDM dm;
        TFormMain form;
        summarize(form, QDate(2024, 1, 1), QDate(2024, 1, 10));
        form.btExport->click();
        {
            PARSE(report(), first);
            QCOMPARE(first.values.size(), std::size_t(4));
        }
        // Same day, so the same file name: the second export must overwrite the first report and
        // leave only one file in Temp.
        summarize(form, QDate(2024, 1, 1), QDate(2024, 1, 31));
        form.btExport->click();
        QCOMPARE(messages->all().size(), std::size_t(2));
        QCOMPARE(messages->all()[1].text, QStringLiteral("导出成功！"));
        QCOMPARE(opened.size(), std::size_t(2));
        PARSE(report(), r);
        QCOMPARE(r.values.size(), std::size_t(6));
        QCOMPARE(r.endDate, QStringLiteral("2024-1-31"));
        QCOMPARE(QDir(form.TempDir).entryList(QDir::Files), QStringList{ReportName});
    }

    // A failure shows "导出失败！原因：" with the reason and a warning icon,
    // opens no folder, and leaves the queries as they were.
    void failureIsReported_data()
    {
        QTest::addColumn<QString>("setUp");
        QTest::addColumn<int>("month");
        QTest::addColumn<QString>("reason");
        // The messages use native separators, so the expected texts are built the same way for the
        // platform running the test.
        const QString cannotWrite = QStringLiteral("无法写入文件“%1/Temp/%2”：")
                                        .arg(QDir::toNativeSeparators(folder.path()), ReportName);
        const QString missing = cannotWrite + QStringLiteral("文件夹“%1”不存在（或同名的不是文件夹）。")
                                                  .arg(QDir::toNativeSeparators(tempDir()));
        QTest::newRow("missing folder") << "remove" << 1 << missing;
        // A plain file named Temp must give the same reason as a missing folder.
        QTest::newRow("a file where the folder should be") << "file" << 1 << missing;
        QTest::newRow("read-only folder")
            << "read-only" << 1
            << cannotWrite + QStringLiteral("没有写入文件夹“%1”的权限。").arg(QDir::toNativeSeparators(tempDir()));
        // Month 2 of the fixture holds a row whose YPMC value contains U+0001, which XML cannot
        // carry, so that export must fail and leave no report.
        QTest::newRow("a value XML cannot carry")
            << "" << 2
            << "第2条记录（单据编号“CG0009”）的字段“drugname”（YPMC）含有 XML 不能表示的字符 U+0001";
    }
    void failureIsReported()
    {
        QFETCH(QString, setUp);
        QFETCH(int, month);
        QFETCH(QString, reason);
        // Root is not stopped by folder permissions, so the read-only case would succeed and is
        // skipped.
        if (setUp == QLatin1String("read-only") && geteuid() == 0)
            QSKIP("permissions do not stop root");
        TFormDM dm;
        TFormMain form;
        summarize(form, QDate(2024, month, 1), QDate(2024, month, 28));
        const int rows = form.SQL_CGJL->rowCount();
        // The form made Temp when it was built, so these cases remove it after the summarize and
        // before the click.
        if (setUp == QLatin1String("remove") || setUp == QLatin1String("file"))
            QVERIFY(QDir(form.TempDir).removeRecursively());
        if (setUp == QLatin1String("file")) {
            QFile f(tempDir());
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        if (setUp == QLatin1String("read-only"))
            QVERIFY(QFile::setPermissions(tempDir(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));

        form.btExport->click();
        // Permissions are restored before any check, so a failing check cannot leave a folder that
        // init cannot remove.
        QFile::setPermissions(tempDir(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        QCOMPARE(messages->all().size(), std::size_t(1));
        const RecordedMessage &shown = messages->all()[0];
        const QString prefix = QStringLiteral("导出失败！原因：") + reason;
        QVERIFY2(shown.text.startsWith(prefix), qPrintable(shown.text));
        // When the reason ends in the full-width colon, a further system reason must follow it;
        // otherwise the text may end right after the reason.
        QVERIFY2(shown.text.size() > prefix.size() || !reason.endsWith(u'：'), qPrintable(shown.text));
        QCOMPARE(shown.caption, QStringLiteral("提示："));
        QCOMPARE(shown.flags, 0x30u);
        QVERIFY(opened.empty());
        QVERIFY(!QFile::exists(report()));
        QVERIFY(form.SQL_CGJL->isOpen() && form.SQL_XSJL->isOpen() && form.SQL_KCJL->isOpen());
        // The row count taken before the click shows the failed export left the purchase query as
        // it was.
        QCOMPARE(form.SQL_CGJL->rowCount(), rows);
    }

    // A full disk: the message says so and names the folder; the earlier
    // report stays as it was and nothing is left beside it.
    void fullDiskIsNamed()
    {
        TFormDM dm;
        TFormMain form;
        // Small file system mounted over Temp; when mounting fails the test is skipped with the
        // reason the helper reports.
        const SmallFileSystem disk(tempDir(), 256);
        if (!disk.mounted())
            QSKIP(qPrintable(disk.why()));
        summarize(form, QDate(2024, 1, 1), QDate(2024, 1, 31));
        form.btExport->click();
        expectSuccess(form);
        QFile written(report());
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray earlier = written.readAll();
        written.close();
        // Filling the disk after a good export keeps that report on it, so the second export must
        // fail without touching its bytes.
        QVERIFY(disk.fill(QStringLiteral("filler")));

        form.btExport->click();
        QCOMPARE(messages->all().size(), std::size_t(2));
        const QString expected =
            QStringLiteral("导出失败！原因：无法写入文件“%1”：磁盘已满，文件夹“%2”所在的磁盘没有空间了。")
                .arg(QDir::toNativeSeparators(report()), QDir::toNativeSeparators(tempDir()));
        QVERIFY2(messages->all()[1].text.startsWith(expected), qPrintable(messages->all()[1].text));
        QCOMPARE(messages->all()[1].flags, 0x30u);
        QCOMPARE(opened.size(), std::size_t(1));
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), earlier);
        // Only the filler and the earlier report remain, so the failed write left no partial file
        // behind.
        QCOMPARE(QDir(tempDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
                 QStringList({QStringLiteral("filler"), ReportName}));
    }

    void slashDateFormatStaysInTheFolder()
    {
        RegionalSettings s = regionalSettings();
        // A slash in the short date format must not act as a path separator: the file is still
        // ReportName directly in Temp, while the report's dates keep the slashes.
        s.shortDateFormat = QStringLiteral("yyyy/M/d");
        setRegionalSettings(s);
        TFormDM dm;
        TFormMain form;
        summarize(form, QDate(2024, 1, 1), QDate(2024, 1, 31));
        form.btExport->click();
        // Restored right after the click, before any check can fail, so later tests run with the
        // test settings.
        useTestRegionalSettings();

        expectSuccess(form);
        QCOMPARE(QDir(form.TempDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{ReportName});
        PARSE(report(), r);
        QCOMPARE(r.startDate, QStringLiteral("2024/1/1"));
        QCOMPARE(r.endDate, QStringLiteral("2024/1/31"));
        QCOMPARE(r.values.size(), std::size_t(6));
    }

    // After a good summarize, a summarize whose database cannot be reached
    // leaves nothing to export: no file, no message.
    void failedConnectLeavesNothingToExport()
    {
        TFormDM dm;
        TFormMain form;
        summarize(form, QDate(2024, 1, 1), QDate(2024, 1, 31));
        QVERIFY(form.btExport->isEnabled());
        // Pointing the settings at a database file that does not exist makes the next summarize
        // fail with one message and disable export again.
        useDatabase(folder.filePath(QStringLiteral("missing.db")));
        summarize(form, QDate(2024, 1, 1), QDate(2024, 1, 31));
        QCOMPARE(messages->all().size(), std::size_t(1));
        QCOMPARE(messages->all()[0].text, QStringLiteral("数据库文件不存在！"));
        QVERIFY(!form.btExport->isEnabled());
        form.btExportClick();
        QCOMPARE(messages->all().size(), std::size_t(1));
        QVERIFY(opened.empty());
        QVERIFY(QDir(form.TempDir).isEmpty());
    }

    // A summarize that does not open all three queries leaves "导出" disabled
    // and doing nothing.
    void failedSummarizeDisablesExport()
    {
        const QString broken = folder.filePath(QStringLiteral("no-sales.db"));
        QFile::remove(broken);
        makeReportDb(broken);
        // The copy lacks XSD_MX, so the connection succeeds but the sales query cannot open.
        writeSqliteDatabase(broken, {QStringLiteral("drop table XSD_MX")});

        TFormDM dm;
        TFormMain form;
        summarize(form, QDate(2024, 1, 1), QDate(2024, 1, 31));
        QVERIFY(form.btExport->isEnabled());
        useDatabase(broken);
        summarize(form, QDate(2024, 1, 1), QDate(2024, 1, 31));
        QCOMPARE(messages->all().size(), std::size_t(1)); // the query's error
        QVERIFY(!form.SQL_XSJL->isOpen());
        QVERIFY(!form.btExport->isEnabled());
        form.btExportClick();
        QCOMPARE(messages->all().size(), std::size_t(1));
        QVERIFY(opened.empty());
        QVERIFY(!QFile::exists(report()));
    }
};

QTEST_MAIN(TestExport)
#include "tst_export.moc"
