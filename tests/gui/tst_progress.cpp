// Long work on the window: "汇总" and "导出" run while the window paints, a
// progress dialog shows after half a second, "取消" stops the work within a
// second and leaves what a failing query leaves, without a message. Each
// backend gets a query made slow on purpose: SQLite a view over a long
// recursive count, SQL Server a view calling a function that loops, Access
// a stand-in reader that stalls. And tavrel-export stopped by Ctrl+C.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#ifndef Q_OS_WIN
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "MainForm.h"
#include "ProgressDialog.h"
#include "core/database/DMForm.h"
#include "core/database/MdbImport.h"
#include "core/database/OdbcProvider.h"
#include "core/settings/ProgramFolder.h"
#include "core/settings/Settings.h"
#include "support/RecordFixture.h"
#include "support/SqlServer.h"
#include "support/SqlServerBusinessDb.h"
#include "support/TdsPeer.h"
#include "support/TestSupport.h"

namespace
{

// A SQLite view in place of `table` that counts to a billion before it
// gives the table's rows: minutes of work unless interrupted.
QStringList slowSqliteTable(const QString &table)
{
    return {QStringLiteral("ALTER TABLE %1 RENAME TO %1_T").arg(table),
            QStringLiteral("CREATE VIEW %1 AS SELECT * FROM %1_T WHERE (WITH RECURSIVE c(x) AS (SELECT 1 "
                           "UNION ALL SELECT x + 1 FROM c WHERE x < 1000000000) SELECT count(*) FROM c) > 0")
                .arg(table)};
}

// Counts the paint events of a window and its children.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *window) : window_(window) { qApp->installEventFilter(this); }
    ~PaintCounter() override { qApp->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget *>(watched)->window() == window_)
            ++count;
        return false;
    }

private:
    QWidget *window_;
};

// What the test saw while a command ran.
struct Seen {
    bool dialogShown = false;
    QString dialogText;
    int paintsBeforeDialog = 0; // paint events of the window while the work ran
    int secondCommands = 0;     // "汇总"/"导出" presses that got through meanwhile
    qint64 cancelToEndMs = -1;  // from "取消" to the command's end
};

// Runs a command on the shown window; once the progress dialog shows the
// text `awaited`, tries a second command and presses "取消".
Seen runAndCancel(TFormMain &form, const std::function<void()> &command, const QString &awaited)
{
    Seen seen;
    PaintCounter paints(&form);
    QSignalSpy sums(form.btSUM, &QPushButton::clicked);
    QSignalSpy exports(form.btExport, &QPushButton::clicked);
    QElapsedTimer clock;
    qint64 cancelledAt = -1;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        WindowWork *work = WindowWork::current();
        if (!work || cancelledAt >= 0)
            return;
        // The awaited moment never came: stop the work, and the test fails.
        if (clock.elapsed() > 60000) {
            work->progress().cancel();
            return;
        }
        form.update(); // the window is asked to paint while the work runs
        ProgressDialog *dialog = work->dialog();
        if (!dialog || !dialog->isVisible() || !dialog->label->text().contains(awaited))
            return;
        seen.dialogShown = true;
        seen.dialogText = dialog->label->text();
        seen.paintsBeforeDialog = paints.count;
        QTest::mouseClick(form.btSUM, Qt::LeftButton);
        QTest::mouseClick(form.btExport, Qt::LeftButton);
        QTest::keyClick(&form, Qt::Key_E, Qt::AltModifier); // "退出[&E]"
        seen.secondCommands = int(sums.count() + exports.count());
        cancelledAt = clock.elapsed();
        QTest::mouseClick(dialog->cancelButton, Qt::LeftButton);
    });
    poll.start(50);
    clock.start();
    command();
    poll.stop();
    if (cancelledAt >= 0)
        seen.cancelToEndMs = clock.elapsed() - cancelledAt;
    return seen;
}

} // namespace

