#pragma once
// A small file system (tmpfs) mounted on a folder for one test: a disk that
// really fills up. Mounting needs root where mounts are allowed; where they
// are not, mounted() says so and why.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>

class SmallFileSystem
{
public:
    SmallFileSystem(const QString &folder, int kilobytes) : folder_(folder)
    {
        QDir().mkpath(folder);
        QProcess mount;
        mount.start(QStringLiteral("mount"),
                    {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                     QStringLiteral("size=%1k").arg(kilobytes), QStringLiteral("tmpfs"), folder});
        mounted_ = mount.waitForFinished(30000) && mount.exitStatus() == QProcess::NormalExit &&
                   mount.exitCode() == 0;
        if (!mounted_)
            why_ = QString::fromLocal8Bit(mount.readAllStandardError()).trimmed() + mount.errorString();
    }
    ~SmallFileSystem()
    {
        if (mounted_)
            QProcess::execute(QStringLiteral("umount"), {folder_});
    }
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;

    bool mounted() const { return mounted_; }
    QString why() const { return QStringLiteral("cannot mount a tmpfs here: ") + why_; }

    // Fills what room is left with a file of that name (Qt reports a full
    // disk as a resource error).
    bool fill(const QString &name) const
    {
        QFile filler(QDir(folder_).filePath(name));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return false;
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size()) {
        }
        const QByteArray byte(1, 'x');
        while (filler.write(byte) == 1) {
        }
        return filler.error() == QFileDevice::ResourceError || filler.error() == QFileDevice::WriteError;
    }

private:
    QString folder_;
    bool mounted_ = false;
    QString why_;
};
