// Summarize benchmark: the three record queries opened against a demo
// business database of 1,000,000 purchase lines (and as many sales lines,
// a tenth as many stock rows), compared with the sqlite3 shell running the
// same three texts with its output discarded; and the peak memory of the
// typed rows against their raw bytes.
//
// bench_summarize [--lines N] [--db FILE] [--keep] [--own-generator]
//   Without --db, a database is generated in a temporary folder by a child
//   process (so generating it does not count in this process's peak):
//   tavrel-demo-db of this build, or with --own-generator (or without
//   it) the generator below, whose tables have no keys on the lines.
#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <optional>

#include "core/database/Connection.h"
#include "BenchProcess.h"
#include "BenchSupport.h"
#include "core/records/RecordQuery.h"
#include "core/text/Regional.h"
#include "core/work/Work.h"

namespace
{

bool exec(QSqlQuery &q, const QString &sql)
{
    if (q.exec(sql))
        return true;
    std::fprintf(stderr, "%s: %s\n", qPrintable(sql), qPrintable(q.lastError().text()));
    return false;
}

// The demo business database: dates as ISO text, quantities decimal(12,2).
int generate(const QString &path, int lines)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(path);
    if (!db.open())
        return 1;
    QSqlQuery q(db);
    const QStringList schema = {
        "create table BM_YP (BM varchar(10), MC varchar(40), GG varchar(20), JXMC varchar(10), PZWH "
        "varchar(30), "
        "SCCJ varchar(40), JLDW varchar(4), BJ char(1))",
        "create table BM_WLDW (BM varchar(15), MC varchar(60))",
        "create table RKD_ZB (ID varchar(16), RQ datetime, DWMC varchar(60), SH char(1))",
        "create table RKD_MX (ID varchar(16), XH integer, YPBM varchar(10), YPMC varchar(40), YPGG "
        "varchar(20), "
        "JXMC varchar(10), SCCJ varchar(40), JLDW varchar(4), SL decimal(12,2), SCPH varchar(20), YXQZ "
        "datetime)",
        "create table XSD_ZB (ID varchar(16), RQ datetime, DWBM varchar(15), DWMC varchar(60), SH char(1))",
        "create table XSD_MX (ID varchar(16), XH integer, YPBM varchar(10), YPMC varchar(40), YPGG "
        "varchar(20), "
        "JXMC varchar(10), SCCJ varchar(40), JLDW varchar(4), SL decimal(12,2), SCPH varchar(20), YXQZ "
        "datetime)",
        "create table KC_KCDTB (YPBM varchar(10), DWBM varchar(15), KCSL decimal(12,2), SCPH varchar(20), "
        "YXQZ "
        "datetime, RKRQ datetime)",
        "create index BM_YP_BM on BM_YP(BM)",
        "create index BM_WLDW_BM on BM_WLDW(BM)",
        "create index RKD_ZB_ID on RKD_ZB(ID)",
        "create index XSD_ZB_ID on XSD_ZB(ID)",
    };
    for (const QString &s : schema)
        if (!exec(q, s))
            return 1;
    // All inserts run in one transaction so SQLite does not commit each insert on its own; the
    // whole file is committed at the end.
    db.transaction();
    auto *rng = QRandomGenerator::global();
    const QStringList forms = {"片剂", "胶囊", "颗粒", "注射液", "口服液", "软膏"};
    const QStringList units = {"盒", "瓶", "袋", "支"};
    // The fixed pools are 2000 drug codes (Y00000 to Y01999) and 200 partners (W0 to W199). Lines,
    // headers and stock pick from these pools at random, so their codes match rows in BM_YP and
    // BM_WLDW.
    const int drugs = 2000;
    const int partners = 200;
    q.prepare("insert into BM_YP values (?,?,?,?,?,?,?,?)");
    for (int i = 0; i < drugs; ++i) {
        // The code is zero-padded to five digits, so drug 42 becomes Y00042. The lines build the
        // same text from the same drug number, so the codes match exactly.
        q.addBindValue(QStringLiteral("Y%1").arg(i, 5, 10, QLatin1Char('0')));
        q.addBindValue(QStringLiteral("复方药品名称%1号").arg(i));
        // The spec text is derived from the index: i = 42 gives 10*(42%50+1) = 430 and 42%4*6+12 =
        // 24, so the text is 430mg*24 followed by the literal unit character.
        q.addBindValue(QStringLiteral("%1mg*%2片").arg(10 * (i % 50 + 1)).arg(i % 4 * 6 + 12));
        q.addBindValue(forms[i % forms.size()]);
        q.addBindValue(QStringLiteral("国药准字H%1").arg(20000000 + i));
        q.addBindValue(QStringLiteral("某某制药股份有限公司%1").arg(i % 300));
        q.addBindValue(units[i % units.size()]);
        // BJ is "*" only for every 97th drug (i = 0, 97, ..., 1940, which is 21 drugs) and NULL
        // for the rest.
        q.addBindValue(i % 97 == 0 ? QVariant(QStringLiteral("*")) : QVariant());
        if (!q.exec())
            return 1;
    }
    q.prepare("insert into BM_WLDW values (?,?)");
    for (int i = 0; i < partners; ++i) {
        q.addBindValue(QStringLiteral("W%1").arg(i));
        q.addBindValue(QStringLiteral("医药商业有限公司第%1分公司").arg(i));
        if (!q.exec())
            return 1;
    }
    const QDate first(2024, 1, 1);
    // Purchases (RKD) and then sales (XSD) share this code. Only the sales header has the extra
    // DWBM column, so the sales header insert has five values and the purchase header insert has
    // four.
    for (const QString &prefix : {QStringLiteral("RKD"), QStringLiteral("XSD")}) {
        const bool sales = prefix == QStringLiteral("XSD");
        QSqlQuery header(db), line(db);
        header.prepare(sales ? "insert into XSD_ZB values (?,?,?,?,?)"
                             : "insert into RKD_ZB values (?,?,?,?)");
        line.prepare(QStringLiteral("insert into %1_MX values (?,?,?,?,?,?,?,?,?,?,?)").arg(prefix));
        int written = 0;
        // Documents are written until exactly `lines` lines exist. Each document takes up to 10
        // lines and the last takes the remainder: lines = 25 gives documents of 10, 10 and 5. With
        // lines <= 0, no document is written.
        for (int doc = 0; written < lines; ++doc) {
            // The ID is the prefix's first letter plus the document number padded to nine digits,
            // e.g. R000000012. Both passes number from 0, and the letter keeps purchase and sales
            // IDs apart.
            const QString id = QStringLiteral("%1%2").arg(prefix.left(1)).arg(doc, 9, 10, QLatin1Char('0'));
            const int partner = int(rng->bounded(partners));
            header.addBindValue(id);
            // The header date cycles through 366 days from 2024-01-01, with the hour running from
            // 08 to 17. For doc 400: 400%366 = 34 gives 2024-02-04, and 400%10 = 0 gives 08:00:00.
            header.addBindValue(first.addDays(doc % 366).toString(Qt::ISODate) +
                                QStringLiteral(" %1:00:00").arg(8 + doc % 10, 2, 10, QLatin1Char('0')));
            if (sales)
                header.addBindValue(QStringLiteral("W%1").arg(partner));
            header.addBindValue(QStringLiteral("医药商业有限公司第%1分公司").arg(partner));
            header.addBindValue(QStringLiteral("T"));
            if (!header.exec())
                return 1;
            // The line numbers XH run from 1 to count within each document. `written` advances
            // with each line, so the outer loop stops exactly at `lines`.
            const int count = std::min(10, lines - written);
            for (int xh = 1; xh <= count; ++xh, ++written) {
                const int drug = int(rng->bounded(drugs));
                line.addBindValue(id);
                line.addBindValue(xh);
                line.addBindValue(QStringLiteral("Y%1").arg(drug, 5, 10, QLatin1Char('0')));
                line.addBindValue(QStringLiteral("复方药品名称%1号").arg(drug));
                line.addBindValue(
                    QStringLiteral("%1mg*%2片").arg(10 * (drug % 50 + 1)).arg(drug % 4 * 6 + 12));
                line.addBindValue(forms[drug % forms.size()]);
                line.addBindValue(QStringLiteral("某某制药股份有限公司%1").arg(drug % 300));
                line.addBindValue(units[drug % units.size()]);
                // The quantity is a random integer below 100000 divided by 100, so it runs from
                // 0.00 to 999.99.
                line.addBindValue(double(rng->bounded(100000)) / 100.0);
                line.addBindValue(QStringLiteral("B%1").arg(rng->bounded(1000000)));
                // The expiry date depends only on the drug (700 + drug%400 days after the first
                // day), so every line of one drug gets the same date.
                line.addBindValue(first.addDays(700 + drug % 400).toString(Qt::ISODate));
                if (!line.exec())
                    return 1;
            }
        }
    }
    // There are lines/10 stock rows (integer division, so fewer than 10 lines gives none). Each
    // row's batch B<i> is unique, unlike the random batches on the lines.
    q.prepare("insert into KC_KCDTB values (?,?,?,?,?,?)");
    for (int i = 0; i < lines / 10; ++i) {
        q.addBindValue(QStringLiteral("Y%1").arg(int(rng->bounded(drugs)), 5, 10, QLatin1Char('0')));
        q.addBindValue(QStringLiteral("W%1").arg(rng->bounded(partners)));
        q.addBindValue(double(rng->bounded(100000)) / 100.0);
        q.addBindValue(QStringLiteral("B%1").arg(i));
        q.addBindValue(first.addDays(700 + i % 400).toString(Qt::ISODate));
        q.addBindValue(first.addDays(i % 366).toString(Qt::ISODate));
        if (!q.exec())
            return 1;
    }
    // The child's exit status is 0 only if the final commit succeeds. Any failed statement above
    // has already returned 1, which main reports as a failed generation.
    return db.commit() ? 0 : 1;
}

