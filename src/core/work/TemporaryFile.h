#pragma once
// Temporary files that the program must never leave behind: the report
// before it is moved into place, the Access reader's copy. A second Ctrl+C
// (or a console close, a logoff on Windows) ends the program at once,
// without unwinding, so the names are also kept where a signal handler can
// reach them: removeAllNow() is async-signal-safe and deletes every file
// still registered.
//
// Each of them carries one mark in its name, after the name of what it
// stands for:
//   <name>.tavrel-tmp-<pid>-<6 letters or digits>
// with the number of the program that made it, and is held while in use:
// an advisory lock (Linux) or an open handle (Windows). A sweep
// (removeTemporaryLeftovers) takes only names with that exact mark whose
// program no longer runs and that nobody holds; a file of the user's that
// only looks alike (进货20240131.XML.20240201-backup) is never touched.
#include <QString>
#include <QStringView>
#include <functional>
#include <memory>

class TemporaryFile
{
public:
    // Registers `path` (the file need not exist yet). At most a few dozen
    // files are registered at once; beyond that a file is removed only by
    // this object's destructor.
    explicit TemporaryFile(const QString &path);
    // Removes the file, unless release() was called.
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    // A new file beside `base` under a marked name of this program, empty,
    // registered and held until it is removed or released (on Windows it
    // stays open for reading, sharing reading, writing and deletion). Null
    // with `error` set when it cannot be made.
    static std::unique_ptr<TemporaryFile> createHeld(const QString &base, QString &error);
    // `base` with the mark of this program and six random letters or digits.
    static QString markedPath(const QString &base);

    const QString &path() const { return path_; }
    // The file is no longer ours (moved into place, or removed by other
    // means): forget it without deleting.
    void release();
    // Deletes the file now and forgets it. On Windows a file that another
    // process is still letting go of (a reader just ended) is tried again
    // for up to two seconds.
    void remove();

    // Deletes every registered file. Async-signal-safe; for a signal or
    // console handler that is about to end the process. On Windows a file
    // still open without shared deletion (an SQLite connection on the
    // Access copy) cannot go yet: it is tried again for up to two seconds,
    // while the interrupted work closes what holds it.
    static void removeAllNow() noexcept;

private:
    void letGo();

    QString path_;
    int slot_ = -1;
#ifdef _WIN32
    void *held_ = nullptr;
#else
    int held_ = -1;
#endif
};

// Holds a file that the caller opened for writing (`fd`, new and under a
// marked name) against sweeps for as long as that descriptor stays open:
// a lock on Linux; on Windows the open handle itself does it.
void holdAgainstSweeps(int fd);

// Removes the temporary files in `folder` that programs no longer running
// left: names with the mark (the name before it accepted by `accepts`)
// whose number is neither this program's nor a running process's, and that
// no one holds. One pass over the folder, looking at a bounded number of
// marked names. The count removed.
int removeTemporaryLeftovers(const QString &folder, const std::function<bool(QStringView name)> &accepts);

// Whether a process of this number runs (one that cannot be asked counts as
// running): a temporary file named after it is still in use.
bool processRunning(qint64 pid);
