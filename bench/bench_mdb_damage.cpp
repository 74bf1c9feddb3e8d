// Damaged Access files against the whole program: copies of the Access
// fixture (../shared/fixtures/access/pharmacy.mdb) with random bytes
// changed, each exported by tavrel-export with the Access reader beside it.
// For every copy: the time to the answer (a report or a refusal), the
// exporter's peak memory, and whether any reader process is left after it.
//
//   bench_mdb_damage [--count N] [--seed S] [--bytes MAX] [--reader PATH]
//                    [--region FROM:TO] [--base OFFSET:BYTE,...] [--show]
//
// Each copy has 1 to MAX (default 8) bytes set to random values at random
// places (within the byte range FROM to TO, when given, after the fixed
// changes of --base); copy i of seed S is the same on every run. --reader runs another
// reader build (to compare with an older one). Copies slower than 2 s are
// printed as patch lists (offset:byte ...); with --show, the refused ones
// too, with the program's message.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

extern char **environ;

namespace
{

struct Outcome {
    int exitCode = -1;
    double seconds = 0;
    long peakKb = 0;       // the exporter's own (VmHWM, last seen while it ran)
    long familyPeakKb = 0; // the largest of the exporter and its reader (wait4)
};

// VmHWM of a running process, in kB, or 0.
long highWaterKb(pid_t pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

// Runs the exporter and waits for it, watching its peak resident size.
Outcome runExporter(const QString &program, const QByteArray &messages)
{
    const QByteArray path = program.toLocal8Bit();
    char *argv[] = {const_cast<char *>(path.constData()), const_cast<char *>("--from"),
                    const_cast<char *>("2024-01-01"), const_cast<char *>("--to"),
                    const_cast<char *>("2024-02-29"), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, messages.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    Outcome out;
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return out;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage = {};
    while (wait4(pid, &status, WNOHANG, &usage) != pid) {
        out.peakKb = std::max(out.peakKb, highWaterKb(pid));
        usleep(2000);
    }
    out.seconds = timer.nsecsElapsed() / 1e9;
    out.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    out.familyPeakKb = usage.ru_maxrss;
    return out;
}

// Processes running the given program file (by /proc/PID/exe).
int processesOf(const QString &program)
{
    const QString target = QFileInfo(program).canonicalFilePath();
    int n = 0;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        entry.toLong(&isPid);
        if (isPid && QFileInfo(QStringLiteral("/proc/%1/exe").arg(entry)).symLinkTarget() == target)
            ++n;
    }
    return n;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int count = 1000;
    quint32 seed = 1;
    int maxBytes = 8;
    bool show = false;
    qsizetype regionFrom = 0, regionTo = -1;
    QList<QPair<qsizetype, char>> base;
    QString reader = QCoreApplication::applicationDirPath() + QStringLiteral("/../src/tavrel-mdb-reader");
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); i += 2) {
        if (args[i] == QLatin1String("--show")) {
            show = true;
            --i;
        } else if (i + 1 >= args.size()) {
            break;
        } else if (args[i] == QLatin1String("--count"))
            count = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--seed"))
            seed = args[i + 1].toUInt();
        else if (args[i] == QLatin1String("--bytes"))
            maxBytes = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--reader"))
            reader = args[i + 1];
        else if (args[i] == QLatin1String("--region")) {
            regionFrom = args[i + 1].section(QLatin1Char(':'), 0, 0).toLongLong();
            regionTo = args[i + 1].section(QLatin1Char(':'), 1, 1).toLongLong();
        } else if (args[i] == QLatin1String("--base")) {
            for (const QString &change : args[i + 1].split(QLatin1Char(',')))
                base.append({change.section(QLatin1Char(':'), 0, 0).toLongLong(),
                             static_cast<char>(change.section(QLatin1Char(':'), 1, 1).toInt())});
        }
    }
    const QString fixture = QStringLiteral(TAVREL_SOURCE_DIR "/../shared/fixtures/access/pharmacy.mdb");
    QFile in(fixture);
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "the Access fixture %s is missing\n", qPrintable(fixture));
        return 1;
    }
    QByteArray original = in.readAll();
    for (const auto &[at, value] : base)
        if (at >= 0 && at < original.size())
            original[at] = value;
    if (regionTo < 0 || regionTo > original.size())
        regionTo = original.size();
    if (regionFrom < 0 || regionFrom >= regionTo)
        regionFrom = 0;

    // The program and the reader side by side in a folder of their own,
    // with a Tavrel.ini that names the damaged copy.
    QTemporaryDir folder;
    const QString program = folder.filePath(QStringLiteral("tavrel-export"));
    const QString readerCopy = folder.filePath(QStringLiteral("tavrel-mdb-reader"));
    const QString copy = folder.filePath(QStringLiteral("damaged.mdb"));
    if (!QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/../src/tavrel-export"), program) ||
        !QFile::copy(reader, readerCopy)) {
        std::fprintf(stderr, "tavrel-export or the reader (%s) is missing: build them first\n", qPrintable(reader));
        return 1;
    }
    {
        QFile ini(folder.filePath(QStringLiteral("Tavrel.ini")));
        ini.open(QIODevice::WriteOnly);
        ini.write("[SRC]\r\nDBType=1\r\nDatabase_b=" + copy.toLocal8Bit() + "\r\n");
    }
    setenv("LC_ALL", "C.UTF-8", 1);

    int read = 0, refused = 0, slow = 0, leftBehind = 0;
    double total = 0, slowest = 0;
    long peakKb = 0, familyPeakKb = 0;
    QTextStream err(stderr);
    for (int i = 0; i < count; ++i) {
        QRandomGenerator rng(seed * 1000003u + static_cast<quint32>(i));
        QByteArray bytes = original;
        QStringList patch;
        const int n = 1 + static_cast<int>(rng.bounded(static_cast<quint32>(maxBytes)));
        for (int k = 0; k < n; ++k) {
            const auto at =
                regionFrom + static_cast<qsizetype>(rng.bounded(static_cast<quint32>(regionTo - regionFrom)));
            const auto value = static_cast<char>(rng.bounded(256u));
            bytes[at] = value;
            patch << QStringLiteral("%1:%2").arg(at).arg(static_cast<unsigned char>(value));
        }
        QFile out(copy);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        out.write(bytes);
        out.close();

        const QString messages = folder.filePath(QStringLiteral("messages.txt"));
        const Outcome o = runExporter(program, messages.toLocal8Bit());
        if (show && o.exitCode != 0) {
            QFile m(messages);
            m.open(QIODevice::ReadOnly);
            err << "refused: copy " << i << ": " << patch.join(' ') << ": " << QString::fromUtf8(m.readAll()).trimmed()
                << Qt::endl;
        }
        (o.exitCode == 0 ? read : refused)++;
        total += o.seconds;
        slowest = std::max(slowest, o.seconds);
        peakKb = std::max(peakKb, o.peakKb);
        familyPeakKb = std::max(familyPeakKb, o.familyPeakKb);
        const int left = processesOf(readerCopy);
        leftBehind += left;
        if (o.seconds > 2.0) {
            ++slow;
            err << "slow: copy " << i << " " << o.seconds << " s, exit " << o.exitCode << ": " << patch.join(' ')
                << Qt::endl;
        }
        if (left > 0)
            err << "reader left behind after copy " << i << Qt::endl;
    }
    std::printf("%d damaged copies (seed %u, 1-%d bytes each): %d read, %d refused, %d over 2 s\n", count, seed,
                maxBytes, read, refused, slow);
    std::printf("time per copy: mean %.3f s, max %.3f s\n", count ? total / count : 0.0, slowest);
    std::printf("exporter peak memory: %.1f MB (with its reader: %.1f MB); readers left behind: %d\n",
                peakKb / 1024.0, familyPeakKb / 1024.0, leftBehind);
    return slow == 0 && leftBehind == 0 && peakKb < 100 * 1024 ? 0 : 1;
}
