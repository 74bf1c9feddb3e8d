// The window's "汇总" on a large database, as a user meets it: the main
// window (offscreen), the settings pointing at the database, the period, a
// click; against tavrel-export on the same database and dates in the same
// run. Reports the time until the purchase grid shows its first rows and
// until the three grids are filled, the exporter's time (run once before
// the window to warm the caches, timed after it), their ratio, and the
// window's peak memory beyond its start per row held. Messages go to
// standard error (no message service is installed).
//
// bench_window --mdb FILE.mdb | --sqlite FILE.db | --server [--database NAME] [--lines N] [--keep]
//              [--from 2024-01-01] [--to 2024-04-30]
//   --mdb     an Access file (../shared/mdb-big)
//   --sqlite  a SQLite business database (demo/tavrel-demo-db FILE --lines N)
//   --server  the tests' SQL Server (TAVREL_TEST_SQLSERVER, its _USER and
//             _PASSWORD): a scratch database of N purchase lines (default
//             200,000) made for the run and dropped after it, unless
//             --keep; --database NAME uses one made before.
// One summarize per run: the peak of a process cannot be reset.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>

#include "BenchProcess.h"
#include "BenchSupport.h"
#include "MainForm.h"
#include "core/database/DMForm.h"
#include "core/database/MdbImport.h"
#include "core/database/ServerReader.h"
#include "core/settings/ProgramFolder.h"
#include "core/settings/Settings.h"
#include "support/SqlServer.h"
#include "support/SqlServerBusinessDb.h"

namespace
{

QString argument(const QStringList &args, const QString &name, const QString &fallback = {})
{
    const int at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : fallback;
}

// The database as the settings name it: Access or SQLite file (type 1),
// or a SQL Server database (type 0).
struct Source {
    QString file;
    SqlServerLogin login;
    QString database;

