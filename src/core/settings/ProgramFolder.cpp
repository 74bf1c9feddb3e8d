/*
 * programFolder returns the folder set by setProgramFolder when one is set, else the executable's
 * folder; both end in "/".
 */
#include "core/settings/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>

namespace
{

QString &overridden()
{
    static QString folder;
    return folder;
}

QString withSeparator(QString folder)
{
    // The slash is added only when it is missing, so "C:/app" becomes "C:/app/".
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

} // namespace

QString programFolder()
{
    if (!overridden().isEmpty())
        return overridden();
    return withSeparator(QCoreApplication::applicationDirPath());
}

void setProgramFolder(const QString &folder)
{
    overridden() = folder.isEmpty() ? QString() : withSeparator(QDir::fromNativeSeparators(folder));
}
