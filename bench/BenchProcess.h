#pragma once
// Running a program for a benchmark: its standard output discarded, its
// time, exit code, peak memory and CPU time taken as it ends.
#include <QStringList>
#include <functional>
#include <sys/types.h>
#include <vector>

struct ProcessRun {
    double seconds = 0;
    int exitCode = -1; // 128 + the signal when a signal ended it
    long maxRssKb = 0; // wait4's ru_maxrss: the largest of it and its waited-for children
    double cpu = 0;    // user + system seconds, its waited-for children included
};

// Runs command (found on PATH) with stdout to /dev/null. When watch is
// given it is called with the pid every 3 ms while the program runs (for
// readings from /proc); otherwise the call just waits.
ProcessRun runDiscardingOutput(const QStringList &command, const std::function<void(pid_t)> &watch = {});

// Seconds the sqlite3 shell takes to run script on db, its output
// discarded; a failure is printed to stderr.
double sqliteShellSeconds(const QString &db, const QString &script);

double median(std::vector<double> v);
