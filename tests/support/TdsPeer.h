#pragma once
// A misbehaving SQL Server on loopback (tests/support/tds_peer.py): one
// that never answers, one that trickles a byte a second, or one that stops
// passing on a real server's answer after some bytes. It ends with the
// object, with the test program (it is killed when its parent dies and
// ends when its standard input closes), and after `lifetimeSeconds` at
// most (five minutes unless a benchmark needs longer).
#include <QProcess>
#include <QString>
#include <QStringList>

class TdsPeer
{
public:
    // mode: "silent", "trickle", or "stall" with {host, port, bytes}.
    explicit TdsPeer(const QString &mode, const QStringList &arguments = {}, int lifetimeSeconds = 300);
    ~TdsPeer();
    TdsPeer(const TdsPeer &) = delete;
    TdsPeer &operator=(const TdsPeer &) = delete;

    // 0 when it could not start (no python3).
    int port() const { return port_; }
    // "127.0.0.1,port", as "Data Source" takes it.
    QString dataSource() const;

private:
    QProcess process_;
    int port_ = 0;
};
