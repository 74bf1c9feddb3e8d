#include "core/database/ConnectionString.h"

#include <QStringList>

ConnectionAttributes ConnectionAttributes::parse(const QString &connectionString)
{
    ConnectionAttributes result;
    const QStringList parts = connectionString.split(QLatin1Char(';'));
    for (const QString &part : parts) {
        if (part.trimmed().isEmpty())
            continue;
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        const QString name = (eq < 0 ? part : part.left(eq)).trimmed();
        const QString value = eq < 0 ? QString() : part.mid(eq + 1).trimmed();
        result.attributes_.append({name, value});
    }
    return result;
}

QString ConnectionAttributes::value(const QString &name) const
{
    for (auto it = attributes_.crbegin(); it != attributes_.crend(); ++it)
        if (it->first.compare(name, Qt::CaseInsensitive) == 0)
            return it->second;
    return {};
}

bool ConnectionAttributes::contains(const QString &name) const
{
    for (const auto &attribute : attributes_)
        if (attribute.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}
