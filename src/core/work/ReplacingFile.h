#pragma once
// A file written under a temporary name beside the file it replaces, and
// moved over it in one step by commit(): a reader sees the earlier file or
// the whole new one, never a part. Until then the temporary file is
// registered with TemporaryFile, so that also a handler that ends the
// program at once (a second Ctrl+C) deletes it; the destructor deletes it
// when commit() was not reached.
//
// commit() syncs the data to disk first and then passes the point of no
// return of the Work in force: a cancel or Ctrl+C that came before it
// leaves the earlier file in place and throws Cancelled. On Linux the data
// is synced a stretch at a time while it is written, on a thread of its
// own, so that the sync in commit() waits for the last stretch only.
#include <QFile>
#include <memory>

class BackgroundSync;
class TemporaryFile;

class ReplacingFile : public QFile
{
public:
    explicit ReplacingFile(const QString &finalPath);
    ~ReplacingFile() override;

    // Creates the temporary file (new, "<final name>" with the mark of
    // TemporaryFile: ".tavrel-tmp-<pid>-XXXXXX") and opens it for writing,
    // held against sweeps, after removing the temporary files beside it that
    // programs no longer running left; mode must be write-only. False with
    // errorString() set.
    bool open(OpenMode mode) override;
    // Syncs, passes the point of no return, closes and moves the file into
    // place, and syncs the folder. False with errorString() set when a step fails (the temporary
    // file is then gone); throws Cancelled when the work has been stopped.
    bool commit();

    const QString &finalPath() const { return finalPath_; }
    const QString &temporaryPath() const { return temporaryPath_; }

protected:
    qint64 writeData(const char *data, qint64 length) override;

private:
    // Waits for the background sync, if any; the first error it met.
    int endBackgroundSync();

    QString finalPath_;
    qint64 written_ = 0;
    qint64 syncedTo_ = 0;
    QString temporaryPath_;
    std::unique_ptr<TemporaryFile> temporary_;
    std::unique_ptr<BackgroundSync> sync_;
    bool noBackgroundSync_ = false;
};

// Removes the temporary files of replacements of files like `finalPath`
// (same folder, same extension) that programs no longer running left and
// no one holds (removeTemporaryLeftovers). The count removed.
int removeReplacingLeftovers(const QString &finalPath);