    void write(const QString &folder) const
    {
        IniSettings ini(QDir(folder).filePath(QStringLiteral("Tavrel.ini")));
        if (!file.isEmpty()) {
            ini.write(keys::SrcDBType, 1);
            ini.write(keys::SrcDatabaseB, file);
            return;
        }
        ini.write(keys::SrcDBType, 0);
        ini.write(keys::SrcServer, login.server);
        ini.write(keys::SrcUser, login.user);
        saveDatabasePassword(ini, login.password);
        ini.write(keys::SrcDatabaseA, database);
    }
};

// The exporter of this build with its readers, copied into a folder of its
// own beside its settings (programs find both beside themselves).
QString exporterIn(const QString &folder, const Source &source)
{
    const QDir built(QCoreApplication::applicationDirPath() + QStringLiteral("/../src"));
    QDir().mkpath(folder);
    for (const QString &name : {QStringLiteral("tavrel-export"), QStringLiteral("tavrel-mdb-reader"),
                               QStringLiteral("tavrel-server-reader")})
        if (QFileInfo(built.filePath(name)).isFile() &&
            !QFile::copy(built.filePath(name), QDir(folder).filePath(name)))
            return {};
    source.write(folder);
    return QDir(folder).filePath(QStringLiteral("tavrel-export"));
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QDate from = QDate::fromString(argument(args, QStringLiteral("--from"), QStringLiteral("2024-01-01")),
                                         Qt::ISODate);
    const QDate to =
        QDate::fromString(argument(args, QStringLiteral("--to"), QStringLiteral("2024-04-30")), Qt::ISODate);
    Source source;
    QString label;
    std::unique_ptr<ScratchDatabase> scratch;
    if (args.contains(QStringLiteral("--server"))) {
        QString why;
        const std::optional<SqlServerLogin> login = testSqlServer(why);
        if (!login) {
            std::fprintf(stderr, "no SQL Server: %s\n", qPrintable(why));
            return 2;
        }
        source.login = *login;
        source.database = argument(args, QStringLiteral("--database"));
        if (source.database.isEmpty()) {
            const int lines = argument(args, QStringLiteral("--lines"), QStringLiteral("200000")).toInt();
            try {
                scratch = std::make_unique<ScratchDatabase>(*login, QStringLiteral("tavrel_bw"));
                scratch->run(sqlServerBusinessDb(TextKind::National, lines));
            } catch (const std::exception &e) {
                std::fprintf(stderr, "cannot make the database: %s\n", e.what());
                return 2;
            }
            source.database = scratch->name();
            if (args.contains(QStringLiteral("--keep"))) {
                scratch->keep();
                std::printf("database kept: %s\n", qPrintable(source.database));
            }
        }
        label = QStringLiteral("SQL Server database %1").arg(source.database);
    } else {
        const QString option = args.contains(QStringLiteral("--sqlite")) ? QStringLiteral("--sqlite")
                                                                         : QStringLiteral("--mdb");
        source.file = QFileInfo(argument(args, option)).absoluteFilePath();
        if (!QFileInfo(source.file).isFile()) {
            source.file.clear();
        } else {
            label = QStringLiteral("%1, %2 MB")
                        .arg(QFileInfo(source.file).fileName())
                        .arg(QFileInfo(source.file).size() / 1e6, 0, 'f', 1);
        }
    }
    if ((source.file.isEmpty() && source.database.isEmpty()) || !from.isValid() || !to.isValid()) {
        std::fprintf(stderr, "usage: bench_window --mdb FILE.mdb | --sqlite FILE.db | --server [--database NAME] "
                             "[--lines N] [--keep] [--from YYYY-MM-DD] [--to YYYY-MM-DD]\n");
        return 64;
    }

    QTemporaryDir folder;
    const QString exporter = exporterIn(QDir(folder.path()).filePath(QStringLiteral("export")), source);
    if (exporter.isEmpty()) {
        std::fprintf(stderr, "cannot set up the exporter\n");
        return 2;
    }
    const QStringList exportCommand{exporter, QStringLiteral("--from"), from.toString(Qt::ISODate),
                                    QStringLiteral("--to"), to.toString(Qt::ISODate)};
    // Warms the caches for both (the file's pages, the server's buffers).
    if (runDiscardingOutput(exportCommand).exitCode != 0) {
        std::fprintf(stderr, "tavrel-export failed\n");
        return 1;
    }

    setProgramFolder(folder.path());
    source.write(folder.path());
    // The readers of this build, beside the program in src/.
    const QDir programs(QCoreApplication::applicationDirPath() + QStringLiteral("/../src"));
    setAccessReaderProgram(programs.filePath(QStringLiteral("tavrel-mdb-reader")));
    ServerReader::setProgram(programs.filePath(QStringLiteral("tavrel-server-reader")));

    TFormDM dataModule;
    TFormMain form;
    form.show();
    form.DateTimePicker1->setDate(from);
    form.DateTimePicker2->setDate(to);
    const long before = statusKb("VmHWM:");

    QElapsedTimer clock;
    qint64 firstRows = -1;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (firstRows < 0 && form.DBGridEh1->model() && form.DBGridEh1->model()->rowCount() > 0)
            firstRows = clock.elapsed();
    });
    poll.start();
    clock.start();
    form.btSUMClick();
    const qint64 done = clock.elapsed();
    poll.stop();
    if (firstRows < 0 && form.DBGridEh1->model()->rowCount() > 0)
        firstRows = done;
    const long peak = statusKb("VmHWM:");
    const bool filled = form.SQL_CGJL->isOpen() && form.SQL_XSJL->isOpen() && form.SQL_KCJL->isOpen();
    const int purchases = form.SQL_CGJL->rowCount(), sales = form.SQL_XSJL->rowCount(),
              stock = form.SQL_KCJL->rowCount();
    const qint64 rows = qint64(purchases) + sales + stock;
    const std::size_t storeBytes =
        form.SQL_CGJL->memoryUsage() + form.SQL_XSJL->memoryUsage() + form.SQL_KCJL->memoryUsage();
    form.close();

    // The exporter's peak and its reader's, read while they run: a spawned
    // child's own ru_maxrss starts from the peak of the process that
    // spawned it (the window's, here).
    std::map<pid_t, long> peaks;
    const ProcessRun exported = runDiscardingOutput(exportCommand, [&peaks](pid_t pid) {
        QList<pid_t> pids{pid};
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
        if (children.open(QIODevice::ReadOnly))
            for (const QByteArray &child : children.readAll().split(' '))
                if (!child.trimmed().isEmpty())
                    pids << pid_t(child.trimmed().toInt());
        for (const pid_t p : pids)
            peaks[p] = std::max(peaks[p], statusKb("VmHWM:", QString::number(p)));
    });
    long exportPeakKb = 0;
    for (const auto &[pid, kb] : peaks)
        exportPeakKb += std::max(kb, 0L);
    if (exported.exitCode != 0) {
        std::fprintf(stderr, "tavrel-export failed\n");
        return 1;
    }
    std::printf("database: %s; %s to %s\n", qPrintable(label), qPrintable(from.toString(Qt::ISODate)),
                qPrintable(to.toString(Qt::ISODate)));
    std::printf("rows: purchases %d, sales %d, stock %d\n", purchases, sales, stock);
    std::printf("window: first purchase rows after %.2f s, three grids filled after %.2f s\n",
                firstRows / 1000.0, done / 1000.0);
    std::printf("tavrel-export: %.2f s (peak RSS %.1f MB with its reader)\n", exported.seconds,
                exportPeakKb / 1024.0);
    std::printf("ratio window / exporter: %.2f\n", done / 1000.0 / exported.seconds);
    std::printf("window peak memory %.1f MB, %.1f MB before 汇总: %.0f bytes a row beyond the start "
                "(the rows' store %.0f bytes a row)\n",
                peak / 1024.0, before / 1024.0, rows > 0 ? (peak - before) * 1024.0 / double(rows) : 0.0,
                rows > 0 ? double(storeBytes) / double(rows) : 0.0);
    return filled ? 0 : 1;
}
