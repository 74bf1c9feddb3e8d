/*
 * Spawns a command with its standard output sent to /dev/null and waits for it to end, taking the
 * wall time, exit code, peak RSS and CPU time from wait4. An optional watcher is polled with the
 * pid while the program runs. Also times the sqlite3 shell fed a script, and takes a median of
 * timings.
 */
#include "BenchProcess.h"

#include <QElapsedTimer>
#include <QProcess>
#include <cstdio>
#include <algorithm>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

ProcessRun runDiscardingOutput(const QStringList &command, const std::function<void(pid_t)> &watch)
{
    // argv points into these buffers, so args must stay alive until the spawn is done.
    std::vector<QByteArray> args;
    for (const QString &a : command)
        args.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ProcessRun out;
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // On a spawn failure the result keeps its defaults: exitCode -1 and zero times.
    if (spawned != 0)
        return out;
    int status = 0;
    rusage usage = {};
    if (watch) {
        // Polls without blocking, calling watch about every 3 ms until wait4 reaps the child.
        while (wait4(pid, &status, WNOHANG, &usage) != pid) {
            watch(pid);
            usleep(3000);
        }
    } else {
        wait4(pid, &status, 0, &usage);
    }
    out.seconds = double(timer.nsecsElapsed()) / 1e9;
    // A signal ends as 128 plus its number, e.g. SIGKILL (9) gives 137.
    out.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    out.maxRssKb = usage.ru_maxrss;
    out.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return out;
}

double sqliteShellSeconds(const QString &db, const QString &script)
{
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), db});
    p.waitForStarted();
    p.write(script.toUtf8());
    // Closing stdin gives sqlite3 end of input, so it finishes and exits.
    p.closeWriteChannel();
    p.waitForFinished(-1);
    const double s = double(t.nsecsElapsed()) / 1e9;
    if (p.exitCode() != 0)
        std::fprintf(stderr, "sqlite3: %s\n", p.readAllStandardError().constData());
    return s;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    // Takes the upper middle for an even count: {1,2,3,4} gives 3. An empty vector gives 0.
    return v.empty() ? 0 : v[v.size() / 2];
}