class TestProgress : public QObject
{
    Q_OBJECT
    QTemporaryDir folder;
    QString reportsDir;
    int folderOpened = 0;

    void useFile(const QString &path)
    {
        IniSettings ini(folder.filePath(QStringLiteral("Tavrel.ini")));
        ini.write(keys::SrcDBType, 1);
        ini.write(keys::SrcDatabaseB, path);
    }

    // Points the settings at a database of the test server through
    // `server` (the server itself, or a peer in front of it).
    void useSqlServer(const QString &server, const SqlServerLogin &login, const QString &database)
    {
        IniSettings ini(folder.filePath(QStringLiteral("Tavrel.ini")));
        ini.write(keys::SrcDBType, 0);
        ini.write(keys::SrcServer, server);
        ini.write(keys::SrcUser, login.user);
        saveDatabasePassword(ini, login.password);
        ini.write(keys::SrcDatabaseA, database);
    }

    static void setJanuary(TFormMain &form)
    {
        form.DateTimePicker1->setDate(QDate(2024, 1, 1));
        form.DateTimePicker2->setDate(QDate(2024, 1, 31));
    }

    // The outcome every stopped summarize must show, after `seen`.
    static void checkStopped(const TFormMain &form, const Seen &seen, const QString &awaited,
                             const MessageRecorder &messages, qint64 boundMs = 2500)
    {
        QVERIFY2(seen.dialogShown, qPrintable(awaited));
        QVERIFY2(seen.dialogText.contains(awaited), qPrintable(seen.dialogText));
        QVERIFY2(seen.paintsBeforeDialog > 0, "the window did not paint while the work ran");
        QCOMPARE(seen.secondCommands, 0);
        QVERIFY(form.isVisible());
        qInfo("stopped %lld ms after 取消", seen.cancelToEndMs);
        QVERIFY2(seen.cancelToEndMs >= 0 && seen.cancelToEndMs < boundMs,
                 qPrintable(QString::number(seen.cancelToEndMs)));
        QVERIFY(messages.all().empty());
        QVERIFY(!QApplication::overrideCursor());
        QVERIFY(!WindowWork::current());
        QVERIFY(!form.btExport->isEnabled());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(folder.isValid());
        setProgramFolder(folder.path());
        useTestRegionalSettings();
        TFormMain::setClock([] { return QDate(2024, 2, 1); });
        TFormMain::setFolderOpener([this](const QString &) { ++folderOpened; });
        openSettingsFile();
    }

    void cleanupTestCase()
    {
        TFormMain::setClock({});
        TFormMain::setFolderOpener({});
        setProgramFolder({});
    }

