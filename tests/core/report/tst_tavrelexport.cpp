#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <functional>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "core/work/AppError.h"
#include "core/database/Connection.h"
#include "core/database/DMForm.h"
#include "core/report/ExportArguments.h"
#include "core/report/PurchaseReport.h"
#include "core/records/RecordQuery.h"
#include "core/text/Regional.h"
#include "core/settings/Settings.h"
#include "core/records/Summarize.h"
#include "support/AccessFixture.h"
#include "support/RecordFixture.h"
#include "support/ReportReader.h"
#include "support/SmallFileSystem.h"
#include "support/SqliteFixture.h"
#include "support/TestSupport.h"

// The headless exporter: its command line in process, and the program end to
// end. The program is run from a copy in a temporary folder, so that its
// Tavrel.ini and Temp/ are the test's own. The program runs under the C
// locale, and the test formats its dates with the same regional settings.
class TestTavrelExport : public QObject
{
    Q_OBJECT
    QTemporaryDir folder;
    QString program;
    QString demoDb;
    QString bigDb;

    using Run = ProgramRun;

    Run run(const QStringList &arguments) { return runProgram(program, arguments); }

    void useDatabase(const QString &path)
    {
        IniSettings ini(folder.filePath(QStringLiteral("Tavrel.ini")));
        ini.write(keys::SrcDBType, 1);
        ini.write(keys::SrcDatabaseB, path);
    }

    QString tempDir() const { return folder.filePath(QStringLiteral("Temp")); }

    // A demo database large enough that its report takes a while to write.
    void useBigDatabase()
    {
        if (bigDb.isEmpty()) {
            bigDb = folder.filePath(QStringLiteral("big.sqlite"));
            generateDemoDatabase(bigDb, 20000);
        }
        useDatabase(bigDb);
    }

    // Starts the exporter over the whole range in a process group of its
    // own and sends it the signals, as a terminal does, the moment a file
    // whose name `matches` meets the inotify `event` in Temp/. False when no
    // such moment came within a minute.
    bool exportSignalledAt(QProcess &p, uint32_t event, const QList<int> &sent,
                           const std::function<bool(const QString &)> &matches)
    {
        QDir().mkpath(tempDir());
        const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (watch < 0 || inotify_add_watch(watch, QFile::encodeName(tempDir()).constData(), event) < 0)
            return false;
        p.setChildProcessModifier([] { ::setpgid(0, 0); });
        p.start(program, {QStringLiteral("--from"), QStringLiteral("2000-01-01"), QStringLiteral("--to"),
                          QStringLiteral("2099-12-31")});
        bool signalled = false;
        if (p.waitForStarted()) {
            const pid_t group = pid_t(p.processId());
            for (int waited = 0; !signalled && waited < 60000; waited += 10) {
                pollfd ready{watch, POLLIN, 0};
                if (poll(&ready, 1, 10) <= 0)
                    continue;
                alignas(inotify_event) char events[4096];
                const ssize_t n = read(watch, events, sizeof events);
                for (ssize_t at = 0; at < n;) {
                    const auto *e = reinterpret_cast<const inotify_event *>(events + at);
                    if (e->len && matches(QFile::decodeName(e->name))) {
                        for (const int signal : sent)
                            ::kill(-group, signal);
                        signalled = true;
                    }
                    at += ssize_t(sizeof(inotify_event) + e->len);
                }
            }
        }
        close(watch);
        return signalled;
    }

