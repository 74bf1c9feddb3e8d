#include "core/work/ReplacingFile.h"

#include "core/work/AppError.h"
#include "core/work/TemporaryFile.h"
#include "core/work/Work.h"

#include <QFileInfo>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace
{

QString systemError(int code)
{
#ifdef _WIN32
    wchar_t *text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, DWORD(code), 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    const QString message = text ? QString::fromWCharArray(text).trimmed() : QString::number(code);
    LocalFree(text);
    return message;
#else
    return QString::fromLocal8Bit(std::strerror(code));
#endif
}

// Opens a new file for writing; -1 with errno (or the Windows error) in
// `error`, and `exists` set when the name was taken.
int createNew(const QString &path, int &error, bool &exists)
{
#ifdef _WIN32
    // Shared for deletion: a handler that ends the program can delete the
    // file while it is still open. While it is open no sweep takes it.
    const HANDLE h =
        CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()), GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = int(GetLastError());
        exists = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
        return -1;
    }
    const int fd = _open_osfhandle(intptr_t(h), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        error = int(GetLastError());
        exists = false;
        CloseHandle(h);
    }
    return fd;
#else
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = errno;
        exists = errno == EEXIST;
    }
    return fd;
#endif
}

bool syncToDisk(int fd, int &error)
{
#ifdef _WIN32
    if (!FlushFileBuffers(HANDLE(_get_osfhandle(fd)))) {
        error = int(GetLastError());
        return false;
    }
#else
    if (::fsync(fd) != 0) {
        error = errno;
        return false;
    }
#endif
    return true;
}

bool moveOver(const QString &from, const QString &to, int &error)
{
#ifdef _WIN32
    if (!MoveFileExW(reinterpret_cast<const wchar_t *>(from.utf16()),
                     reinterpret_cast<const wchar_t *>(to.utf16()),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = int(GetLastError());
        return false;
    }
#else
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        error = errno;
        return false;
    }
#endif
    return true;
}

// The folder's entry of a file just renamed reaches the disk: without it a
// power loss can bring back the earlier file. Windows moves with write-through.
void syncFolderOf(const QString &path)
{
#ifndef _WIN32
    const int dir = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
#else
    Q_UNUSED(path);
#endif
}

} // namespace

// Syncs a file's data to disk on a thread of its own whenever asked, while
// the writer goes on: the report reaches the disk as it is written, and the
// sync at the end has only the last stretch to wait for. The writer never
// waits for a sync here; a request that comes while one runs is taken by
// the next. An error is kept for commit(): the kernel reports a failed
// write-back to one sync only, which may be this thread's.
class BackgroundSync
{
public:
    explicit BackgroundSync(int fd) : fd_(fd), thread_([this] { run(); }) {}
    ~BackgroundSync() { finish(); }

    void request()
    {
        {
            const std::lock_guard lock(mutex_);
            requested_ = true;
        }
        wake_.notify_one();
    }

    // Stops the thread after the sync in progress; the first error met.
    int finish()
    {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        if (thread_.joinable())
            thread_.join();
        return error_;
    }

private:
    void run()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return requested_ || stopping_; });
            if (stopping_)
                return;
            requested_ = false;
            lock.unlock();
            int error = 0;
            syncToDisk(fd_, error);
            lock.lock();
            if (error && !error_)
                error_ = error;
        }
    }

    const int fd_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool requested_ = false;
    bool stopping_ = false;
    int error_ = 0;
    std::thread thread_;
};

int removeReplacingLeftovers(const QString &finalPath)
{
    const QFileInfo final(finalPath);
    const QString extension = QLatin1Char('.') + final.suffix();
    return removeTemporaryLeftovers(final.absolutePath(), [&extension](QStringView name) {
        return name.endsWith(extension, Qt::CaseInsensitive);
    });
}

ReplacingFile::ReplacingFile(const QString &finalPath) : finalPath_(finalPath) {}

ReplacingFile::~ReplacingFile()
{
    endBackgroundSync();
    close();
    // temporary_ deletes the file unless it was moved into place.
}

bool ReplacingFile::open(OpenMode mode)
{
    if (isOpen() || !(mode & WriteOnly) || (mode & (ReadOnly | Append))) {
        setErrorString(QStringLiteral("Unsupported open mode"));
        return false;
    }
    // What runs killed beyond any handler (a kill -9, the Task Scheduler's
    // "end task") left.
    removeReplacingLeftovers(finalPath_);
    // A few names in a row taken is no chance: give up rather than loop.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate = TemporaryFile::markedPath(finalPath_);
        // Registered before it exists: no moment in which a handler that
        // ends the program would not know the file.
        auto temporary = std::make_unique<TemporaryFile>(candidate);
        int error = 0;
        bool exists = false;
        const int fd = createNew(candidate, error, exists);
        if (fd < 0) {
            temporary->release();
            if (exists)
                continue;
            setErrorString(systemError(error));
            return false;
        }
        holdAgainstSweeps(fd);
        if (!QFile::open(fd, mode, AutoCloseHandle)) {
#ifdef _WIN32
            _close(fd);
#else
            ::close(fd);
#endif
            return false;
        }
        temporaryPath_ = candidate;
        temporary_ = std::move(temporary);
        return true;
    }
    setErrorString(QStringLiteral("No free temporary name for %1").arg(finalPath_));
    return false;
}

qint64 ReplacingFile::writeData(const char *data, qint64 length)
{
    const qint64 n = QFile::writeData(data, length);
#if defined(__linux__)
    // Windows serializes the I/O of one handle: a flush there would hold
    // the writes back, so its data is synced at the end only.
    constexpr qint64 Stretch = 16 << 20;
    if (n > 0) {
        written_ += n;
        if (written_ - syncedTo_ >= Stretch) {
            syncedTo_ = written_;
            if (!sync_ && !noBackgroundSync_) {
                try {
                    sync_ = std::make_unique<BackgroundSync>(handle());
                } catch (const std::system_error &) {
                    // No thread to be had: the sync at the end does it all.
                    noBackgroundSync_ = true;
                }
            }
            if (sync_)
                sync_->request();
        }
    }
#endif
    return n;
}

int ReplacingFile::endBackgroundSync()
{
    if (!sync_)
        return 0;
    const int error = sync_->finish();
    sync_.reset();
    return error;
}

bool ReplacingFile::commit()
{
    if (!isOpen() || !temporary_)
        return false;
    if (!flush())
        return false;
    int error = endBackgroundSync();
    if (error || !syncToDisk(handle(), error)) {
        setErrorString(systemError(error));
        return false;
    }
    Progress *progress = currentProgress();
    if (progress && !progress->passPointOfNoReturn())
        throw Cancelled();
    close();
    if (!moveOver(temporaryPath_, finalPath_, error)) {
        setErrorString(systemError(error));
        return false;
    }
    temporary_->release();
    temporary_.reset();
    syncFolderOf(finalPath_);
    return true;
}
