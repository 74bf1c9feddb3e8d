// The window's "汇总" on a large Access file (from ../shared/mdb-big), as a
// user meets it: the main window (offscreen), the settings pointing at the
// file, the period January to April 2024, a click. Reports the time until
// the purchase grid shows its first rows, until the three grids are filled,
// and the peak memory of the program and of its reader. Messages go to
// standard error (no message service is installed).
//
// bench_window --mdb FILE.mdb [--from 2024-01-01] [--to 2024-04-30]
// One summarize per run: the peak of a process cannot be reset.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <sys/resource.h>

#include "BenchSupport.h"
#include "MainForm.h"
#include "core/database/DMForm.h"
#include "core/database/MdbImport.h"
#include "core/settings/ProgramFolder.h"
#include "core/settings/Settings.h"

namespace
{

QString argument(const QStringList &args, const QString &name, const QString &fallback = {})
{
    const int at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : fallback;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mdb = QFileInfo(argument(args, QStringLiteral("--mdb"))).absoluteFilePath();
    const QDate from = QDate::fromString(argument(args, QStringLiteral("--from"), QStringLiteral("2024-01-01")),
                                         Qt::ISODate);
    const QDate to =
        QDate::fromString(argument(args, QStringLiteral("--to"), QStringLiteral("2024-04-30")), Qt::ISODate);
    if (!QFileInfo(mdb).isFile() || !from.isValid() || !to.isValid()) {
        std::fprintf(stderr, "usage: bench_window --mdb FILE.mdb [--from YYYY-MM-DD] [--to YYYY-MM-DD]\n");
        return 64;
    }
    QTemporaryDir folder;
    setProgramFolder(folder.path());
    {
        IniSettings ini(QDir(folder.path()).filePath(QStringLiteral("Tavrel.ini")));
        ini.write(keys::SrcDBType, 1);
        ini.write(keys::SrcDatabaseB, mdb);
    }
    // The reader of this build, beside the program in src/.
    setAccessReaderProgram(QDir(QCoreApplication::applicationDirPath())
                               .filePath(QStringLiteral("../src/tavrel-mdb-reader")));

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

    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    std::printf("file: %s, %.1f MB\n", qPrintable(QFileInfo(mdb).fileName()),
                QFileInfo(mdb).size() / 1e6);
    std::printf("rows: purchases %d, sales %d, stock %d\n", form.SQL_CGJL->rowCount(),
                form.SQL_XSJL->rowCount(), form.SQL_KCJL->rowCount());
    std::printf("first purchase rows in the grid after %.2f s; all three grids filled after %.2f s\n",
                firstRows / 1000.0, done / 1000.0);
    std::printf("peak memory: window %.1f MB (%.1f MB before 汇总), reader %.1f MB\n",
                statusKb("VmHWM:") / 1024.0, before / 1024.0, children.ru_maxrss / 1024.0);
    return form.SQL_CGJL->isOpen() ? 0 : 1;
}
