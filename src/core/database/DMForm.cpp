#include "core/database/DMForm.h"

#include "core/database/ConnectionString.h"
#include "core/work/AppError.h"
#include "core/work/MessageService.h"
#include "core/settings/Settings.h"
#include "core/work/Work.h"

#include <QFileInfo>

TFormDM *FormDM = nullptr;

namespace
{

std::function<void()> &normalCursorHook()
{
    static std::function<void()> hook;
    return hook;
}

// True only for a file: an empty path or a folder is no database file.
bool fileExists(const QString &path)
{
    const QFileInfo info(path);
    return !path.isEmpty() && info.exists() && !info.isDir();
}

} // namespace

TFormDM::TFormDM(QObject *parent) : QObject(parent)
{
    if (!FormDM)
        FormDM = this;
}

TFormDM::~TFormDM()
{
    if (FormDM == this)
        FormDM = nullptr;
}

void setNormalCursorHook(std::function<void()> hook)
{
    normalCursorHook() = std::move(hook);
}

bool ConnectDatabase()
{
    if (!FormDM)
        throw AppError(QStringLiteral("ConnectDatabase: no data module"));
    if (!SettingsFile)
        throw AppError(QStringLiteral("ConnectDatabase: no settings file"));
    Connection &connection = FormDM->MainConnection;
    const QString caption = QStringLiteral("提示：");

    connection.close();

    // Read on every call, whatever the kind, so that a change made in the
    // settings dialog counts at the next summarize.
    const IniSettings &settings = *SettingsFile;
    const QString server = settings.read(keys::SrcServer);
    const QString user = settings.read(keys::SrcUser);
    const QString password = loadDatabasePassword(settings);
    const int kind = settings.read(keys::SrcDBType);
    const QString database = settings.read(kind == 0 ? keys::SrcDatabaseA : keys::SrcDatabaseB);

    Progress *progress = currentProgress();
    try {
        if (kind == 1) {
            if (!fileExists(database)) {
                showMessage(QStringLiteral("数据库文件不存在！"), caption, mb::Ok);
                return true;
            }
            if (progress)
                progress->setStep(Progress::Activity::Connecting, QStringLiteral("打开数据库文件"));
            // The path in quotes where it holds a ";" or a quote: the file
            // picked, not the part of its path before the ";".
            connection.open(
                QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") +
                quotedConnectionValue(database) +
                QStringLiteral(";Persist Security Info=False;Jet OLEDB:Database Password=47521746"));
            return false;
        }
        // The connect is synchronous: every failure is reported here.
        if (progress)
            progress->setStep(Progress::Activity::Connecting);
        connection.open(
            QStringLiteral(
                "Provider=SQLOLEDB.1;Persist Security Info=False;Initial Catalog=%1;Data Source=%2")
                .arg(database, server),
            user, password);
        return false;
    } catch (const Cancelled &) {
        // The user stopped the connect (the copy of an Access file): no
        // message; the caller stops.
        throw;
    } catch (const std::exception &e) {
        // A connect that fails after the user stopped the work (a login
        // cannot be interrupted) is not reported either.
        if (progress)
            progress->check();
        if (normalCursorHook())
            normalCursorHook()();
        showMessage(QStringLiteral("连接数据库失败！原因：") + errorText(e), caption, mb::Ok);
        return true;
    }
}
