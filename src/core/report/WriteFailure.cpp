/*
 * Turns a failed write into a cause and a message the user can act on. lastWriteError captures the
 * platform's code, writeFailureCause(int) maps that code alone, and the path overload refines the
 * result by looking at the folder and its disk. writeFailureMessage picks one text for each cause
 * and names the folder with native separators. It uses the system's text only for Other.
 */
#include "core/report/WriteFailure.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <cerrno>

#ifdef _WIN32
#include <windows.h>
#endif

using namespace Qt::StringLiterals;

namespace
{

// Less room than this on the folder's disk after a failed write: it is full.
constexpr qint64 NearlyFull = 64 * 1024;

} // namespace

int lastWriteError()
{
#ifdef _WIN32
    // This must run straight after the failed call, before any other system call overwrites the
    // code.
    return static_cast<int>(GetLastError());
#else
    return errno;
#endif
}

WriteFailureCause writeFailureCause(int systemError)
{
#ifdef _WIN32
    // Only the listed Windows codes map to a cause; any other code is Other.
    switch (static_cast<DWORD>(systemError)) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return WriteFailureCause::DiskFull;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
        return WriteFailureCause::NoPermission;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
        return WriteFailureCause::HeldOpen;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:
        return WriteFailureCause::FolderMissing;
    default:
        return WriteFailureCause::Other;
    }
#else
    switch (systemError) {
    case ENOSPC:
#ifdef EDQUOT
    // Quota exhaustion counts as a full disk, but only where the platform defines EDQUOT.
    case EDQUOT:
#endif
        return WriteFailureCause::DiskFull;
    case EACCES:
    case EPERM:
    case EROFS:
        return WriteFailureCause::NoPermission;
    // A busy device or a running executable counts as a file held open.
    case EBUSY:
    case ETXTBSY:
        return WriteFailureCause::HeldOpen;
    case ENOENT:
    case ENOTDIR:
        return WriteFailureCause::FolderMissing;
    default:
        return WriteFailureCause::Other;
    }
#endif
}

WriteFailureCause writeFailureCause(const QString &path, int systemError)
{
    const QFileInfo file(path);
    const QFileInfo folder(file.absolutePath());
    WriteFailureCause cause = writeFailureCause(systemError);
    // Windows refuses to replace a file that a program holds open with
    // "access denied", as it refuses a folder without write permission: in
    // a writable folder with the file there, it is the file.
    if (cause == WriteFailureCause::NoPermission && file.exists() && folder.isDir() && folder.isWritable())
        cause = WriteFailureCause::HeldOpen;
    // A cause read from the code returns at once; only Other goes on to the folder checks.
    if (cause != WriteFailureCause::Other)
        return cause;
    // This also catches a path whose folder is a plain file.
    if (!folder.isDir())
        return WriteFailureCause::FolderMissing;
    const QStorageInfo disk(folder.absoluteFilePath());
    // A negative bytesAvailable is never taken as full. For example, 10000 bytes free is below
    // 65536, so the result is DiskFull.
    if (disk.isValid() && disk.bytesAvailable() >= 0 && disk.bytesAvailable() < NearlyFull)
        return WriteFailureCause::DiskFull;
    return WriteFailureCause::Other;
}

QString writeFailureMessage(const QString &path, int systemError, const QString &systemText)
{
    const QString folder = QDir::toNativeSeparators(QFileInfo(path).absolutePath());
    QString cause;
    switch (writeFailureCause(path, systemError)) {
    case WriteFailureCause::DiskFull:
        cause = u"磁盘已满，文件夹“%1”所在的磁盘没有空间了。请删除这个磁盘上不需要的文件，"
                u"腾出空间后再导出一次。"_s.arg(folder);
        break;
    case WriteFailureCause::NoPermission:
        cause = u"没有写入文件夹“%1”的权限。请让电脑的管理员允许写入这个文件夹，"
                u"或把程序装到您可以写入的文件夹里，再导出一次。"_s.arg(folder);
        break;
    case WriteFailureCause::HeldOpen:
        cause = u"文件夹“%1”里的这个文件正被其他程序打开（或是只读文件）。"
                u"请关闭打开它的程序，再导出一次。"_s.arg(folder);
        break;
    case WriteFailureCause::FolderMissing:
        cause = u"文件夹“%1”不存在（或同名的不是文件夹）。请重新启动程序，"
                u"程序启动时会建立这个文件夹，再导出一次。"_s.arg(folder);
        break;
    case WriteFailureCause::Other:
        cause = systemText;
        break;
    }
    // The path also goes through toNativeSeparators, so on Windows it shows with backslashes.
    return u"无法写入文件“%1”：%2"_s.arg(QDir::toNativeSeparators(path), cause);
}
