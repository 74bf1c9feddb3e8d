// SQL Server fetch benchmark over TDS: the purchase report of N purchase
// lines (default 200,000) by tavrel-export, against FreeTDS's own client
// `tsql` fetching the same query's rows, in the same run; the same query
// through Qt's generic values for comparison; and the memory that reading
// takes beyond the column store, at three sizes.
//
// bench_tds [--lines N] [--rounds N] [--keep] [--before PROGRAM]
//   --keep leaves the database on the server and prints its name.
//   --before times another tavrel-export build (an earlier one) in the same
//   rounds, from a folder of its own with the same settings.
//   Times are medians of five rounds (--rounds), the programs side by side,
//   and each ratio also the median of the rounds' own ratios: the server's
//   pace varies from round to round far more than the programs differ,
//   and a round's programs run within seconds of each other. tsql runs
//   the statement with typed date parameters, as the program sends them,
//   and also with the dates as literal texts. tsql's rows go to /dev/null;
//   in a third run they are kept as the export keeps its report: written to
//   a file in the report's folder, synced, and moved over the earlier one.
//   The export runs twice a round: over the report of the run before, and
//   with no earlier report (deleted beforehand, outside the timing): the
//   file system's work of freeing the earlier report is the difference.
//   The server: TAVREL_TEST_SQLSERVER (with TAVREL_TEST_SQLSERVER_USER and
//   TAVREL_TEST_SQLSERVER_PASSWORD) when set; else the T-SQL engine in
//   ../shared/tsql-server, started in a temporary folder on ports 21833 and
//   25832 and stopped at the end.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "BenchSupport.h"
#include "core/database/Connection.h"
#include "core/database/ServerReader.h"
#include "core/database/OdbcProvider.h"
#include "core/records/RecordQuery.h"
#include "core/text/Regional.h"
#include "core/settings/Settings.h"
#include "support/SqlServer.h"
#include "support/SqlServerBusinessDb.h"

namespace
{

double seconds(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e9;
}

// Runs a program to its end with its output discarded; wall seconds, or -1.
double timed(const QString &program, const QStringList &arguments, const QByteArray &input = {},
             const QString &folder = {})
{
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    if (!folder.isEmpty())
        p.setWorkingDirectory(folder);
    QElapsedTimer t;
    t.start();
    p.start(program, arguments);
    if (!p.waitForStarted())
        return -1;
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
        return -1;
    }
    return seconds(t);
}

// The purchase query for tsql. Typed: its dates as typed parameters, as
// the program sends them (sp_executesql with two date-times, as FreeTDS
// sends an ODBC statement with SQL_TYPE_TIMESTAMP parameters); else as
// literal texts that the server converts.
QString purchaseText(bool typed)
{
    QString text;
    for (const QString &line : purchaseSql())
        text += line + QLatin1Char('\n');
    if (typed) {
        text.replace(QLatin1Char(':'), QLatin1Char('@'));
        text.replace(QLatin1Char('\''), QLatin1String("''"));
        return QStringLiteral("exec sp_executesql N'") + text +
               QStringLiteral(
                   "', N'@rq1 datetime2, @rq2 datetime2', @rq1 = '2024-01-01', @rq2 = '2024-02-01'\n");
    }
    // The day after the end day: the range holds January whole.
    text.replace(QStringLiteral(":rq1"), QStringLiteral("'2024-01-01'"));
    text.replace(QStringLiteral(":rq2"), QStringLiteral("'2024-02-01'"));
    return text;
}

} // namespace

