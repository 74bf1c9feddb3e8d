// How long a cancel takes to end the work, at every moment of it: a
// summarize in the window (offscreen, 取消 as its dialog presses it) and a
// tavrel-export run (SIGINT to its process group, as a terminal's Ctrl+C),
// cancelled at random moments spread over the whole work. Prints, per case,
// the latency from the cancel to the end of the work: median, 99th
// percentile, maximum. The trickling server answers a byte a second.
//
// A run that ends before its moment came counts as no sample (column "done
// before"); the moments are then drawn over the length it took, and runs go
// on until N were cancelled (at most 3 N runs). A run that fails instead
// counts in column "failed", and what it said is printed once.
//
// bench_cancel [--runs N] [--lines N] [--tds-lines N] [--mdb FILE] [--cases a,b,...] [--seed N]
//              [--windows FOLDER [--wine LOADER]]
//   --runs       cancels per case (default 50)
//   --lines      purchase lines of the SQLite database (default 1,000,000)
//   --tds-lines  purchase lines on the SQL Server (default 200,000)
//   --mdb        a large Access file (../shared/mdb-big); without it no Access cases
//   --cases      some of: sqlite, access, sqlserver, silent, trickle, stalled (default all)
//   --windows    a folder with the Windows build's tavrel-export.exe and
//                tavrel-server-reader.exe: against the silent and the trickling
//                server, also tavrel-export.exe under Wine (a prefix of its own
//                in the temporary folder), SIGINT to the program as Wine's
//                console turns it into Ctrl+C
//   --wine       Wine's loader (default /usr/lib/wine/wine64, else wine64 on the PATH)
//   The SQL Server: TAVREL_TEST_SQLSERVER (with _USER and _PASSWORD) when
//   set, else the T-SQL engine of ../shared/tsql-server started on ports
//   21760/25760 in a temporary folder and stopped at the end. The silent
//   server and the one that stops in the middle of the rows (after 512 KB
//   of its answer) are tests/support/tds_peer.py on loopback.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <signal.h>
#include <unistd.h>
#include <vector>

#include "MainForm.h"
#include "core/database/ServerReader.h"
#include "ProgressDialog.h"
#include "core/database/DMForm.h"
#include "core/database/MdbImport.h"
#include "core/database/OdbcProvider.h"
#include "core/settings/ProgramFolder.h"
#include "core/settings/Settings.h"
#include "support/SqlServer.h"
#include "support/SqlServerBusinessDb.h"
#include "support/SqliteFixture.h"
#include "support/TdsPeer.h"
#include "support/TestSupport.h"

namespace
{

QString argument(const QStringList &args, const QString &name, const QString &fallback = {})
{
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : fallback;
}

// Where the program's settings point: a database file, or a server.
struct Source {
    int kind = 1; // DBType
    QString database;
    QString server;
    QString user;
    QString password;
};

void writeSettings(const QString &folder, const Source &source)
{
    IniSettings ini(QDir(folder).filePath(QStringLiteral("Tavrel.ini")));
    ini.write(keys::SrcDBType, source.kind);
    if (source.kind == 1) {
        ini.write(keys::SrcDatabaseB, source.database);
    } else {
        ini.write(keys::SrcServer, source.server);
        ini.write(keys::SrcUser, source.user);
        saveDatabasePassword(ini, source.password);
        ini.write(keys::SrcDatabaseA, source.database);
    }
}

constexpr int PeerLifetimeSeconds = 4 * 3600;

struct Latencies {
    std::vector<double> ms;
    int doneBefore = 0; // runs that ended before their cancel came (not counted)
    int failed = 0;     // runs that ended otherwise than cancelled
};

void print(const char *name, const char *kind, Latencies l)
{
    std::sort(l.ms.begin(), l.ms.end());
    if (l.ms.empty()) {
        std::printf("| %-9s | %-13s | - | - | - | 0 | %d | %d |\n", name, kind, l.doneBefore, l.failed);
        return;
    }
    const auto at = [&](double q) {
        return l.ms[std::min(l.ms.size() - 1, size_t(q * double(l.ms.size())))];
    };
    std::printf("| %-9s | %-13s | %.0f ms | %.0f ms | %.0f ms | %zu | %d | %d |\n", name, kind, at(0.5),
                at(0.99), l.ms.back(), l.ms.size(), l.doneBefore, l.failed);
    std::fflush(stdout);
}

// The window's summarize, cancelled `afterMs` into it: the ms from the
// cancel to its end, or -1 when it ended first (its length in *wholeMs).
double windowCancel(TFormMain &form, int afterMs, double *wholeMs)
{
    QElapsedTimer clock;
    qint64 cancelledAt = -1;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (WindowWork *work = WindowWork::current()) {
            cancelledAt = clock.elapsed();
            work->progress().cancel();
        }
    });
    timer.start(afterMs);
    clock.start();
    form.btSUMClick();
    const qint64 end = clock.elapsed();
    timer.stop();
    if (cancelledAt < 0) {
        *wholeMs = double(end);
        return -1;
    }
    return double(end - cancelledAt);
}

