#include "core/database/DatabaseFile.h"

#include "core/work/AppError.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QtEndian>

namespace
{

const QByteArray sqliteMagic("SQLite format 3\0", 16);

quint32 bigEndian32(const QByteArray &bytes, int offset)
{
    return qFromBigEndian<quint32>(bytes.constData() + offset);
}

QString unrecognised(const QString &path)
{
    return QStringLiteral("无法识别的数据库格式“%1”。").arg(QDir::toNativeSeparators(path));
}

// A SQLite file whose header tells its size in pages must be at least
// that long; a copy cut short fails here with a clear text rather than
// later with "database disk image is malformed" in the middle of a query.
void checkSqliteLength(const QString &path, const QByteArray &header, qint64 fileSize)
{
    const QString damaged =
        QStringLiteral("数据库文件“%1”已损坏（文件不完整）。").arg(QDir::toNativeSeparators(path));
    if (header.size() < 100)
        throw AppError(damaged);
    quint32 pageSize = qFromBigEndian<quint16>(header.constData() + 16);
    if (pageSize == 1)
        pageSize = 65536;
    const quint32 pages = bigEndian32(header, 28);
    // The page count is valid only when the change counter matches the
    // version-valid-for number (SQLite 3.7.0 and later).
    const bool countValid = pages > 0 && bigEndian32(header, 24) == bigEndian32(header, 92);
    if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0)
        throw AppError(damaged);
    if (countValid ? fileSize < qint64(pages) * pageSize : fileSize % pageSize != 0)
        throw AppError(damaged);
}

} // namespace

DatabaseFileKind databaseFileKind(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir())
        throw AppError(
            QStringLiteral("“%1”是一个文件夹，不是数据库文件。").arg(QDir::toNativeSeparators(path)));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("无法打开数据库文件“%1”：%2")
                           .arg(QDir::toNativeSeparators(path), file.errorString()));
    const QByteArray header = file.read(100);
    if (header.startsWith(sqliteMagic)) {
        checkSqliteLength(path, header, file.size());
        return DatabaseFileKind::Sqlite;
    }
    // Jet 3/4 files say "Standard Jet DB", Access 2007 and later files
    // "Standard ACE DB", after a four-byte version mark.
    const QByteArray mark = header.mid(4, 15);
    if (mark == "Standard Jet DB" || mark == "Standard ACE DB")
        return DatabaseFileKind::Jet;
    throw AppError(unrecognised(path));
}
