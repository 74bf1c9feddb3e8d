#pragma once
// Small helpers shared by the benchmarks.
#include <QByteArray>
#include <QFile>
#include <QString>

// A "kB" figure of /proc/<pid>/status (VmRSS, VmHWM; "self" by default),
// or -1.
inline long statusKb(const char *key, const QString &pid = QStringLiteral("self"))
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray k(key);
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(k))
            return line.mid(k.size() + 1).trimmed().split(' ').first().toLong();
    return -1;
}