// Duration of one whole summarize in the window, in ms.
double windowWhole(TFormMain &form)
{
    QElapsedTimer clock;
    clock.start();
    form.btSUMClick();
    return double(clock.elapsed());
}

// A run that ended otherwise than cancelled or done: what it said, once
// per kind of message, on standard error.
double failedRun(QProcess &p)
{
    static QSet<QByteArray> shown;
    const QByteArray said = p.readAllStandardError().trimmed();
    if (!shown.contains(said)) {
        shown.insert(said);
        std::fprintf(stderr, "tavrel-export ended with %d: %s\n", p.exitCode(), said.constData());
    }
    return -2;
}

// tavrel-export from `folder`, SIGINT to its group `afterMs` after its
// start (never when afterMs < 0); the ms from the signal to its end, -1 when
// it ended first (its length in *wholeMs), -2 when it did not end with 130.
double exporterRun(const QString &folder, const QStringList &dates, int afterMs, double *wholeMs = nullptr)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.setChildProcessModifier([] { setpgid(0, 0); });
    QElapsedTimer clock;
    clock.start();
    p.start(QDir(folder).filePath(QStringLiteral("tavrel-export")), dates);
    if (!p.waitForStarted())
        return -2;
    if (afterMs < 0) {
        p.waitForFinished(-1);
        if (wholeMs)
            *wholeMs = double(clock.elapsed());
        return p.exitCode() == 0 ? 0 : -2;
    }
    if (p.waitForFinished(afterMs)) {
        if (wholeMs)
            *wholeMs = double(clock.elapsed());
        return p.exitCode() == 0 ? -1 : failedRun(p);
    }
    QElapsedTimer since;
    since.start();
    ::kill(-pid_t(p.processId()), SIGINT);
    p.waitForFinished(-1);
    const double ms = double(since.nsecsElapsed()) / 1e6;
    // Ended by the signal itself: it came before the program took Ctrl+C.
    if (p.exitStatus() == QProcess::CrashExit && p.exitCode() == SIGINT)
        return ms;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 130)
        return p.exitCode() == 0 ? -1 : failedRun(p);
    return ms;
}

// tavrel-export.exe under Wine from `folder`, SIGINT to the program alone
// (the wineserver may share its group) `afterMs` after its start; as
// exporterRun.
double wineRun(const QString &loader, const QString &folder, const QStringList &dates, int afterMs)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(loader, QStringList{QStringLiteral("tavrel-export.exe")} + dates);
    if (!p.waitForStarted())
        return -2;
    if (p.waitForFinished(afterMs))
        return p.exitCode() == 0 ? -1 : failedRun(p);
    QElapsedTimer since;
    since.start();
    ::kill(pid_t(p.processId()), SIGINT);
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(5000);
        return -2;
    }
    const double ms = double(since.nsecsElapsed()) / 1e6;
    if (p.exitStatus() == QProcess::CrashExit && p.exitCode() == SIGINT)
        return ms;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 130)
        return failedRun(p);
    return ms;
}

