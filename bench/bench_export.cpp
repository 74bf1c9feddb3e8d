// Export benchmark: the purchase report of a demo business database with
// 1,000,000 purchase lines, all in one run:
//   - time of the export against `cp` of the file it produced (target: at
//     most 2x), and against `cp` followed by an fsync of the copy (the
//     export's QSaveFile syncs the file before it renames it into place);
//   - against building the same document as a QDomDocument and saving it,
//     and against writing it with QXmlStreamWriter (why the report writes
//     its markup itself);
//   - peak memory of the export beyond the query's rows at 10,000, 100,000
//     and 1,000,000 rows, each in a child process that loads the rows,
//     resets its peak (VmHWM through /proc/self/clear_refs) and exports.
//
//   - with --exporter instead: the whole tavrel-export (connect, query,
//     report written, synced and renamed) against what cannot be avoided,
//     the sqlite3 shell running the same query to /dev/null plus `cp` of
//     the finished report, at 200,000 and --lines purchase lines, five
//     rounds side by side, medians; and its peak resident memory (wait4).
//     --before PROGRAM (repeatable) times other tavrel-export builds in the
//     same rounds.
//
// bench_export [--lines N] [--dom-lines N] [--keep] [--exporter [--before PROGRAM] [--rounds N]]
//   --lines      purchase lines of the largest database (default 1000000)
//   --dom-lines  the largest size the DOM is built at (default 100000; its
//                tree needs gigabytes at a million rows)
//   --keep       keep the temporary folder and print its path
#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QXmlStreamWriter>
#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

#include "BenchProcess.h"
#include "core/database/DMForm.h"
#include "core/report/PurchaseReport.h"
#include "BenchSupport.h"
#include "core/records/RecordQuery.h"
#include "core/text/Regional.h"
#include "core/records/Summarize.h"

