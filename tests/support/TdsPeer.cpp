/*
 * Starts tds_peer.py under python3 and reads the loopback port that the script prints as its first
 * line.
 */
#include "support/TdsPeer.h"

#include <QStandardPaths>

#ifdef Q_OS_LINUX
#include <signal.h>
#include <sys/prctl.h>
#endif

TdsPeer::TdsPeer(const QString &mode, const QStringList &arguments, int lifetimeSeconds)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        return;
#ifdef Q_OS_LINUX
    // Runs in the child before python starts, so the kernel kills the peer when the thread that
    // started it dies.
    process_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
#endif
    process_.start(python, QStringList{QStringLiteral(TAVREL_SOURCE_DIR "/tests/support/tds_peer.py"),
                                       QStringLiteral("--lifetime"), QString::number(lifetimeSeconds), mode} +
                               arguments);
    if (!process_.waitForStarted(10000))
        return;
    // Waits in 10-second steps until a whole line arrives. A script that prints nothing leaves
    // port_ at 0.
    while (!process_.canReadLine() && process_.waitForReadyRead(10000)) {
    }
    port_ = process_.readLine().trimmed().toInt();
}

TdsPeer::~TdsPeer()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.kill();
    process_.waitForFinished(5000);
}

QString TdsPeer::dataSource() const
{
    return QStringLiteral("127.0.0.1,%1").arg(port_);
}