// Processes of the Windows reader still running (under Wine the reader is
// not our child: it is found by its command line).
int windowsReadersLeft()
{
    int count = 0;
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("tavrel-server-reader.exe"))
            ++count;
    }
    return count;
}

// Wine's loader: the one named, else the packaged one, else wine64 on the PATH.
QString wineLoader(const QString &named)
{
    if (!named.isEmpty())
        return named;
    if (QFileInfo(QStringLiteral("/usr/lib/wine/wine64")).isExecutable())
        return QStringLiteral("/usr/lib/wine/wine64");
    return QStringLiteral("wine64");
}

void add(Latencies &l, double ms)
{
    if (ms == -1)
        ++l.doneBefore;
    else if (ms < 0)
        ++l.failed;
    else
        l.ms.push_back(ms);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int runs = argument(args, QStringLiteral("--runs"), QStringLiteral("50")).toInt();
    const int lines = argument(args, QStringLiteral("--lines"), QStringLiteral("1000000")).toInt();
    const int tdsLines = argument(args, QStringLiteral("--tds-lines"), QStringLiteral("200000")).toInt();
    const QString mdb = argument(args, QStringLiteral("--mdb"));
    const QStringList cases =
        argument(args, QStringLiteral("--cases"), QStringLiteral("sqlite,access,sqlserver,silent,trickle,stalled"))
            .split(QLatin1Char(','));
    QRandomGenerator random(argument(args, QStringLiteral("--seed"), QStringLiteral("1")).toUInt());
    QTemporaryDir dir;

    // The exporter's folder: the program, its reader, its settings.
    const QString exporter = dir.filePath(QStringLiteral("export"));
    QDir().mkpath(exporter);
    const QString built = app.applicationDirPath() + QStringLiteral("/../src/");
    QFile::copy(built + QStringLiteral("tavrel-export"),
                QDir(exporter).filePath(QStringLiteral("tavrel-export")));
    for (const QString &reader : {QStringLiteral("tavrel-mdb-reader"), QStringLiteral("tavrel-server-reader")})
        QFile::copy(built + reader, QDir(exporter).filePath(reader));
    // The Windows build's folder, and Wine's prefix of its own.
    const QString windowsBuild = argument(args, QStringLiteral("--windows"));
    const QString windows = dir.filePath(QStringLiteral("windows"));
    const QString loader = wineLoader(argument(args, QStringLiteral("--wine")));
    if (!windowsBuild.isEmpty()) {
        QDir().mkpath(windows);
        for (const QString &program : {QStringLiteral("tavrel-export.exe"), QStringLiteral("tavrel-server-reader.exe")})
            if (!QFile::copy(QDir(windowsBuild).filePath(program), QDir(windows).filePath(program))) {
                std::fprintf(stderr, "no %s in %s\n", qPrintable(program), qPrintable(windowsBuild));
                return 1;
            }
        qputenv("WINEPREFIX", QFile::encodeName(dir.filePath(QStringLiteral("wine"))));
        qputenv("WINEDEBUG", "-all");
        qputenv("WINEDLLOVERRIDES", "mscoree,mshtml=");
        QProcess boot;
        boot.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        boot.setStandardOutputFile(QProcess::nullDevice());
        boot.start(loader, {QStringLiteral("wineboot"), QStringLiteral("-i")});
        if (!boot.waitForFinished(300000) || boot.exitCode() != 0) {
            std::fprintf(stderr, "Wine's prefix could not be made with %s\n", qPrintable(loader));
            return 1;
        }
    }
    // The window's folder.
    const QString window = dir.filePath(QStringLiteral("window"));
    QDir().mkpath(window);
    setProgramFolder(window);
    setAccessReaderProgram(built + QStringLiteral("tavrel-mdb-reader"));
    ServerReader::setProgram(built + QStringLiteral("tavrel-server-reader"));

    // The SQL Server, when a case needs one.
    std::optional<SqlServerLogin> login;
    QString engine;
    std::unique_ptr<ScratchDatabase> tds;
    if (cases.contains(QStringLiteral("sqlserver")) || cases.contains(QStringLiteral("stalled"))) {
        QString why;
        login = testSqlServer(why);
        if (!login) {
            engine = dir.filePath(QStringLiteral("tsql"));
            QProcess start;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("TSQL_SERVER_COLLATION"), QStringLiteral("chinese_prc_ci_as"));
            start.setProcessEnvironment(env);
            start.setProcessChannelMode(QProcess::ForwardedChannels);
            start.start(QStringLiteral(TAVREL_SOURCE_DIR "/../shared/tsql-server/start"),
                        {engine, QStringLiteral("21760"), QStringLiteral("25760")});
            if (!start.waitForFinished(600000) || start.exitCode() != 0) {
                std::fprintf(stderr, "no SQL Server: %s\n", qPrintable(why));
                return 1;
            }
            login = SqlServerLogin{QStringLiteral("127.0.0.1,21760"), QStringLiteral("tavrel"),
                                   QStringLiteral("tavrel-test-1")};
        }
        QElapsedTimer load;
        load.start();
        tds = std::make_unique<ScratchDatabase>(*login, QStringLiteral("tavrel_cancel"));
        tds->run(sqlServerBusinessDb(TextKind::National, tdsLines));
        std::fprintf(stderr, "loaded %d lines into the SQL Server in %.0f s\n", tdsLines,
                     load.elapsed() / 1000.0);
    }

    std::printf("%d cancels per case at random moments over the whole work\n\n", runs);
    std::printf(
        "| source | where | median | 99th percentile | maximum | cancelled | done before | failed |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    std::fflush(stdout);

    TFormDM dataModule;
    TFormMain form;
    form.show();
    form.DateTimePicker1->setDate(QDate(2024, 1, 1));
    form.DateTimePicker2->setDate(QDate(2024, 4, 30));
    const auto measure = [&](const char *name, const Source &source, double spanMs, bool onWindows = false) {
        writeSettings(window, source);
        writeSettings(exporter, source);
        if (onWindows && !windowsBuild.isEmpty())
            writeSettings(windows, source);
        openSettingsFile();
        // The exporter reads the window's dates.
        const QStringList dates = {QStringLiteral("--from"),
                                   form.DateTimePicker1->date().toString(Qt::ISODate), QStringLiteral("--to"),
                                   form.DateTimePicker2->date().toString(Qt::ISODate)};
        // The whole work, once, sets the span the moments are drawn from.
        double windowSpan = spanMs;
        double exportSpan = spanMs;
        if (spanMs <= 0) {
            windowSpan = windowWhole(form);
            exporterRun(exporter, dates, -1, &exportSpan);
            std::fprintf(stderr, "%s: whole summarize %.0f ms, whole export %.0f ms\n", name, windowSpan,
                         exportSpan);
        }
        // A run that ends before its cancel shows the work's length now
        // (the machine's load changes it): the next moments are drawn from
        // that; it counts as no sample, up to three times the runs.
        Latencies inWindow, atTerminal;
        for (int i = 0; i < 3 * runs && int(inWindow.ms.size()) < runs; ++i) {
            double whole = 0;
            add(inWindow, windowCancel(form, int(random.bounded(windowSpan)), &whole));
            if (whole > 0 && spanMs <= 0)
                windowSpan = whole;
        }
        for (int i = 0; i < 3 * runs && int(atTerminal.ms.size()) < runs; ++i) {
            double whole = 0;
            add(atTerminal, exporterRun(exporter, dates, int(random.bounded(exportSpan)), &whole));
            if (whole > 0 && spanMs <= 0)
                exportSpan = whole;
        }
        print(name, "window", inWindow);
        print(name, "tavrel-export", atTerminal);
        if (onWindows && !windowsBuild.isEmpty()) {
            // The moments over the first spanMs, as on Linux; Wine's start
            // is part of the run.
            Latencies underWine;
            for (int i = 0; i < 3 * runs && int(underWine.ms.size()) < runs; ++i)
                add(underWine, wineRun(loader, windows, dates, int(random.bounded(spanMs))));
            print(name, "export (Wine)", underWine);
            QThread::msleep(500);
            if (const int left = windowsReadersLeft())
                std::printf("  %d Windows reader processes still running\n", left);
        }
    };

    if (cases.contains(QStringLiteral("sqlite"))) {
        const QString db = dir.filePath(QStringLiteral("business.sqlite"));
        generateDemoDatabase(db, lines);
        // The demo database's dates: the last months before today.
        form.DateTimePicker1->setDate(QDate::currentDate().addMonths(-4));
        form.DateTimePicker2->setDate(QDate::currentDate());
        measure("SQLite", {1, db, {}, {}, {}}, 0);
        form.DateTimePicker1->setDate(QDate(2024, 1, 1));
        form.DateTimePicker2->setDate(QDate(2024, 4, 30));
    }
    if (cases.contains(QStringLiteral("access")) && QFileInfo(mdb).isFile())
        measure("Access", {1, QFileInfo(mdb).absoluteFilePath(), {}, {}, {}}, 0);
    if (cases.contains(QStringLiteral("sqlserver")) && tds) {
        form.DateTimePicker2->setDate(QDate(2024, 1, 31));
        measure("SQL Server", {0, tds->name(), login->server, login->user, login->password}, 0);
        form.DateTimePicker2->setDate(QDate(2024, 4, 30));
    }
    if (cases.contains(QStringLiteral("silent"))) {
        // Lives as long as its cases take (a peer ends after 5 minutes by
        // default, and the connections of the runs after would fail).
        const TdsPeer peer(QStringLiteral("silent"), {}, PeerLifetimeSeconds);
        // The login would last 15 s: the moments are drawn from its first 3.
        measure("silent", {0, QStringLiteral("shop"), peer.dataSource(), QStringLiteral("sa"), {}}, 3000, true);
    }
    if (cases.contains(QStringLiteral("trickle"))) {
        const TdsPeer peer(QStringLiteral("trickle"), {}, PeerLifetimeSeconds);
        measure("trickle", {0, QStringLiteral("shop"), peer.dataSource(), QStringLiteral("sa"), {}}, 3000, true);
    }
    if (cases.contains(QStringLiteral("stalled")) && tds) {
        const odbc::ServerAddress address = odbc::parseServer(login->server);
        const TdsPeer peer(
            QStringLiteral("stall"),
            {address.host, QString::number(address.port ? address.port : 1433), QString::number(512 * 1024)},
            PeerLifetimeSeconds);
        // Stopped for good after its first 512 KB: the moments are drawn
        // from the first 3 s.
        measure("stalled", {0, tds->name(), peer.dataSource(), login->user, login->password}, 3000);
    }
    form.close();
    tds.reset();
    if (!engine.isEmpty())
        QProcess::execute(QStringLiteral(TAVREL_SOURCE_DIR "/../shared/tsql-server/stop"), {engine});
    if (!windowsBuild.isEmpty())
        QProcess::execute(loader.contains(QLatin1Char('/'))
                              ? QFileInfo(loader).dir().filePath(QStringLiteral("wineserver"))
                              : QStringLiteral("wineserver"),
                          {QStringLiteral("-k")});
    return 0;
}
