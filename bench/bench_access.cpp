// The purchase report from a large Access file, against mdb-export.
//
//   bench_access --mdb FILE.mdb [--runs 3] [--before DIR]
//
// --before DIR times the tavrel-export and tavrel-mdb-reader of another
// build (an earlier one) in the same rounds, over the full range and over
// 10 to 20 February, each against the manifest's count for its days.
//
// FILE.mdb comes from the generator of large Access files
// (../shared/mdb-big/make_big_mdb.py), whose manifest (FILE.mdb.json) says
// how many lines the report must hold. Side by side in one run, median of
// the runs:
//   - tavrel-export over 2024-01-01 to 2024-04-30, with its reader, against
//     mdb-export of RKD_ZB, RKD_MX and BM_YP to /dev/null;
//   - peak memory of the exporter, of its reader, and their sum, for that
//     range and for one without purchases (January 2023);
//   - where the time goes: the reader alone (with and without keys) and the
//     purchase query on its copy.
#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "BenchProcess.h"
#include "core/database/Connection.h"
#include "core/database/MdbImport.h"
#include "core/records/RecordSql.h"
#include "core/settings/Settings.h"

extern char **environ;

namespace
{

long statusKbOf(pid_t pid, const char *key)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray k(key);
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(k))
            return line.mid(k.size()).trimmed().split(' ').first().toLong();
    return 0;
}

// Children of every thread of pid.
std::vector<pid_t> childrenOf(pid_t pid)
{
    std::vector<pid_t> out;
    for (const QString &task :
         QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(QStringLiteral("/proc/%1/task/%2/children").arg(pid).arg(task));
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray &p : f.readAll().split(' '))
                if (p.trimmed().toLong() > 0)
                    out.push_back(static_cast<pid_t>(p.trimmed().toLong()));
    }
    return out;
}

struct Run {
    double seconds = 0;
    int exitCode = -1;
    long peakKb = 0;  // the program's own VmHWM
    long childKb = 0; // its reader's VmHWM
    double cpu = 0;   // user + system seconds, its reader's included
};

// Runs argv with stdout to /dev/null, watching its and its children's peaks.
Run run(const QStringList &args)
{
    Run out;
    const ProcessRun p = runDiscardingOutput(args, [&out](pid_t pid) {
        out.peakKb = std::max(out.peakKb, statusKbOf(pid, "VmHWM:"));
        for (pid_t child : childrenOf(pid))
            out.childKb = std::max(out.childKb, statusKbOf(child, "VmHWM:"));
    });
    out.seconds = p.seconds;
    out.exitCode = p.exitCode;
    out.cpu = p.cpu;
    return out;
}

// The reader's arguments for the tables, with or without their keys.
QStringList readerArgs(const AccessTables &tables, bool keys)
{
    QStringList out;
    for (const QString &a : readerArguments(tables))
        if (keys || !a.contains(QRegularExpression(QStringLiteral("^\\w+@"))))
            out << a;
    return out;
}

// Lines the manifest counts for 2024-01-01 00:00:00 to 2024-04-30 00:00:00.
// The purchase lines that the manifest counts for the days from `from` to
// `to`, both whole (ISO dates).
long expectedLines(const QString &manifest, const QString &from, const QString &to)
{
    QFile f(manifest);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QJsonObject m = QJsonDocument::fromJson(f.readAll()).object();
    long n = 0;
    const QJsonObject byDay = m.value(QStringLiteral("purchase_report_lines_by_day")).toObject();
    for (auto it = byDay.begin(); it != byDay.end(); ++it)
        if (it.key() >= from && it.key() <= to)
            n += it.value().toInt();
    return n;
}