// Raw bytes of the rows: UTF-8 bytes of the texts, 8 bytes for each
// date-time and decimal; NULL nothing.
std::size_t rawBytes(const RecordQuery &q)
{
    // The count walks column by column over every row. A text counts its UTF-8 length, so each CJK
    // character counts 3 bytes. Every non-text kind counts 8 bytes.
    std::size_t n = 0;
    for (int f = 0; f < q.fieldCount(); ++f) {
        const RecordField &field = q.field(f);
        for (int r = 0; r < q.rowCount(); ++r) {
            if (field.isNull(r))
                continue;
            n += field.kind() == FieldKind::Text ? std::size_t(field.string(r).toUtf8().size()) : 8;
        }
    }
    return n;
}

// The input for the sqlite3 shell binds :rq1 and :rq2 with .parameter, then appends the three
// query texts, each ended by a semicolon. The inner single quotes keep each value an SQL text
// literal rather than an expression.
QString shellScript(const QString &from, const QString &to)
{
    QString s =
        QStringLiteral(".parameter init\n.parameter set :rq1 \"'%1'\"\n.parameter set :rq2 \"'%2'\"\n")
            .arg(from, to);
    for (const QStringList &lines : {purchaseSql(), salesSql(), stockSql()})
        s += lines.join(QStringLiteral("\r\n")) + QStringLiteral(";\n");
    return s;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    // This is child mode, taken only with exactly `--generate PATH LINES`. A LINES value that is
    // not a number gives 0, which produces the tables and the fixed drug and partner rows with no
    // lines.
    if (args.size() == 4 && args.at(1) == QStringLiteral("--generate"))
        return generate(args.at(2), args.at(3).toInt());

    int lines = 1000000;
    QString db;
    const qsizetype li = args.indexOf(QStringLiteral("--lines"));
    // Requiring li > 0 skips the program path at index 0. A flag given without a value keeps the
    // default.
    if (li > 0 && li + 1 < args.size())
        lines = args.at(li + 1).toInt();
    const qsizetype di = args.indexOf(QStringLiteral("--db"));
    if (di > 0 && di + 1 < args.size())
        db = args.at(di + 1);
    // The temporary folder is made even when --db is given. With --keep it is left behind, so a
    // generated database survives the run.
    QTemporaryDir dir;
    if (args.contains(QStringLiteral("--keep")))
        dir.setAutoRemove(false);
    if (db.isEmpty()) {
        db = dir.filePath(QStringLiteral("demo.db"));
        // The project's demo generator where it is built; else our own.
        const QString demo = app.applicationDirPath() + QStringLiteral("/../demo/tavrel-demo-db");
        // The benchmark's own generator is used when the demo program is missing or not
        // executable, or when --own-generator is given.
        const bool ours = !QFileInfo(demo).isExecutable() || args.contains(QStringLiteral("--own-generator"));
        std::printf("generating %d purchase lines into %s with %s\n", lines, qPrintable(db),
                    ours ? "the benchmark's generator" : "tavrel-demo-db");
        std::fflush(stdout);
        // QProcess::execute returns the child's exit code, or a negative value if the child
        // crashed or could not start. Any non-zero value stops the run.
        const int rc =
            ours ? QProcess::execute(app.applicationFilePath(), {"--generate", db, QString::number(lines)})
                 : QProcess::execute(demo, {db, "--lines", QString::number(lines), "--today", "2024-12-31"});
        if (rc != 0) {
            std::fprintf(stderr, "generation failed\n");
            return 1;
        }
    }

    RegionalSettings regional;
    regional.shortDateFormat = QStringLiteral("yyyy-M-d");
    regional.longTimeFormat = QStringLiteral("H:mm:ss");
    setRegionalSettings(regional);
    // The days 2000-01-01 to 2099-12-31 as the queries bind them: the start
    // day and the day after the end day, as ISO texts on SQLite.
    const QueryParameters range = dateRangeParameters(QDate(2000, 1, 1), QDate(2099, 12, 31));
    // The shell gets the same bounds as range: 2100-01-01 is the day after 2099-12-31.
    const QString script = shellScript(QStringLiteral("2000-01-01"), QStringLiteral("2100-01-01"));

    // The time is discarded; this run exists only for its side effect.
    sqliteShellSeconds(db, script); // warms the page cache

    // VmHWM is the process's peak resident size and never falls. The baseline is taken after the
    // shell run (a child process) and before any rows are held.
    const long baseKb = statusKb("VmHWM:");
    Connection connection;
    RecordQuery cgjl(QStringLiteral("SQL_CGJL"), purchaseFields());
    RecordQuery xsjl(QStringLiteral("SQL_XSJL"), salesFields());
    RecordQuery kcjl(QStringLiteral("SQL_KCJL"), stockFields());
    // Inline, or as the window runs it: on a work thread, the caller
    // waiting in an event loop, every row counted for the progress dialog.
    WorkThread thread;
    // The lambda returns the wall seconds taken to reopen the connection and open all three
    // queries. Closing first makes every round pay the full connect and read. With onThread, a
    // Work is constructed on the waiter and lives until the lambda returns.
    const auto summarize = [&](bool onThread = false) {
        QElapsedTimer t;
        t.start();
        EventLoopWaiter waiter;
        std::optional<Work> work;
        if (onThread)
            work.emplace(&waiter);
        connection.setThread(onThread ? &thread : nullptr);
        connection.close();
        connection.open(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + db +
                        QStringLiteral(";Persist Security Info=False;Jet OLEDB:Database Password=47521746"));
        // Each query is closed before its SQL is replaced. Only a query with exactly two parameter
        // names gets the date range; any other query opens with no parameters set.
        for (auto [q, sql] : {std::pair{&cgjl, purchaseSql()}, {&xsjl, salesSql()}, {&kcjl, stockSql()}}) {
            q->setConnection(&connection);
            q->close();
            q->setSql(sql);
            if (q->parameterNames().size() == 2)
                for (const auto &[name, value] : range)
                    q->setParameter(name, value);
            q->open();
        }
        return t.nsecsElapsed() / 1e9;
    };

    double ours = 0;
    try {
        // Only this first run is inside the try block; if it throws, main exits with 1 before
        // anything is measured.
        ours = summarize();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "summarize failed: %s\n", e.what());
        return 1;
    }
    // The peak is read right after the first inline summarize, before the threaded and repeated
    // runs, so peakKb - baseKb is that one run's growth.
    const long peakKb = statusKb("VmHWM:");
    // The stores still hold the first run's rows at this point.
    const std::size_t raw = rawBytes(cgjl) + rawBytes(xsjl) + rawBytes(kcjl);
    const std::size_t held = cgjl.memoryUsage() + xsjl.memoryUsage() + kcjl.memoryUsage();

    // The order is shell, threaded, then two alternating rounds. Each figure keeps its minimum, so
    // each is the best of three runs.
    double shell = sqliteShellSeconds(db, script);
    double threaded = summarize(true);
    // Second rounds, alternating, to see the noise; the best of each counts.
    for (int i = 0; i < 2; ++i) {
        ours = std::min(ours, summarize());
        threaded = std::min(threaded, summarize(true));
        shell = std::min(shell, sqliteShellSeconds(db, script));
    }
    // The thread is declared after the connection, so it is destroyed first at the end of main.
    // The connection is detached from it here, before either is destroyed.
    connection.setThread(nullptr);

    std::printf("rows: purchases %d, sales %d, stock %d\n", cgjl.rowCount(), xsjl.rowCount(),
                kcjl.rowCount());
    std::printf("time: summarize %.3f s, sqlite3 shell %.3f s, ratio %.2f (target <= 1.5)\n", ours, shell,
                ours / shell);
    std::printf("time: summarize on the work thread with progress (as the window) %.3f s, ratio %.2f\n",
                threaded, threaded / shell);
    // The memory ratio is the peak growth in bytes over the raw bytes: 300 MiB of growth against
    // 150 MiB of raw bytes prints 2.00.
    std::printf("memory: raw row bytes %.1f MiB, row store %.1f MiB, peak growth %.1f MiB, ratio %.2f "
                "(target <= 2.0)\n",
                raw / 1048576.0, held / 1048576.0, (peakKb - baseKb) / 1024.0,
                (peakKb - baseKb) * 1024.0 / raw);
    return 0;
}
