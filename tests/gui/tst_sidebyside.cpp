// "汇总" on an Access file copies what each query reads side by side, a
// reader each, and runs the queries side by side, each on a connection of
// its own to its copy. Stopped at any moment, while the readers copy or the
// queries run, it leaves no connection, work thread, copy or reader behind
// beyond the window's own connection and its copies, and the queries that
// keep rows are those before the first one stopped, as one after another.
#include <QDir>
#include <QFile>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "MainForm.h"
#include "ProgressDialog.h"
#include "core/database/DMForm.h"
#include "core/database/MdbImport.h"
#include "core/settings/ProgramFolder.h"
#include "core/settings/Settings.h"
#include "support/AccessFixture.h"
#include "support/TestSupport.h"

namespace
{

// Threads of this process, but Qt's pooled ones, which its global pool
// starts and retires on its own.
int threadsOfProcess()
{
    int count = 0;
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (!comm.open(QIODevice::ReadOnly) || !comm.readAll().startsWith("Thread (pooled)"))
            ++count;
    }
    return count;
}

int accessCopies()
{
    // Copies of this process: its id is in their names.
    return int(QDir(accessCopyFolder())
                   .entryList({QStringLiteral("tavrel-access-*")}, QDir::Files)
                   .filter(QStringLiteral("-%1-").arg(QCoreApplication::applicationPid()))
                   .size());
}

} // namespace

class TestSideBySide : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir folder_;
    QString mdb_;
    // What the progress showed while the last summarize ran: step, count.
    QList<QPair<QString, qint64>> shown_;

    // Clicks 汇总; once the queries run (the progress reads), or from the
    // click on when `fromClick`, stops the work after `delayMs`, a negative
    // delay never. Returns the moment the queries started and the run's
    // end, in ms from the click.
    QPair<qint64, qint64> summarize(TFormMain &form, int delayMs, bool fromClick = false)
    {
        QElapsedTimer clock;
        qint64 started = -1;
        bool armed = false;
        QTimer poll;
        shown_.clear();
        connect(&poll, &QTimer::timeout, [&] {
            WindowWork *work = WindowWork::current();
            if (!work)
                return;
            shown_.append({work->progress().what(), work->progress().count()});
            if (started < 0 && work->progress().activity() == Progress::Activity::Reading)
                started = clock.elapsed();
            if (armed || delayMs < 0 || (!fromClick && started < 0))
                return;
            armed = true;
            const int wait = fromClick ? std::max(0, delayMs - int(clock.elapsed())) : delayMs;
            QTimer::singleShot(wait, work, [work] { work->progress().cancel(); });
        });
        poll.start(1);
        clock.start();
        form.btSUMClick();
        return {started, clock.elapsed()};
    }