    // Exports the range through the program and reads its report back; the
    // run must succeed quietly and print today's file in Temp/.
    void exportRange(const QDate &from, const QDate &to, ParsedReport &report)
    {
        const Run r = run({QStringLiteral("--from"), from.toString(Qt::ISODate), QStringLiteral("--to"),
                           to.toString(Qt::ISODate)});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
        const QString expected = QDir(tempDir()).filePath(reportFileName(QDate::currentDate()));
        QCOMPARE(r.out, expected + u'\n');
        QString error;
        QVERIFY2(readCheckedReport(expected, report, error), qPrintable(error));
        QCOMPARE(report.startDate, shortDateText(from));
        QCOMPARE(report.endDate, shortDateText(to));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(folder.isValid());
        program = folder.filePath(QStringLiteral("tavrel-export"));
        QVERIFY(QFile::copy(QStringLiteral(TAVREL_BINARY_DIR "/src/tavrel-export"), program));
        QVERIFY(QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner));
        // The program finds the Access reader beside itself.
        if (QFileInfo(builtAccessReader()).isExecutable())
            QVERIFY(QFile::link(builtAccessReader(), folder.filePath(QStringLiteral("tavrel-mdb-reader"))));
        QVERIFY(QFile::link(builtProgram(QStringLiteral("src/tavrel-server-reader")),
                            folder.filePath(QStringLiteral("tavrel-server-reader"))));
        setRegionalSettings(RegionalSettings::fromLocale(QLocale::c()));
        demoDb = folder.filePath(QStringLiteral("demo.sqlite"));
        generateDemoDatabase(demoDb, 500);
    }

    void init()
    {
        QDir(tempDir()).removeRecursively();
        QFile::remove(tempDir());
    }

    void arguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QDate>("start");
        QTest::addColumn<QDate>("end");
        QTest::addColumn<QString>("error");
        // Today: Friday 15 March 2024.
        QTest::newRow("none: today") << QStringList{} << QDate(2024, 3, 15) << QDate(2024, 3, 15) << "";
        QTest::newRow("both dates") << QStringList{"--from", "2024-01-01", "--to", "2024-01-31"}
                                    << QDate(2024, 1, 1) << QDate(2024, 1, 31) << "";
        QTest::newRow("equals form") << QStringList{"--from=2024-02-29"} << QDate(2024, 2, 29)
                                     << QDate(2024, 3, 15) << "";
        QTest::newRow("only the end")
            << QStringList{"--to", "2024-03-20"} << QDate(2024, 3, 15) << QDate(2024, 3, 20) << "";
        QTest::newRow("上月") << QStringList{"--period", "上月"} << QDate(2024, 2, 1) << QDate(2024, 2, 29)
                              << "";
        QTest::newRow("本年") << QStringList{"--period", "本年"} << QDate(2024, 1, 1) << QDate(2024, 3, 15)
                              << "";
        QTest::newRow("impossible date")
            << QStringList{"--from", "2023-02-29"} << QDate() << QDate() << "--from 的日期“2023-02-29”无效";
        QTest::newRow("not ISO") << QStringList{"--to", "2024/1/5"} << QDate() << QDate() << "--to 的日期";
        QTest::newRow("prompt is no period")
            << QStringList{"--period", "时段选择"} << QDate() << QDate() << "未知的时段“时段选择”";
        QTest::newRow("period and date")
            << QStringList{"--period", "本月", "--from", "2024-01-01"} << QDate() << QDate() << "不能与";
        QTest::newRow("twice") << QStringList{"--from", "2024-01-01", "--from", "2024-01-02"} << QDate()
                               << QDate() << "只能给一次";
        QTest::newRow("unknown option")
            << QStringList{"--form", "2024-01-01"} << QDate() << QDate() << "form";
        QTest::newRow("missing value") << QStringList{"--to"} << QDate() << QDate() << "to";
        QTest::newRow("positional") << QStringList{"2024-01-01"} << QDate() << QDate() << "多余的参数";
    }
    void arguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QDate, start);
        QFETCH(QDate, end);
        QFETCH(QString, error);
        try {
            const ExportArguments a = parseExportArguments(arguments, QDate(2024, 3, 15));
            QVERIFY2(error.isEmpty(), "no error");
            QVERIFY(!a.help);
            QCOMPARE(a.start, start);
            QCOMPARE(a.end, end);
        } catch (const AppError &e) {
            QVERIFY2(!error.isEmpty() && e.message().contains(error), qPrintable(e.message()));
        }
    }

    // The report of the demo database's purchases, as the window would write
    // it: today's file in Temp/ beside the program, every row of the query.
    void exportsDemoDatabase()
    {
        useDatabase(demoDb);
        ParsedReport report;
        exportRange(QDate(2000, 1, 1), QDate(2099, 12, 31), report);
        if (QTest::currentTestFailed())
            return;
        QString error;

        // The same query in this process, with the same regional settings.
        TFormDM dm;
        dm.MainConnection.open(accessString(demoDb));
        RecordQuery purchases(QStringLiteral("SQL_CGJL"), purchaseFields());
        const QDate from(2000, 1, 1), to(2099, 12, 31);
        runRecordQuery(purchases, purchaseSql(), &from, &to);
        QVERIFY(purchases.rowCount() > 100);
        QVERIFY2(reportMatchesQuery(report, purchases, error), qPrintable(error));
    }

    void exportsAccessFile_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("no password") << "pharmacy.mdb";
        QTest::newRow("database password") << "pharmacy-password.mdb";
    }
    // An Access business database through the reader beside the program:
    // the report holds exactly the purchase rows of the fixture's period.
    void exportsAccessFile()
    {
        if (const QString missing = accessFixtureMissing(); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        QFETCH(QString, file);
        useDatabase(accessFixture(file));
        ParsedReport report;
        exportRange(QDate(2024, 1, 1), QDate(2024, 2, 29), report);
        if (QTest::currentTestFailed())
            return;
        QString error;
        QStringList names, sources, records;
        for (const ReportField &f : reportFields()) {
            names << f.name;
            sources << f.source;
        }
        QCOMPARE(report.names, std::vector<QStringList>(report.values.size(), names));
        for (const QStringList &values : report.values)
            records << values.join(u'|');
        QCOMPARE(records, plainRows(accessPurchaseRows(), sources));
    }

    // The days of the range count whole, also today's when no dates are
    // given; the dates reach the query as dates, so a format with two-digit
    // years (de_DE: "dd.MM.yy") exports the bills of 2030, not of 1930.
    void wholeDaysAtTheTerminal()
    {
        const QDate today = QDate::currentDate();
        const auto stamp = [](const QDate &day, const char *time) {
            return day.toString(Qt::ISODate) + u' ' + QLatin1String(time);
        };
        QStringList extra;
        const QList<QPair<QString, QString>> bills = {
            {QStringLiteral("P003"), QStringLiteral("2024-01-20 14:30:05")},
            {QStringLiteral("P004"), QStringLiteral("2024-01-21 00:00:00")},
            {QStringLiteral("Y2030"), QStringLiteral("2030-01-15 10:00:00")},
            {QStringLiteral("Y1930"), QStringLiteral("1930-01-15 10:00:00")},
            {QStringLiteral("T-EARLY"), stamp(today, "00:00:00")},
            {QStringLiteral("T-LATE"), stamp(today, "23:59:59")},
            {QStringLiteral("YESTERDAY"), stamp(today.addDays(-1), "23:59:59")},
            {QStringLiteral("TOMORROW"), stamp(today.addDays(1), "00:00:00")},
        };
        for (const auto &[id, at] : bills)
            extra << QStringLiteral("insert into RKD_ZB values ('%1','%2','P','T')").arg(id, at)
                  << QStringLiteral("insert into RKD_MX values ('%1',1,'Y1','x','x','x','x','x',1,'%1',null)").arg(id);
        const QString db = folder.filePath(QStringLiteral("whole-days.sqlite"));
        makeBusinessDb(db, {}, extra);
        useDatabase(db);
        int idAt = 0;
        for (const ReportField &f : reportFields())
            if (f.source != QLatin1String("ID"))
                ++idAt;
            else
                break;
        const auto exported = [&](const QStringList &arguments, const QString &locale) {
            const Run r = runProgram(program, arguments, locale);
            if (r.exitCode != 0)
                return QStringLiteral("exit %1: %2").arg(r.exitCode).arg(r.err);
            ParsedReport report;
            QString error;
            if (!readReport(r.out.trimmed(), report, error))
                return error;
            QStringList ids;
            for (const QStringList &values : report.values)
                ids << values.at(idAt);
            return report.startDate + u'~' + report.endDate + u' ' + ids.join(u' ');
        };
        // The dates of the report as the program writes them in that locale.
        const auto dateIn = [](const char *locale, const QDate &day) {
            setRegionalSettings(RegionalSettings::fromLocale(QLocale(QLatin1String(locale))));
            const QString text = shortDateText(day);
            setRegionalSettings(RegionalSettings::fromLocale(QLocale::c()));
            return text + u'~' + text;
        };
        QCOMPARE(exported({QStringLiteral("--from"), QStringLiteral("2024-01-20"), QStringLiteral("--to"),
                           QStringLiteral("2024-01-20")},
                          QStringLiteral("C.UTF-8")),
                 dateIn("C", QDate(2024, 1, 20)) + QStringLiteral(" P003"));
        QCOMPARE(exported({QStringLiteral("--from"), QStringLiteral("2030-01-01"), QStringLiteral("--to"),
                           QStringLiteral("2030-01-31")},
                          QStringLiteral("de_DE.UTF-8")),
                 QStringLiteral("01.01.30~31.01.30 Y2030"));
        QCOMPARE(exported({}, QStringLiteral("zh_CN.UTF-8")), dateIn("zh_CN", today) + QStringLiteral(" T-EARLY T-LATE"));
    }

    void failures_data()
    {
        QTest::addColumn<QString>("setUp");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("err");
        QTest::newRow("missing database file")
            << "missing db" << QStringList{} << 1 << "数据库文件不存在！\n";
        QTest::newRow("export folder blocked")
            << "blocked" << QStringList{} << 1 << "导出失败！原因：无法写入文件“";
        QTest::newRow("bad command line")
            << "" << QStringList{"--period", "明天"} << 2 << "tavrel-export: 未知的时段“明天”";
    }
    void failures()
    {
        QFETCH(QString, setUp);
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, err);
        useDatabase(setUp == QLatin1String("missing db") ? folder.filePath(QStringLiteral("gone.sqlite"))
                                                         : demoDb);
        if (setUp == QLatin1String("blocked")) {
            QFile blocker(tempDir());
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        const Run r = run(arguments);
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(r.err.startsWith(err), qPrintable(r.err));
        QCOMPARE(r.out, QString());
        QVERIFY(!QFileInfo(tempDir()).isDir() || QDir(tempDir()).isEmpty());
    }

    // Ctrl+C as a terminal sends it, to the whole process group, at the
    // moment the temporary report appears (the rows read, the report being
    // written): once, or twice in a row. Either way no report, the earlier
    // one intact, no temporary file, exit 130 (a second Ctrl+C ends it at
    // once, deleting the temporary file first).
    // SIGTERM and SIGHUP (a logout, a service manager, a kill) end it at
    // once as a second Ctrl+C does, deleting the temporary file first.
    void ctrlCWhileWriting_data()
    {
        QTest::addColumn<QList<int>>("sent");
        QTest::addColumn<int>("exitCode");
        for (int round = 1; round <= 3; ++round)
            QTest::addRow("once, round %d", round) << QList<int>{SIGINT} << 130;
        QTest::newRow("twice") << QList<int>{SIGINT, SIGINT} << 130;
        QTest::newRow("SIGTERM") << QList<int>{SIGTERM} << 128 + SIGTERM;
        QTest::newRow("SIGHUP") << QList<int>{SIGHUP} << 128 + SIGHUP;
        QTest::newRow("Ctrl+C, then SIGTERM") << QList<int>{SIGINT, SIGTERM} << 128 + SIGTERM;
    }
    void ctrlCWhileWriting()
    {
        QFETCH(QList<int>, sent);
        QFETCH(int, exitCode);
        useBigDatabase();
        QDir().mkpath(tempDir());
        const QString reportPath = QDir(tempDir()).filePath(reportFileName(QDate::currentDate()));
        const QByteArray earlier = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Root/>";
        QFile file(reportPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(earlier);
        file.close();

        QProcess p;
        QVERIFY(exportSignalledAt(p, IN_CREATE, sent, [&reportPath](const QString &name) {
            return name.startsWith(QFileInfo(reportPath).fileName() + u'.');
        }));
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), exitCode);
        QCOMPARE(p.readAllStandardOutput(), QByteArray());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), earlier);
        QCOMPARE(QDir(tempDir()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QFileInfo(reportPath).fileName()});
    }

    // Once the report is moved into place the run has succeeded: signals
    // that come then (a second Ctrl+C, SIGTERM) change nothing, and it
    // exits 0 with the path printed and the new report in place.
    void signalsAfterThePointOfNoReturn_data()
    {
        QTest::addColumn<QList<int>>("sent");
        for (int round = 1; round <= 3; ++round)
            QTest::addRow("Ctrl+C twice, round %d", round) << QList<int>{SIGINT, SIGINT};
        QTest::newRow("SIGTERM") << QList<int>{SIGTERM};
        QTest::newRow("SIGHUP, Ctrl+C") << QList<int>{SIGHUP, SIGINT};
    }
    void signalsAfterThePointOfNoReturn()
    {
        QFETCH(QList<int>, sent);
        useBigDatabase();
        QDir().mkpath(tempDir());
        const QString reportPath = QDir(tempDir()).filePath(reportFileName(QDate::currentDate()));
        QProcess p;
        QVERIFY(exportSignalledAt(p, IN_MOVED_TO, sent, [&reportPath](const QString &name) {
            return name == QFileInfo(reportPath).fileName();
        }));
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()), reportPath + u'\n');
        ParsedReport report;
        QString error;
        QVERIFY2(readCheckedReport(reportPath, report, error), qPrintable(error));
        QCOMPARE(QDir(tempDir()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QFileInfo(reportPath).fileName()});
    }

    // A run killed beyond any handler (kill -9, the Task Scheduler's "end
    // task") leaves its temporary report; the next run removes it, and
    // those of other days, but never the file of a run still going, nor
    // files of other names: the clerk's own backup beside the report stays.
    void leftoversOfEndedRunsAreSwept()
    {
        useDatabase(demoDb);
        QDir().mkpath(tempDir());
        QProcess ended;
        ended.start(QStringLiteral("true"), {});
        QVERIFY(ended.waitForFinished(10000));
        const qint64 dead = ended.processId() ? ended.processId() : 999999;
        QProcess running;
        running.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        QVERIFY(running.waitForStarted());
        const qint64 alive = running.processId();
        const QString today = reportFileName(QDate::currentDate());
        const QStringList swept = {today + QStringLiteral(".tavrel-tmp-%1-cakMgh").arg(dead),
                                   QStringLiteral("进货2024-1-31.XML.tavrel-tmp-%1-Ab12Cd").arg(dead)};
        const QStringList kept = {today + QStringLiteral(".tavrel-tmp-%1-xYz789").arg(alive),
                                  QStringLiteral("notes.txt.tavrel-tmp-%1-abcdef").arg(dead),
                                  today + QStringLiteral(".tavrel-tmp-%1-toolong1").arg(dead),
                                  QStringLiteral("进货20240131.XML.20240201-backup"),
                                  today + QStringLiteral(".%1-Ab12Cd").arg(dead)};
        for (const QString &name : swept + kept) {
            QFile f(QDir(tempDir()).filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("<partial");
        }
        const Run r = run({});
        running.kill();
        running.waitForFinished(10000);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QStringList expected = kept;
        expected << today;
        expected.sort();
        QStringList left = QDir(tempDir()).entryList(QDir::Files | QDir::Hidden);
        left.sort();
        QCOMPARE(left, expected);
    }

    // A full disk: the message says so and names the folder; the earlier
    // report stays as it was and nothing is left beside it.
    void fullDiskIsNamed()
    {
        useDatabase(demoDb);
        const SmallFileSystem disk(tempDir(), 256);
        if (!disk.mounted())
            QSKIP(qPrintable(disk.why()));
        const QString report = QDir(tempDir()).filePath(reportFileName(QDate::currentDate()));
        const Run first = run({});
        QVERIFY2(first.exitCode == 0, qPrintable(first.err));
        QFile written(report);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray earlier = written.readAll();
        written.close();
        QVERIFY(disk.fill(QStringLiteral("filler")));

        const Run r = run({QStringLiteral("--period"), QStringLiteral("上月")});
        QCOMPARE(r.exitCode, 1);
        const QString expected =
            QStringLiteral("导出失败！原因：无法写入文件“%1”：磁盘已满，文件夹“%2”所在的磁盘没有空间了。")
                .arg(QDir::toNativeSeparators(report), QDir::toNativeSeparators(tempDir()));
        QVERIFY2(r.err.startsWith(expected), qPrintable(r.err));
        QCOMPARE(r.out, QString());
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), earlier);
        QCOMPARE(QDir(tempDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
                 QStringList({QStringLiteral("filler"), QFileInfo(report).fileName()}));
    }

    void helpExplains()
    {
        const Run r = run({QStringLiteral("--help")});
        QCOMPARE(r.exitCode, 0);
        // Both days count whole.
        QVERIFY(r.out.contains(QStringLiteral("两个日期都算整天")));
        QVERIFY(r.out.startsWith(
            QStringLiteral("用法：tavrel-export [--from YYYY-MM-DD] [--to YYYY-MM-DD] [--period")));
        QVERIFY(r.out.contains(QStringLiteral("今天|昨天|上旬|中旬|下旬|本月|上月|本年")));
        QVERIFY(r.err.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestTavrelExport)
#include "tst_tavrelexport.moc"