    // A summarize over a quick database shows no dialog at all.
    void quickWorkShowsNoDialog()
    {
        const QString db = folder.filePath(QStringLiteral("quick.db"));
        makeBusinessDb(db);
        useFile(db);
        MessageRecorder messages;
        TFormDM dm;
        TFormMain form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        setJanuary(form);
        bool dialogSeen = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            dialogSeen = dialogSeen || (WindowWork::current() && WindowWork::current()->dialog());
        });
        poll.start(10);
        form.btSUM->click();
        QVERIFY(!dialogSeen);
        QVERIFY(form.findChildren<ProgressDialog *>().isEmpty());
        QVERIFY(messages.all().empty());
        QCOMPARE(form.SQL_CGJL->rowCount(), 5);
        QVERIFY(form.btExport->isEnabled());
    }

    // SQLite: the sales query is interrupted; the purchases keep their rows,
    // the stock query does not run.
    void sqliteQueryStopped()
    {
        const QString db = folder.filePath(QStringLiteral("slow-sales.db"));
        makeBusinessDb(db, {}, slowSqliteTable(QStringLiteral("XSD_ZB")));
        useFile(db);
        MessageRecorder messages;
        TFormDM dm;
        TFormMain form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        setJanuary(form);
        const Seen seen = runAndCancel(
            form, [&] { form.btSUM->click(); }, QStringLiteral("销售记录"));
        checkStopped(form, seen, QStringLiteral("销售记录"), messages);
        QVERIFY(form.SQL_CGJL->isOpen());
        QCOMPARE(form.SQL_CGJL->rowCount(), 5);
        QVERIFY(!form.SQL_XSJL->isOpen());
        QVERIFY(!form.SQL_KCJL->isOpen());

        // The connection is usable again at once: the next summarize on a
        // quick database runs to its end.
        const QString quick = folder.filePath(QStringLiteral("quick2.db"));
        makeBusinessDb(quick);
        useFile(quick);
        form.btSUM->click();
        QVERIFY(messages.all().empty());
        QVERIFY(form.SQL_KCJL->isOpen());
    }

    // Access: the reader that copies the file stalls; it is ended and no
    // query runs.
    void accessReaderStopped()
    {
        const QString fake = QStringLiteral(TAVREL_BINARY_DIR "/tests/platform/helper_fake_mdb_reader");
        if (!QFileInfo(fake).isExecutable())
            QSKIP("the stand-in reader is not built (tests/platform)");
        const QString mdb = folder.filePath(QStringLiteral("stalls.mdb"));
        QFile file(mdb);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The Jet mark that the program looks for, then the reader's mode.
        file.write(QByteArray("\0\1\0\0Standard Jet DB\nhang\n", 25));
        file.close();
        useFile(mdb);
        setAccessReaderProgram(fake);
        MessageRecorder messages;
        TFormDM dm;
        TFormMain form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        setJanuary(form);
        const Seen seen = runAndCancel(
            form, [&] { form.btSUM->click(); }, QStringLiteral("正在打开数据库文件"));
        setAccessReaderProgram({});
        checkStopped(form, seen, QStringLiteral("正在打开数据库文件"), messages);
        QVERIFY(!form.SQL_CGJL->isOpen() && !form.SQL_XSJL->isOpen() && !form.SQL_KCJL->isOpen());
        QVERIFY(!dm.MainConnection.connected());
    }

    // The reader ended from outside (the out-of-memory killer, a kill) is
    // no cancel of the user's: the window says what happened.
    void accessReaderKilledIsAFailure()
    {
#ifdef Q_OS_WIN
        QSKIP("POSIX signals");
#else
        const QString fake = QStringLiteral(TAVREL_BINARY_DIR "/tests/platform/helper_fake_mdb_reader");
        if (!QFileInfo(fake).isExecutable())
            QSKIP("the stand-in reader is not built (tests/platform)");
        const QString pidFile = folder.filePath(QStringLiteral("killed.pid"));
        QFile::remove(pidFile);
        const QString mdb = folder.filePath(QStringLiteral("killed.mdb"));
        QFile file(mdb);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("\0\1\0\0Standard Jet DB\nhang\n", 25) + pidFile.toUtf8() + '\n');
        file.close();
        useFile(mdb);
        setAccessReaderProgram(fake);
        MessageRecorder messages;
        TFormDM dm;
        TFormMain form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            QFile pf(pidFile);
            if (pf.open(QIODevice::ReadOnly) &&
                ::kill(pid_t(pf.readAll().trimmed().toLongLong()), SIGKILL) == 0)
                poll.stop();
        });
        poll.start(20);
        form.btSUM->click();
        poll.stop();
        setAccessReaderProgram({});
        QCOMPARE(messages.all().size(), std::size_t(1));
        QCOMPARE(
            messages.all().front().text,
            QStringLiteral(
                "连接数据库失败！原因：读取 Access 数据库文件的程序被终止（信号 9），数据库文件未能读取。"));
        QVERIFY(!form.SQL_CGJL->isOpen());
