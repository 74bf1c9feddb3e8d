#pragma once
// Temporary files that the program must never leave behind: the report
// before it is moved into place, the Access reader's copy. A second Ctrl+C
// (or a console close on Windows) ends the program at once, without
// unwinding, so the names are also kept where a signal handler can reach
// them: removeAllNow() is async-signal-safe and deletes every file still
// registered.
#include <QString>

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

    const QString &path() const { return path_; }
    // The file is no longer ours (moved into place, or removed by other
    // means): forget it without deleting.
    void release();
    // Deletes the file now and forgets it.
    void remove();

    // Deletes every registered file. Async-signal-safe; for a signal or
    // console handler that is about to end the process.
    static void removeAllNow() noexcept;

private:
    QString path_;
    int slot_ = -1;
};

// Whether a process of this number runs (one that cannot be asked counts as
// running): a temporary file named after it is still in use.
bool processRunning(qint64 pid);
