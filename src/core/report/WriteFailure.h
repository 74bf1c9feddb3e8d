#pragma once
// A failed write of a report in words the user can act on: what stopped it
// (a full disk, a folder without write permission, a file another program
// holds open, a missing folder) and which folder, in Chinese. The system's
// own text is used only for other causes; it may be English, or under some
// systems just "Unknown error".
#include <QString>

enum class WriteFailureCause { DiskFull, NoPermission, HeldOpen, FolderMissing, Other };

// The system's error code of the failure that has just happened (errno, or
// GetLastError() on Windows). Read it before anything else can change it.
int lastWriteError();

// What a system error code says by itself.
WriteFailureCause writeFailureCause(int systemError);

// The cause of a failed write of `path`: the code's, else what the folder
// shows (missing, or no room left on its disk).
WriteFailureCause writeFailureCause(const QString &path, int systemError);

// "无法写入文件“<path>”：" followed by the cause, the folder and what to do;
// for other causes the system's text.
QString writeFailureMessage(const QString &path, int systemError, const QString &systemText);