#endif
    }

    // SQL Server: the stock query is cancelled on the server (SQLCancel)
    // while its rows come in; purchases and sales keep their rows. The T-SQL
    // engine here answers a cancel only once the statement has sent all its
    // rows (SQL Server stops at once): its connection is given up instead.
    void sqlServerQueryStopped()
    {
        QString why;
        const auto login = testSqlServer(why);
        if (!login)
            QSKIP(qPrintable(why));
        std::unique_ptr<ScratchDatabase> database;
        try {
            database = std::make_unique<ScratchDatabase>(*login, QStringLiteral("tavrel_p"));
            QStringList batches = sqlServerBusinessDb(TextKind::National);
            for (QString &batch : batches)
                batch.replace(QStringLiteral(" BM_WLDW "), QStringLiteral(" BM_WLDW_T "));
            // The engine has no WAITFOR: a view that gives each partner
            // 300,000 times stands in (the stock query then takes seconds).
            batches << QStringLiteral("CREATE TABLE N (i INT)")
                    << QStringLiteral("DECLARE @i INT = 0; WHILE @i < 1000 BEGIN INSERT INTO N VALUES (@i); "
                                      "SET @i = @i + 1; END")
                    << QStringLiteral("CREATE VIEW BM_WLDW AS SELECT T.* FROM BM_WLDW_T T CROSS JOIN N a "
                                      "CROSS JOIN N b WHERE b.i < 300");
            database->run(batches);
        } catch (const std::exception &e) {
            QFAIL(e.what());
        }
        useSqlServer(login->server, *login, database->name());
        MessageRecorder messages;
        TFormDM dm;
        TFormMain form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        setJanuary(form);
        const Seen seen = runAndCancel(
            form, [&] { form.btSUM->click(); }, QStringLiteral("库存记录：已读取 1"));
        checkStopped(form, seen, QStringLiteral("库存记录"), messages);
        QVERIFY(form.SQL_CGJL->isOpen() && form.SQL_CGJL->rowCount() > 0);
        QVERIFY(form.SQL_XSJL->isOpen() && form.SQL_XSJL->rowCount() > 0);
        QVERIFY(!form.SQL_KCJL->isOpen());
        form.close();
    }

    // A login stopped while the server does not answer (it took the
    // connection and says nothing, or trickles a byte a second; or its name
    // is still being looked up, and that lookup never answers) ends within
    // a second, without the connection's failure message, then or later:
    // the grids stay closed and "导出" does nothing. The stopped login's
    // reader is gone at once, and the next "汇总" does not wait for it.
    void connectStoppedSaysNothing_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("silent server") << "silent";
        QTest::newRow("trickling server") << "trickle";
        QTest::newRow("name lookup that never answers") << "lookup";
    }
    void connectStoppedSaysNothing()
    {
        QFETCH(QString, mode);
        const bool lookup = mode == QLatin1String("lookup");
        auto peer = std::make_unique<TdsPeer>(lookup ? QStringLiteral("silent") : mode);
        if (!peer->port())
            QSKIP("python3 is missing");
        std::optional<HangingLookups> hanging;
        if (lookup)
            hanging.emplace();
        {
            IniSettings ini(folder.filePath(QStringLiteral("Tavrel.ini")));
            ini.write(keys::SrcDBType, 0);
            ini.write(keys::SrcServer, lookup ? QStringLiteral("server.hang.test,%1").arg(peer->port())
                                              : peer->dataSource());
            ini.write(keys::SrcDatabaseA, QStringLiteral("shop"));
        }
        MessageRecorder messages;
        TFormDM dm;
        TFormMain form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        for (int round = 0; round < 3; ++round) {
            const Seen seen = runAndCancel(
                form, [&] { form.btSUM->click(); }, QStringLiteral("正在连接数据库"));
            checkStopped(form, seen, QStringLiteral("正在连接数据库"), messages);
            QVERIFY(!form.SQL_CGJL->isOpen());
            QVERIFY(!dm.MainConnection.connected());
            QCOMPARE(readerProcesses(), 0);
        }
        folderOpened = 0;
        form.btExport->click();
        QCOMPARE(folderOpened, 0);
        QTest::qWait(1500);
        QVERIFY(messages.all().empty());
        form.close();
    }

    // A server that stops in the middle of the rows: "取消" ends the
    // summarize within a second although the server never acknowledges the
    // cancel; the purchase query stays closed.
    void stalledRowsStopped()
    {
        QString why;
        const auto login = testSqlServer(why);
        if (!login)
            QSKIP(qPrintable(why));
        std::unique_ptr<ScratchDatabase> database;
        try {
            database = std::make_unique<ScratchDatabase>(*login, QStringLiteral("tavrel_t"));
            database->run(sqlServerBusinessDb(TextKind::National, 20000));
        } catch (const std::exception &e) {
            QFAIL(e.what());
        }
        const odbc::ServerAddress address = odbc::parseServer(login->server);
        const TdsPeer peer(
            QStringLiteral("stall"),
            {address.host, QString::number(address.port ? address.port : 1433), QString::number(512 * 1024)});
        if (!peer.port())
            QSKIP("python3 is missing");
        useSqlServer(peer.dataSource(), *login, database->name());
        MessageRecorder messages;
        TFormDM dm;
        TFormMain form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        setJanuary(form);
        const Seen seen = runAndCancel(
            form, [&] { form.btSUM->click(); }, QStringLiteral("采购记录：已读取 1"));
        checkStopped(form, seen, QStringLiteral("采购记录"), messages);
        QVERIFY(!form.SQL_CGJL->isOpen());
        QCOMPARE(readerProcesses(), 0);
        form.close();
    }

    // Closing the window while it works stops the work; the window closes
    // once the work has ended.
    void closeStopsTheWork()
    {
        const QString db = folder.filePath(QStringLiteral("slow-purchases.db"));
        makeBusinessDb(db, {}, slowSqliteTable(QStringLiteral("RKD_ZB")));
        useFile(db);
        MessageRecorder messages;
        TFormDM dm;
        TFormMain form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTimer::singleShot(300, &form, [&] { form.close(); });
        QElapsedTimer clock;
        clock.start();
        form.btSUM->click();
        QVERIFY(clock.elapsed() < 5000);
        QVERIFY(form.isVisible()); // the close waits for the work's end
        QTRY_VERIFY(!form.isVisible());
        QVERIFY(messages.all().empty());
        QVERIFY(!form.SQL_CGJL->isOpen());
    }

    // An export stopped while it writes leaves the earlier report byte for
    // byte and no temporary file; the rows stay as they were.
    void stoppedExportKeepsEarlierReport()
    {
        const QString db = folder.filePath(QStringLiteral("many.db"));
        // 300,000 more purchase lines on the audited bill R001.
        makeBusinessDb(
            db, {},
            {QStringLiteral("INSERT INTO RKD_MX (ID, XH, YPBM, YPMC, YPGG, JXMC, SCCJ, JLDW, SL, SCPH, "
                            "YXQZ) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                            "WHERE i < 300000) SELECT 'R001', 100 + i, 'Y1', '阿莫西林胶囊', "
                            "'0.25g*24', '胶囊', '某药厂', '盒', i / 4.0, 'B' || i, '2026-06-30' "
                            "FROM n")});
        useFile(db);
        MessageRecorder messages;
        TFormDM dm;
        TFormMain form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        setJanuary(form);
        form.btSUM->click();
        QVERIFY(messages.all().empty());
        QVERIFY(form.SQL_CGJL->rowCount() > 300000);

        folderOpened = 0;
        form.btExport->click();
        QCOMPARE(messages.all().size(), std::size_t(1));
        QCOMPARE(messages.all().front().text, QStringLiteral("导出成功！"));
        QCOMPARE(folderOpened, 1);
        messages.clear();
        const QDir temp(form.TempDir);
        const QStringList files = temp.entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(files.size(), 1);
        QFile report(temp.filePath(files.front()));
        QVERIFY(report.open(QIODevice::ReadOnly));
        const QByteArray earlier = report.readAll();
        report.close();

        // Stopped once the report is being written (its temporary file
        // stands beside the earlier report then).
        form.SQL_CGJL->setCurrentRow(5);
        qint64 writtenAtStop = -1;
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            WindowWork *work = WindowWork::current();
            if (!work || writtenAtStop >= 0 || work->progress().count() < 1000 ||
                work->progress().activity() != Progress::Activity::Writing)
                return;
            writtenAtStop = work->progress().count();
            work->progress().cancel();
        });
        poll.start(1);
        form.btExport->click();
        poll.stop();
        QVERIFY2(writtenAtStop >= 1000 && writtenAtStop < form.SQL_CGJL->rowCount(),
                 qPrintable(QString::number(writtenAtStop)));
        QVERIFY(messages.all().empty());
        QCOMPARE(folderOpened, 1);
        QCOMPARE(temp.entryList(QDir::Files | QDir::Hidden), files);
        QVERIFY(report.open(QIODevice::ReadOnly));
        QVERIFY(report.readAll() == earlier);
        QVERIFY(form.SQL_CGJL->isOpen());
        QCOMPARE(form.SQL_CGJL->currentRow(), 0);
    }

    // tavrel-export: Ctrl+C while the purchase query runs ends it with 130,
    // nothing on stderr (no terminal), no report, the earlier one intact.
    void exporterInterrupted()
    {
#ifdef Q_OS_WIN
        QSKIP("signals are POSIX here");
#else
        const QString built = QStringLiteral(TAVREL_BINARY_DIR "/src/tavrel-export");
        if (!QFileInfo(built).isExecutable())
            QSKIP("tavrel-export is not built");
        QTemporaryDir here;
        const QString program = here.filePath(QStringLiteral("tavrel-export"));
        QVERIFY(QFile::copy(built, program));
        const QString quick = here.filePath(QStringLiteral("quick.db"));
        const QString slow = here.filePath(QStringLiteral("slow.db"));
        makeBusinessDb(quick);
        makeBusinessDb(slow, {}, slowSqliteTable(QStringLiteral("RKD_ZB")));
        const auto run = [&](const QString &db, int interruptAfterMs, QByteArray &err) {
            {
                IniSettings ini(here.filePath(QStringLiteral("Tavrel.ini")));
                ini.write(keys::SrcDBType, 1);
                ini.write(keys::SrcDatabaseB, db);
            }
            QProcess p;
            p.start(program, {QStringLiteral("--from"), QStringLiteral("2024-01-01"), QStringLiteral("--to"),
                              QStringLiteral("2024-01-31")});
            if (!p.waitForStarted())
                return -1;
            if (interruptAfterMs >= 0) {
                QTest::qWait(interruptAfterMs);
                ::kill(pid_t(p.processId()), SIGINT);
            }
            if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit)
                return -2;
            err = p.readAllStandardError();
            return p.exitCode();
        };
        QByteArray err;
        QCOMPARE(run(quick, -1, err), 0);
        const QDir temp(here.filePath(QStringLiteral("Temp")));
        const QStringList files = temp.entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(files.size(), 1);
        QFile report(temp.filePath(files.front()));
        QVERIFY(report.open(QIODevice::ReadOnly));
        const QByteArray earlier = report.readAll();
        report.close();

        QElapsedTimer clock;
        clock.start();
        QCOMPARE(run(slow, 800, err), 130);
        QVERIFY(clock.elapsed() < 800 + 5000);
        QCOMPARE(err, QByteArray());
        QCOMPARE(temp.entryList(QDir::Files | QDir::Hidden), files);
        QVERIFY(report.open(QIODevice::ReadOnly));
        QVERIFY(report.readAll() == earlier);
#endif
    }
};

QTEST_MAIN(TestProgress)
#include "tst_progress.moc"