private slots:
    void initTestCase()
    {
        if (const QString missing = accessFixtureMissing(); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        // A file whose queries take long enough to be stopped while they run.
        const QString generator = QFileInfo(accessFixture(QStringLiteral("pharmacy.mdb")))
                                      .dir()
                                      .filePath(QStringLiteral("../../mdb-big/make_big_mdb.py"));
        if (!QFileInfo(generator).isFile())
            QSKIP("the large-file generator is missing");
        mdb_ = folder_.filePath(QStringLiteral("lines.mdb"));
        QProcess make;
        make.start(QStringLiteral("python3"), {generator, accessFixture(QStringLiteral("pharmacy.mdb")), mdb_,
                                               QStringLiteral("--lines"), QStringLiteral("30000")});
        if (!make.waitForStarted(10000))
            QSKIP("python3 is missing");
        QVERIFY(make.waitForFinished(300000));
        QCOMPARE(make.exitCode(), 0);
        setAccessReaderProgram(builtAccessReader());
        setProgramFolder(folder_.path());
        useTestRegionalSettings();
        IniSettings ini(folder_.filePath(QStringLiteral("Tavrel.ini")));
        ini.write(keys::SrcDBType, 1);
        ini.write(keys::SrcDatabaseB, mdb_);
    }
    void cleanupTestCase()
    {
        setProgramFolder({});
        setAccessReaderProgram({});
    }

    void stoppedAtRandomMomentsLeavesNothingOpen()
    {
        MessageRecorder messages;
        TFormDM dm;
        TFormMain form;
        form.DateTimePicker1->setDate(QDate(2024, 1, 1));
        form.DateTimePicker2->setDate(QDate(2024, 4, 30));

        // A whole run: how long its queries take, and what it leaves open.
        const auto [started, ended] = summarize(form, -1);
        QVERIFY(started >= 0);
        QVERIFY(form.SQL_CGJL->rowCount() > 0 && form.SQL_XSJL->rowCount() > 0 && form.SQL_KCJL->rowCount() > 0);
        const int purchases = form.SQL_CGJL->rowCount();
        const int threads = threadsOfProcess();
        // The dialog's count is that of the step it names: while it names
        // one query, the count never goes back (the others count apart).
        for (qsizetype i = 1; i < shown_.size(); ++i)
            if (shown_[i].first == shown_[i - 1].first)
                QVERIFY2(shown_[i].second >= shown_[i - 1].second,
                         qPrintable(QStringLiteral("%1: %2 after %3")
                                        .arg(shown_[i].first)
                                        .arg(shown_[i].second)
                                        .arg(shown_[i - 1].second)));
        QCOMPARE(QSqlDatabase::connectionNames().size(), 1);
        const qint64 queriesMs = std::max<qint64>(ended - started, 1);
        // A copy for each query.
        QCOMPARE(accessCopies(), 3);

        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        // Half the rounds stopped while the queries run, half at any moment
        // from the click (the readers copying side by side).
        for (int round = 0; round < 16; ++round) {
            const bool fromClick = round % 2 == 1;
            const int delay = int(random.bounded(quint32((fromClick ? ended : queriesMs) + 1)));
            const QString where = QStringLiteral("seed %1, round %2, cancel %3 ms into the %4")
                                      .arg(seed)
                                      .arg(round)
                                      .arg(delay)
                                      .arg(fromClick ? QStringLiteral("summarize") : QStringLiteral("queries"));
            summarize(form, delay, fromClick);
            QVERIFY2(messages.all().empty(), qPrintable(where));
            QVERIFY2(readerProcesses() == 0, qPrintable(where));
            // Only the window's connection and its copies.
            QVERIFY2(QSqlDatabase::connectionNames().size() <= 1, qPrintable(where));
            QVERIFY2(accessCopies() == 0 || accessCopies() == 3, qPrintable(where));
            // An ended thread may leave the process a moment after it was
            // waited for.
            QTRY_VERIFY2_WITH_TIMEOUT(threadsOfProcess() <= threads, qPrintable(where), 5000);
            // Rows as one after another would leave them: a query keeps its
            // rows only when those before it keep theirs, each all of them.
            QVERIFY2(!form.SQL_XSJL->isOpen() || form.SQL_CGJL->isOpen(), qPrintable(where));
            QVERIFY2(!form.SQL_KCJL->isOpen() || form.SQL_XSJL->isOpen(), qPrintable(where));
            QVERIFY2(!form.SQL_CGJL->isOpen() || form.SQL_CGJL->rowCount() == purchases, qPrintable(where));
        }

        // The window works on at once, and closing it leaves nothing.
        summarize(form, -1);
        QCOMPARE(form.SQL_CGJL->rowCount(), purchases);
        QVERIFY(form.btExport->isEnabled());
        form.close();
        QCOMPARE(QSqlDatabase::connectionNames().size(), 0);
        QCOMPARE(accessCopies(), 0);
        QCOMPARE(readerProcesses(), 0);
    }
};

QTEST_MAIN(TestSideBySide)
#include "tst_sidebyside.moc"
