#include "core/JetDatabase.h"

#include "core/AppError.h"

#include <QDir>

QSqlDatabase openJetDatabase(const QString &path, const QString &databasePassword,
                             const QString &connectionName)
{
    Q_UNUSED(databasePassword);
    Q_UNUSED(connectionName);
    throw AppError(QStringLiteral("暂不支持 Access (Jet/ACE) 格式的数据库文件“%1”。")
                       .arg(QDir::toNativeSeparators(path)));
}