long recordsIn(const QString &folder)
{
    long n = 0;
    for (const QString &name : QDir(folder).entryList({QStringLiteral("*.XML")}, QDir::Files)) {
        QFile f(QDir(folder).filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        // Chunks overlap by a tag's length less one, so no tag is cut.
        QByteArray carry;
        while (!f.atEnd()) {
            const QByteArray chunk = carry + f.read(1 << 20);
            n += chunk.count("<record>");
            carry = chunk.right(7);
        }
    }
    return n;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString mdb;
    QString before;
    int runs = 3;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--mdb"))
            mdb = args[i + 1];
        else if (args[i] == QLatin1String("--runs"))
            runs = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--before"))
            before = args[i + 1];
    }
    if (mdb.isEmpty() || !QFile::exists(mdb)) {
        std::fprintf(stderr, "usage: bench_access --mdb FILE.mdb [--runs N]\n");
        return 64;
    }
    mdb = QFileInfo(mdb).absoluteFilePath();
    const QString built = QCoreApplication::applicationDirPath() + QStringLiteral("/../src/");
    QTemporaryDir dir;
    const QString exporter = dir.filePath(QStringLiteral("tavrel-export"));
    const QString reader = dir.filePath(QStringLiteral("tavrel-mdb-reader"));
    if (!QFile::copy(built + QStringLiteral("tavrel-export"), exporter) ||
        !QFile::copy(built + QStringLiteral("tavrel-mdb-reader"), reader))
        return 2;
    {
        IniSettings ini(dir.filePath(QStringLiteral("Tavrel.ini")));
        ini.write(keys::SrcDBType, 1);
        ini.write(keys::SrcDatabaseB, mdb);
    }
    const QString reports = dir.filePath(QStringLiteral("Temp"));
    std::printf("file: %s, %.1f MB; load: ", qPrintable(QFileInfo(mdb).fileName()),
                QFileInfo(mdb).size() / 1e6);
    std::fflush(stdout);
    QProcess::execute(QStringLiteral("sh"),
                      {QStringLiteral("-c"), QStringLiteral("cut -d' ' -f1-3 /proc/loadavg")});

    std::vector<double> ours, theirs, oursCpu, theirsCpu;
    Run full, empty;
    for (int i = 0; i < runs; ++i) {
        QDir(reports).removeRecursively();
        const Run r = run({exporter, QStringLiteral("--from"), QStringLiteral("2024-01-01"),
                           QStringLiteral("--to"), QStringLiteral("2024-04-30")});
        if (r.exitCode != 0) {
            std::fprintf(stderr, "tavrel-export failed: %d\n", r.exitCode);
            return 1;
        }
        ours.push_back(r.seconds);
        full.peakKb = std::max(full.peakKb, r.peakKb);
        full.childKb = std::max(full.childKb, r.childKb);
        const Run m =
            run({QStringLiteral("sh"), QStringLiteral("-c"),
                 QStringLiteral(
                     "mdb-export \"$0\" RKD_ZB && mdb-export \"$0\" RKD_MX && mdb-export \"$0\" BM_YP"),
                 mdb});
        theirs.push_back(m.seconds);
        oursCpu.push_back(r.cpu);
        theirsCpu.push_back(m.cpu);
        std::printf("run %d: tavrel-export %.2f s (cpu %.2f s), mdb-export %.2f s (cpu %.2f s)\n", i + 1,
                    r.seconds, r.cpu, m.seconds, m.cpu);
        std::fflush(stdout);
    }
    const long records = recordsIn(reports);
    const long expected =
        expectedLines(mdb + QStringLiteral(".json"), QStringLiteral("2024-01-01"), QStringLiteral("2024-04-30"));
    std::printf("tavrel-export %.2f s, mdb-export %.2f s (median of %d): %.2fx\n", median(ours),
                median(theirs), runs, median(ours) / median(theirs));
    std::printf("cpu time: tavrel-export with its reader %.2f s, mdb-export %.2f s: %.2fx\n", median(oursCpu),
                median(theirsCpu), median(oursCpu) / median(theirsCpu));
    std::printf("records in the report: %ld, the manifest counts %ld: %s\n", records, expected,
                records == expected ? "same" : "DIFFERENT");
    std::printf(
        "peak memory, full range: exporter %.1f MB + reader %.1f MB = %.1f MB; %.0f bytes per record held\n",
        full.peakKb / 1024.0, full.childKb / 1024.0, (full.peakKb + full.childKb) / 1024.0,
        records > 0 ? full.peakKb * 1024.0 / records : 0.0);
    for (int i = 0; i < runs; ++i) {
        const Run r = run({exporter, QStringLiteral("--from"), QStringLiteral("2023-01-01"),
                           QStringLiteral("--to"), QStringLiteral("2023-01-31")});
        empty.seconds = i == 0 ? r.seconds : std::min(empty.seconds, r.seconds);
        empty.peakKb = std::max(empty.peakKb, r.peakKb);
        empty.childKb = std::max(empty.childKb, r.childKb);
    }
    std::printf(
        "empty range (January 2023): %.2f s; peak memory exporter %.1f MB + reader %.1f MB = %.1f MB\n",
        empty.seconds, empty.peakKb / 1024.0, empty.childKb / 1024.0,
        (empty.peakKb + empty.childKb) / 1024.0);

    if (!before.isEmpty()) {
        // The earlier build beside its own Tavrel.ini, in the same rounds.
        QTemporaryDir other;
        const QString otherExporter = other.filePath(QStringLiteral("tavrel-export"));
        if (!QFile::copy(before + QStringLiteral("/tavrel-export"), otherExporter) ||
            !QFile::copy(before + QStringLiteral("/tavrel-mdb-reader"), other.filePath(QStringLiteral("tavrel-mdb-reader"))) ||
            !QFile::copy(dir.filePath(QStringLiteral("Tavrel.ini")), other.filePath(QStringLiteral("Tavrel.ini"))))
            return 2;
        const QString otherReports = other.filePath(QStringLiteral("Temp"));
        for (const auto &[from, to] : {std::pair{"2024-01-01", "2024-04-30"}, {"2024-02-10", "2024-02-20"}}) {
            std::vector<double> now, then;
            long nowRecords = 0, thenRecords = 0;
            for (int i = 0; i < runs; ++i) {
                for (const bool earlier : {false, true}) {
                    const QString folder = earlier ? otherReports : reports;
                    QDir(folder).removeRecursively();
                    const Run r = run({earlier ? otherExporter : exporter, QStringLiteral("--from"),
                                       QLatin1String(from), QStringLiteral("--to"), QLatin1String(to)});
                    (earlier ? then : now).push_back(r.seconds);
                    (earlier ? thenRecords : nowRecords) = recordsIn(folder);
                }
            }
            std::printf("%s to %s: this build %.2f s (%ld records), before %.2f s (%ld records), manifest %ld "
                        "(median of %d)\n",
                        from, to, median(now), nowRecords, median(then), thenRecords,
                        expectedLines(mdb + QStringLiteral(".json"), QLatin1String(from), QLatin1String(to)), runs);
        }
    }

    // Where the time goes: the reader alone, then the query on its copy.
    // The copy tavrel-export makes for the range: its tables, keys and rows.
    const QueryParameters range = dateRangeParameters(QDate(2024, 1, 1), QDate(2024, 4, 30));
    const AccessTables tables = accessTablesOf({purchaseSql().join(u' ')}, range);
    for (bool keys : {true, false}) {
        std::vector<double> reads, queries, readsCpu;
        long rows = 0;
        for (int i = 0; i < runs; ++i) {
            const QString copy = dir.filePath(QStringLiteral("copy.sqlite"));
            QFile::remove(copy);
            const Run r = run(QStringList{reader, mdb, copy} + readerArgs(tables, keys));
            reads.push_back(r.seconds);
            readsCpu.push_back(r.cpu);
            Connection connection;
            connection.open(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + copy);
            QElapsedTimer timer;
            timer.start();
            auto result = connection.select(purchaseSql().join(u' '), range);
            rows = 0;
            while (result.query->next())
                ++rows;
            result.query.reset();
            queries.push_back(timer.nsecsElapsed() / 1e9);
            connection.close();
            if (i == 0)
                std::printf("copy %s keys: %.1f MB\n", keys ? "with" : "without",
                            QFileInfo(copy).size() / 1e6);
        }
        std::printf(
            "%s keys: reader %.2f s (cpu %.2f s), purchase query %.2f s (%ld rows), together %.2f s\n",
            keys ? "with" : "without", median(reads), median(readsCpu), median(queries), rows,
            median(reads) + median(queries));
    }
    return 0;
}