namespace
{

// The date range every writer and the row query use, so the report, DOM and stream-writer
// documents cover the same rows and carry the same startDate and endDate attributes.
const QDate From(2000, 1, 1);
const QDate To(2099, 12, 31);

// Sets VmHWM back to the current resident size.
bool resetPeak()
{
    // On Linux, writing "5" to this file resets the process's VmHWM to its current resident size;
    // returns false when the file cannot be opened or the byte is not written, and child() then
    // only warns and measures anyway.
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

double seconds(const std::function<void()> &work)
{
    // QElapsedTimer is monotonic, so the measured time is not disturbed by changes to the wall
    // clock.
    QElapsedTimer t;
    t.start();
    work();
    return double(t.nsecsElapsed()) / 1e9;
}

double best(int runs, const std::function<void()> &work)
{
    // Starting at 1e300 makes the first run always replace it; with runs of zero or less, 1e300 is
    // returned unchanged.
    double out = 1e300;
    for (int i = 0; i < runs; ++i)
        out = std::min(out, seconds(work));
    return out;
}

// The purchase rows of a database, as "汇总" fetches them.
struct Loaded {
    // dm is declared before query, so it is constructed first and destroyed last, and query can
    // run over its MainConnection for its whole lifetime.
    TFormDM dm;
    RecordQuery query{QStringLiteral("SQL_CGJL"), purchaseFields()};
    explicit Loaded(const QString &db)
    {
        // The connection must be open before runRecordQuery, which fetches every purchase row
        // between From and To into query.
        dm.MainConnection.open(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + db +
                               QStringLiteral(";Persist Security Info=False"));
        runRecordQuery(query, purchaseSql(), &From, &To);
    }
};

// The same document through QDomDocument, saved without indentation.
void writeWithDom(RecordQuery &query, const QString &path)
{
    // The whole tree, one element per field per row, is held in memory before anything is written,
    // which is the cost the "DOM peak" column measures.
    QDomDocument doc;
    doc.appendChild(doc.createProcessingInstruction(QStringLiteral("xml"),
                                                    QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")));
    QDomElement root = doc.createElement(QStringLiteral("Root"));
    doc.appendChild(root);
    root.setAttribute(QStringLiteral("startDate"), shortDateText(From));
    root.setAttribute(QStringLiteral("endDate"), shortDateText(To));
    QDomElement table = doc.createElement(QStringLiteral("table"));
    table.setAttribute(QStringLiteral("name"), QStringLiteral("dynmmon_stock"));
    root.appendChild(table);
    // Field pointers are looked up once by source name, so each row only calls text(), as the
    // report writer would.
    std::array<const RecordField *, ReportFieldCount> fields{};
    for (std::size_t i = 0; i < fields.size(); ++i)
        fields[i] = &query.fieldByName(reportFields()[i].source);
    // The walk is wrapped in disableControls/enableControls, and first() is called afterwards to
    // return the cursor to the first row before the next writer uses the same query.
    query.disableControls();
    for (query.first(); !query.eof(); query.next()) {
        QDomElement record = doc.createElement(QStringLiteral("record"));
        table.appendChild(record);
        for (std::size_t i = 0; i < fields.size(); ++i) {
            QDomElement field = doc.createElement(QStringLiteral("field"));
            field.setAttribute(QStringLiteral("name"), reportFields()[i].name);
            field.setAttribute(QStringLiteral("type"), QStringLiteral("string"));
            field.appendChild(doc.createTextNode(fields[i]->text()));
            record.appendChild(field);
        }
    }
    query.first();
    query.enableControls();
    QSaveFile file(path);
    // Passing -1 to toByteArray saves without indentation; the short-circuit skips commit when the
    // write fails, and a failure is only logged, never returned.
    if (!file.open(QIODevice::WriteOnly) || file.write(doc.toByteArray(-1)) < 0 || !file.commit())
        std::fprintf(stderr, "DOM save failed: %s\n", qPrintable(file.errorString()));
}

// The same document through QXmlStreamWriter straight into a QSaveFile.
void writeWithStreamWriter(RecordQuery &query, const QString &path)
{
    // If the file cannot be opened, nothing is written and the caller still times the call.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    QXmlStreamWriter xml(&file);
    // Qt 6's QXmlStreamWriter writes UTF-8, so the declaration matches the other writers' output.
    xml.writeStartDocument(QStringLiteral("1.0"));
    xml.writeStartElement(QStringLiteral("Root"));
    xml.writeAttribute(QStringLiteral("startDate"), shortDateText(From));
    xml.writeAttribute(QStringLiteral("endDate"), shortDateText(To));
    xml.writeStartElement(QStringLiteral("table"));
    xml.writeAttribute(QStringLiteral("name"), QStringLiteral("dynmmon_stock"));
    std::array<const RecordField *, ReportFieldCount> fields{};
    for (std::size_t i = 0; i < fields.size(); ++i)
        fields[i] = &query.fieldByName(reportFields()[i].source);
    query.disableControls();
    for (query.first(); !query.eof(); query.next()) {
        xml.writeStartElement(QStringLiteral("record"));
        for (std::size_t i = 0; i < fields.size(); ++i) {
            xml.writeStartElement(QStringLiteral("field"));
            xml.writeAttribute(QStringLiteral("name"), reportFields()[i].name);
            xml.writeAttribute(QStringLiteral("type"), QStringLiteral("string"));
            xml.writeCharacters(fields[i]->text());
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    query.first();
    query.enableControls();
    // writeEndDocument closes the still-open table and Root elements; commit then renames the
    // temporary file into place, and its result is not checked.
    xml.writeEndDocument();
    file.commit();
}

// Child: loads the rows, resets the peak, runs one writer; prints
// "rows queryBytes rssAfterLoadKb peakDeltaKb".
int child(const QString &kind, const QString &db, const QString &out)
{
    // The rows are loaded before VmRSS is read, so rss already includes the query's data.
    Loaded loaded(db);
    const long rss = statusKb("VmRSS:");
    // The peak is reset after loading, so the VmHWM read below reflects only what the writer adds
    // on top of the loaded rows.
    if (!resetPeak())
        std::fprintf(stderr, "cannot reset VmHWM\n");
    if (kind == QLatin1String("report"))
        writePurchaseReport(loaded.query, out, shortDateText(From), shortDateText(To));
    else
        writeWithDom(loaded.query, out);
    // For example, an rss of 500000 kB and a VmHWM of 620000 kB give 120000 kB, which main prints
    // as 117.2 MB.
    const long peak = statusKb("VmHWM:");
    // main splits this line on spaces: field 0 is rows, 1 is bytes, 2 is kB, and 3 is the peak
    // delta in kB.
    std::printf("%d %zu %ld %ld\n", loaded.query.rowCount(), loaded.query.memoryUsage(), rss, peak - rss);
    return 0;
}

// Standard error is forwarded to ours while standard output is captured; a crash, a failed start
// or a nonzero exit prints the program name and returns false.
bool runProgram(const QString &program, const QStringList &args, QByteArray *output = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    // waitForFinished(-1) has no timeout, so a hung program blocks the benchmark.
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed\n", qPrintable(program));
        return false;
    }
    if (output)
        *output = p.readAllStandardOutput();
    return true;
}

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    // The first three fields of /proc/loadavg are the 1, 5 and 15 minute averages; an empty string
    // is returned if the file cannot be read.
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(u' ', 0, 2) : QString();
}

// The sqlite3 shell running the purchase query over the whole range.
double shellSeconds(const QString &db)
{
    // .parameter binds :rq1 and :rq2 for the query's placeholders; the query lines are joined with
    // CRLF and ended with ";" so the shell runs it once.
    const QString script = QStringLiteral(".parameter init\n.parameter set :rq1 \"'2000-01-01'\"\n"
                                          ".parameter set :rq2 \"'2100-01-01'\"\n") +
                           purchaseSql().join(QStringLiteral("\r\n")) + QStringLiteral(";\n");
    return sqliteShellSeconds(db, script);
}

// A folder with a copy of the exporter and a Tavrel.ini naming db; returns
// the copy's path.
QString exporterFolder(const QString &folder, const QString &program, const QString &db)
{
    // The old copy is removed first, because QFile::copy fails when the destination already
    // exists.
    QDir().mkpath(folder);
    const QString copy = QDir(folder).filePath(QStringLiteral("tavrel-export"));
    QFile::remove(copy);
    QFile ini(QDir(folder).filePath(QStringLiteral("Tavrel.ini")));
    if (!QFile::copy(program, copy) || !ini.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot set up %s\n", qPrintable(folder));
        return {};
    }
    // Tavrel.ini is written beside the copy, with CRLF line ends, and points the exporter at db.
    ini.write("[SRC]\r\nDBType=1\r\nDatabase_b=" + db.toLocal8Bit() + "\r\n");
    return copy;
}

int exporterBench(const QTemporaryDir &dir, const QString &generator, int lines, const QStringList &others,
                  int rounds)
{
    const QString built = QCoreApplication::applicationDirPath() + QStringLiteral("/../src/tavrel-export");
    std::printf("tavrel-export against the sqlite3 shell running the purchase query plus cp of the report;\n"
                "%d rounds side by side, medians; load average before: %s\n",
                rounds, qPrintable(loadAverage()));
    QList<int> sizes{200000};
    if (lines != 200000)
        sizes << lines;
    for (int n : sizes) {
        const QString db = dir.filePath(QStringLiteral("exporter-%1.sqlite").arg(n));
        // A fixed seed and today date make each database the same on every run.
        if (!runProgram(generator,
                        {db, QStringLiteral("--lines"), QString::number(n), QStringLiteral("--seed"),
                         QStringLiteral("1"), QStringLiteral("--today"), QStringLiteral("2024-06-30")}))
            return 1;
        struct Program {
            QString name;
            QString path;
            std::vector<double> times;
            std::vector<double> peaks;
        };
        std::vector<Program> programs;
        programs.push_back({QStringLiteral("this build"),
                            exporterFolder(dir.filePath(QStringLiteral("now-%1").arg(n)), built, db),
                            {},
                            {}});
        for (int i = 0; i < others.size(); ++i)
            programs.push_back(
                {others[i],
                 exporterFolder(dir.filePath(QStringLiteral("other%1-%2").arg(i).arg(n)), others[i], db),
                 {},
                 {}});
        std::vector<double> shell, cp;
        // The first shell run is not recorded, so every measured round reads from a warm cache.
        shellSeconds(db); // warms the page cache
        QString report;
        // Within each round the shell and every program run one after another, so drift in machine
        // load spreads across all of them instead of favouring whichever ran first.
        for (int r = 0; r < rounds; ++r) {
            shell.push_back(shellSeconds(db));
            for (Program &p : programs) {
                const ProcessRun run = runDiscardingOutput({p.path, QStringLiteral("--from"), QStringLiteral("2000-01-01"),
                                              QStringLiteral("--to"), QStringLiteral("2099-12-31")});
                if (run.exitCode != 0) {
                    std::fprintf(stderr, "%s exited %d\n", qPrintable(p.name), run.exitCode);
                    return 1;
                }
                p.times.push_back(run.seconds);
                p.peaks.push_back(double(run.maxRssKb) / 1024);
                // The report is the first *.XML in the Temp folder beside the copy; after the
                // inner loop, report names the last program's file, and that is the file cp
                // copies.
                const QStringList made = QDir(QFileInfo(p.path).path() + QStringLiteral("/Temp"))
                                             .entryList({QStringLiteral("*.XML")}, QDir::Files);
                report = QFileInfo(p.path).path() + QStringLiteral("/Temp/") + made.value(0);
            }
            const QString copy = dir.filePath(QStringLiteral("copy.XML"));
            QFile::remove(copy);
            cp.push_back(runDiscardingOutput({QStringLiteral("cp"), report, copy}).seconds);
            QFile::remove(copy);
        }
        // For example, a shell median of 1.200 s and a cp median of 0.300 s give a limit of 1.500
        // s, so an export median of 2.400 s prints 1.60x.
        const double limit = median(shell) + median(cp);
        std::printf("\n%d purchase lines, report %.1f MB:\n", n, double(QFileInfo(report).size()) / 1048576);
        std::printf("  sqlite3 shell %.3f s + cp %.3f s = limit %.3f s\n", median(shell), median(cp), limit);
        for (const Program &p : programs) {
            std::printf("  tavrel-export (%s): %.3f s = %.2fx the limit; peak RSS %.1f MB;  times",
                        qPrintable(p.name), median(p.times), median(p.times) / limit, median(p.peaks));
            for (double t : p.times)
                std::printf(" %.3f", t);
            std::printf("\n");
        }
        std::printf("  shell times");
        for (double t : shell)
            std::printf(" %.3f", t);
        std::printf("\n");
    }
    std::printf("\nload average after: %s\n", qPrintable(loadAverage()));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The benchmark re-runs itself with exactly "--child kind db out" to measure each size in a
    // fresh process.
    const QStringList args = app.arguments();
    if (args.size() == 5 && args[1] == QLatin1String("--child"))
        return child(args[2], args[3], args[4]);

    // Line buffering makes progress appear line by line even when stdout is a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int lines = 1000000;
    int domLines = 100000;
    bool keep = false;
    bool exporter = false;
    QStringList before;
    int rounds = 5;
    // Unknown arguments, and options missing their value, are ignored; a non-numeric --lines
    // becomes 0.
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--exporter")) {
            exporter = true;
            continue;
        }
        if (args[i] == QLatin1String("--before") && i + 1 < args.size()) {
            before << args[++i];
            continue;
        }
        if (args[i] == QLatin1String("--rounds") && i + 1 < args.size()) {
            // At least one round keeps median() supplied with values.
            rounds = std::max(1, args[++i].toInt());
            continue;
        }
        if (args[i] == QLatin1String("--lines") && i + 1 < args.size())
            lines = args[++i].toInt();
        else if (args[i] == QLatin1String("--dom-lines") && i + 1 < args.size())
            domLines = args[++i].toInt();
        else if (args[i] == QLatin1String("--keep"))
            keep = true;
    }

    QTemporaryDir dir;
    dir.setAutoRemove(!keep);
    const QString generator =
        QCoreApplication::applicationDirPath() + QStringLiteral("/../demo/tavrel-demo-db");
    if (exporter) {
        // The locale is set before any child is spawned, so every exporter build inherits the same
        // one.
        setenv("LC_ALL", "C.UTF-8", 1);
        const int rc = exporterBench(dir, generator, lines, before, rounds);
        if (keep)
            std::printf("\nfiles kept in %s\n", qPrintable(dir.path()));
        return rc;
    }
    QList<int> sizes;
    for (int n : {10000, 100000, 1000000})
        if (n < lines)
            sizes << n;
    sizes << lines;
    // The DOM runs at the largest of the sizes it may.
    int domSize = sizes.first();
    for (int n : sizes)
        if (n <= domLines)
            domSize = n;
    // domLines is overwritten with a size that was actually generated, so dbs[domLines] exists and
    // the n <= domLines test below selects exactly the sizes up to it.
    domLines = domSize;

    std::printf("demo databases (tavrel-demo-db --lines N):");
    std::fflush(stdout);
    QHash<int, QString> dbs;
    for (int n : sizes) {
        // Databases are keyed by size, so dbs[lines] and dbs[domLines] are both filled in.
        dbs[n] = dir.filePath(QStringLiteral("demo-%1.sqlite").arg(n));
        if (!runProgram(generator,
                        {dbs[n], QStringLiteral("--lines"), QString::number(n), QStringLiteral("--seed"),
                         QStringLiteral("1"), QStringLiteral("--today"), QStringLiteral("2024-06-30")}))
            return 1;
        std::printf(" %d", n);
        std::fflush(stdout);
    }
    std::printf("\n\npeak memory of the export beyond the loaded rows (child process per size):\n");
    std::printf("%10s %14s %14s %16s %16s\n", "records", "rows held MB", "RSS loaded MB", "export peak +MB",
                "DOM peak +MB");
    for (int n : sizes) {
        QByteArray out;
        // A separate child per size keeps earlier sizes' allocations out of this size's peak.
        if (!runProgram(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--child"), QStringLiteral("report"), dbs[n],
                         dir.filePath(QStringLiteral("mem.XML"))},
                        &out))
            return 1;
        const QList<QByteArray> f = out.trimmed().split(' ');
        QString dom = QStringLiteral("-");
        // Sizes above domLines print "-" in the DOM column instead of building a tree.
        if (n <= domLines) {
            QByteArray domOut;
            if (!runProgram(QCoreApplication::applicationFilePath(),
                            {QStringLiteral("--child"), QStringLiteral("dom"), dbs[n],
                             dir.filePath(QStringLiteral("mem-dom.XML"))},
                            &domOut))
                return 1;
            // Field 3 of the DOM child's line is its peak delta in kB, printed here in MB.
            dom = QString::number(domOut.trimmed().split(' ').value(3).toDouble() / 1024, 'f', 1);
        }
        // Field 1 is converted from bytes and fields 2 and 3 from kB, all to MB.
        std::printf("%10s %14.1f %14.1f %16.1f %16s\n", f.value(0).constData(),
                    f.value(1).toDouble() / 1048576, f.value(2).toDouble() / 1024,
                    f.value(3).toDouble() / 1024, qPrintable(dom));
    }

    {
        std::printf("\ntimes at %d purchase lines (best of 3 for the export and the copies):\n", lines);
        // The rows are loaded once; all three export runs and the stream writer walk the same
        // query.
        Loaded loaded(dbs[lines]);
        const QString report = dir.filePath(QStringLiteral("report.XML"));
        const QString copy = dir.filePath(QStringLiteral("copy.XML"));
        const double exportTime = best(
            3, [&] { writePurchaseReport(loaded.query, report, shortDateText(From), shortDateText(To)); });
        const double size = double(QFileInfo(report).size());
        // The cp timings include process start-up through QProcess, as a plain cp from a shell
        // would.
        const double cpTime = best(3, [&] {
            QFile::remove(copy);
            runProgram(QStringLiteral("cp"), {report, copy});
        });
        // Passing a file to sync flushes that file, matching the fsync that QSaveFile performs
        // before renaming.
        const double cpSyncTime = best(3, [&] {
            QFile::remove(copy);
            runProgram(QStringLiteral("cp"), {report, copy});
            runProgram(QStringLiteral("sync"), {copy});
        });
        QFile::remove(copy);
        std::printf("  file: %.1f MB, %d records\n", size / 1048576, loaded.query.rowCount());
        std::printf("  export (query walk + XML + fsync + rename): %7.3f s\n", exportTime);
        std::printf(
            "  cp of the produced file:                    %7.3f s   export/cp      = %.2fx (target <= 2x)\n",
            cpTime, exportTime / cpTime);
        std::printf("  cp + sync of the copy:                      %7.3f s   export/cp+sync = %.2fx\n",
                    cpSyncTime, exportTime / cpSyncTime);
        // The stream writer runs once, not best of 3, so its ratio to the export leans in the
        // export's favour only if the later runs are faster.
        const double streamTime =
            seconds([&] { writeWithStreamWriter(loaded.query, dir.filePath(QStringLiteral("stream.XML"))); });
        std::printf("  QXmlStreamWriter into QSaveFile:            %7.3f s   export is %.1fx faster\n",
                    streamTime, streamTime / exportTime);
        QFile::remove(dir.filePath(QStringLiteral("stream.XML")));
    }

    // The DOM at its largest size, against the export of the same rows (one
    // data module at a time: the queries run over FormDM's connection).
    {
        // The previous block's Loaded has been destroyed at its closing brace, so only this data
        // module exists while these rows load.
        Loaded domRows(dbs[domLines]);
        const double domExport = best(3, [&] {
            writePurchaseReport(domRows.query, dir.filePath(QStringLiteral("small.XML")), shortDateText(From),
                                shortDateText(To));
        });
        // The DOM is built and saved once, after the export runs have returned the cursor to the
        // first row.
        const double domTime =
            seconds([&] { writeWithDom(domRows.query, dir.filePath(QStringLiteral("dom.XML"))); });
        std::printf("\nat %d purchase lines (%d records): export %.3f s, QDomDocument build + save %.3f s: "
                    "export is %.1fx faster\n",
                    domLines, domRows.query.rowCount(), domExport, domTime, domTime / domExport);
    }
    if (keep)
        std::printf("\nfiles kept in %s\n", qPrintable(dir.path()));
    return 0;
}