// Child: opens the purchase query over the first `upTo` lines and prints
// "rows store-bytes peak-growth-kB seconds".
int measure(const QString &database, int upTo, bool direct)
{
    QString why;
    const std::optional<SqlServerLogin> login = testSqlServer(why);
    if (!login)
        return 1;
    RegionalSettings regional;
    regional.shortDateFormat = QStringLiteral("yyyy-M-d");
    setRegionalSettings(regional);
    Connection connection;
    connection.open(login->connectionString(database), login->user, login->password);
    RecordQuery q(QStringLiteral("SQL_CGJL"), purchaseFields());
    q.setConnection(&connection);
    q.setDirectReading(direct);
    QStringList sql = purchaseSql();
    sql.insert(2, QStringLiteral("and M.XH < %1").arg(upTo + 10));
    q.setSql(sql);
    for (const auto &[name, value] : dateRangeParameters(QDate(2024, 1, 1), QDate(2024, 1, 31)))
        q.setParameter(name, value);
    const long before = statusKb("VmRSS:");
    QElapsedTimer t;
    t.start();
    q.open();
    const double s = seconds(t);
    std::printf("%d %zu %ld %.3f\n", q.rowCount(), q.memoryUsage(), statusKb("VmHWM:") - before, s);
    return 0;
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    ServerReader::setProgram(app.applicationDirPath() + QStringLiteral("/../src/tavrel-server-reader"));
    const QStringList args = app.arguments();
    if (args.size() == 5 && args.at(1) == QStringLiteral("--measure")) {
        try {
            return measure(args.at(2), args.at(3).toInt(), args.at(4) == QStringLiteral("odbc-reader"));
        } catch (const std::exception &e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
    }
    int lines = 200000;
    if (const qsizetype i = args.indexOf(QStringLiteral("--lines")); i > 0 && i + 1 < args.size())
        lines = args.at(i + 1).toInt();
    int rounds = 5;
    if (const qsizetype i = args.indexOf(QStringLiteral("--rounds")); i > 0 && i + 1 < args.size())
        rounds = std::clamp(args.at(i + 1).toInt(), 1, 100);

    QTemporaryDir dir;
    QString why;
    std::optional<SqlServerLogin> login = testSqlServer(why);
    QString engine;
    if (!login) {
        const QString shared = QStringLiteral(TAVREL_SOURCE_DIR "/../shared/tsql-server");
        engine = dir.filePath(QStringLiteral("tsql"));
        QProcess start;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TSQL_SERVER_COLLATION"), QStringLiteral("chinese_prc_ci_as"));
        start.setProcessEnvironment(env);
        start.setProcessChannelMode(QProcess::ForwardedChannels);
        start.start(shared + QStringLiteral("/start"),
                    {engine, QStringLiteral("21833"), QStringLiteral("25832")});
        if (!start.waitForFinished(600000) || start.exitCode() != 0) {
            std::fprintf(stderr, "no server: %s, and the T-SQL engine did not start\n", qPrintable(why));
            return 1;
        }
        login = SqlServerLogin{QStringLiteral("127.0.0.1,21833"), QStringLiteral("tavrel"),
                               QStringLiteral("tavrel-test-1")};
    }
    const auto stopEngine = [&] {
        if (!engine.isEmpty())
            QProcess::execute(QStringLiteral(TAVREL_SOURCE_DIR "/../shared/tsql-server/stop"), {engine});
    };

    int rc = 0;
    try {
        QElapsedTimer load;
        load.start();
        ScratchDatabase db(*login, QStringLiteral("tavrel_bench"));
        db.run(sqlServerBusinessDb(TextKind::National, lines));
        std::printf("loaded %d purchase lines in %.1f s\n", lines, seconds(load));
        if (args.contains(QStringLiteral("--keep"))) {
            db.keep();
            std::printf("database %s kept\n", qPrintable(db.name()));
        }

        // tavrel-export from a folder of its own.
        const QString program = dir.filePath(QStringLiteral("tavrel-export"));
        QFile::copy(app.applicationDirPath() + QStringLiteral("/../src/tavrel-export"), program);
        QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner);
        // Its SQL Server reader beside it.
        QFile::copy(app.applicationDirPath() + QStringLiteral("/../src/tavrel-server-reader"),
                    dir.filePath(QStringLiteral("tavrel-server-reader")));
        IniSettings ini(dir.filePath(QStringLiteral("Tavrel.ini")));
        ini.write(keys::SrcDBType, 0);
        ini.write(keys::SrcServer, login->server);
        ini.write(keys::SrcUser, login->user);
        ini.write(keys::SrcPassword, login->password);
        ini.write(keys::SrcDatabaseA, db.name());

        const odbc::ServerAddress address = odbc::parseServer(login->server);
        const QStringList tsqlArgs = {
            "-H", address.host, "-p", QString::number(address.port ? address.port : 1433),
            "-U", login->user,  "-P", login->password,
            "-D", db.name()};
        const QByteArray tsqlInput = (purchaseText(true) + QStringLiteral("go\n")).toUtf8();
        const QByteArray tsqlTextInput = (purchaseText(false) + QStringLiteral("go\n")).toUtf8();
        const QStringList exportArgs = {"--from", "2024-01-01", "--to", "2024-01-31"};

        // Another build, in a folder of its own with the same settings.
        QString before;
        if (const qsizetype i = args.indexOf(QStringLiteral("--before")); i > 0 && i + 1 < args.size()) {
            QDir().mkpath(dir.filePath(QStringLiteral("before")));
            before = dir.filePath(QStringLiteral("before/tavrel-export"));
            QFile::copy(args.at(i + 1), before);
            // Its own readers, where it has them beside it.
            const QString reader = QFileInfo(args.at(i + 1)).dir().filePath(QStringLiteral("tavrel-server-reader"));
            if (QFileInfo::exists(reader))
                QFile::copy(reader, dir.filePath(QStringLiteral("before/tavrel-server-reader")));
            QFile::copy(dir.filePath(QStringLiteral("Tavrel.ini")),
                        dir.filePath(QStringLiteral("before/Tavrel.ini")));
        }
        const auto median = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        // tsql with its rows kept on disk as the report is: the same folder,
        // synced, moved over the previous round's file, the folder synced.
        const QStringList keptArgs =
            QStringList{QStringLiteral("-c"),
                        QStringLiteral("tsql \"$@\" > rows.tmp && sync rows.tmp && mv -f rows.tmp rows.txt && sync ."),
                        QStringLiteral("sh")} +
            tsqlArgs;
        const QString keptFolder = dir.filePath(QStringLiteral("Temp"));
        QDir().mkpath(keptFolder);
        std::vector<double> ours, fresh, wire, wireText, wireKept, earlier;
        // The median of the rounds' own ratios of a to b.
        const auto paired = [&](const std::vector<double> &a, const std::vector<double> &b) {
            std::vector<double> r;
            for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
                r.push_back(a[i] / b[i]);
            return median(r);
        };
        for (int round = 0; round < rounds; ++round) {
            // No earlier report: the last one deleted, and the file
            // system's work of freeing it synced, before the run.
            for (const QString &name : QDir(keptFolder).entryList({QStringLiteral("*.XML")}, QDir::Files))
                QFile::remove(QDir(keptFolder).filePath(name));
            ::sync();
            fresh.push_back(timed(program, exportArgs, {}, dir.path()));
            ours.push_back(timed(program, exportArgs, {}, dir.path()));
            wire.push_back(timed(QStringLiteral("tsql"), tsqlArgs, tsqlInput));
            wireText.push_back(timed(QStringLiteral("tsql"), tsqlArgs, tsqlTextInput));
            wireKept.push_back(timed(QStringLiteral("/bin/sh"), keptArgs, tsqlInput, keptFolder));
            if (!before.isEmpty())
                earlier.push_back(timed(before, exportArgs, {}, dir.filePath(QStringLiteral("before"))));
        }
        rusage usage{};
        getrusage(RUSAGE_CHILDREN, &usage);
        std::printf("time (median of %d): tavrel-export %.3f s, tsql (typed dates) %.3f s, ratio %.2f, by the "
                    "round %.2f (target <= 1.0); peak resident of the children %.1f MiB\n",
                    rounds, median(ours), median(wire), median(ours) / median(wire), paired(ours, wire),
                    usage.ru_maxrss / 1024.0);
        std::printf("tsql with the dates as literal texts: %.3f s\n", median(wireText));
        std::printf("tsql with its rows kept in a synced file: %.3f s, ratio %.2f, by the round %.2f\n",
                    median(wireKept), median(ours) / median(wireKept), paired(ours, wireKept));
        if (!before.isEmpty())
            std::printf("  the other build: %.3f s, against tsql %.2f by the round; this build against it %.2f "
                        "by the round\n",
                        median(earlier), paired(earlier, wire), paired(ours, earlier));
        std::printf("tavrel-export with no earlier report: %.3f s, against tsql by the round %.2f\n", median(fresh),
                    paired(fresh, wire));
        for (const auto &[name, times] :
             {std::pair{"tavrel-export", &ours},
              {"tavrel-export, no earlier report", &fresh},
              {"tsql", &wire},
              {"tsql, literal dates", &wireText},
              {"tsql, rows kept", &wireKept},
              {"other", &earlier}}) {
            std::printf("  %s:", name);
            for (double t : *times)
                std::printf(" %.3f", t);
            std::printf("\n");
        }

        // Each in a child process of its own, so that one's freed memory
        // does not hide the next one's peak.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TAVREL_TEST_SQLSERVER"), login->server);
        env.insert(QStringLiteral("TAVREL_TEST_SQLSERVER_USER"), login->user);
        env.insert(QStringLiteral("TAVREL_TEST_SQLSERVER_PASSWORD"), login->password);
        const auto measure = [&](int upTo, const char *reader) {
            QProcess p;
            p.setProcessEnvironment(env);
            p.start(app.applicationFilePath(),
                    {QStringLiteral("--measure"), db.name(), QString::number(upTo), QLatin1String(reader)});
            p.waitForFinished(600000);
            const QList<QByteArray> f = p.readAllStandardOutput().trimmed().split(' ');
            if (p.exitCode() != 0 || f.size() != 4) {
                std::fprintf(stderr, "measuring failed: %s\n", p.readAllStandardError().constData());
                rc = 1;
                return 0.0;
            }
            const double store = f[1].toDouble() / 1048576.0, growth = f[2].toDouble() / 1024.0;
            std::printf(
                "%-11s rows %7d: read %.3f s, column store %.1f MiB, peak growth %.1f MiB, beyond the "
                "store %.1f MiB\n",
                reader, f[0].toInt(), f[3].toDouble(), store, growth, growth - store);
            return f[3].toDouble();
        };
        for (const int size : {lines / 4, lines / 2, lines})
            measure(size, "odbc-reader");
        measure(lines, "qt-values");
        for (const std::vector<double> *times : {&ours, &fresh, &wire, &wireKept, &earlier})
            for (double t : *times)
                if (t < 0)
                    rc = 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
        rc = 1;
    }
    stopEngine();
    return rc;
}
