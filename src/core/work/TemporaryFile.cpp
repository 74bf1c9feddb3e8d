#include "core/work/TemporaryFile.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{

#ifdef _WIN32
using NativeChar = wchar_t;
#else
using NativeChar = char;
#endif

constexpr int Slots = 32;
constexpr std::size_t PathChars = 4096;
static_assert(Slots <= 32, "pending slots are bits of one word");

// How long a file that another handle still holds without shared deletion
// is tried again (Windows): the time a reader takes to end, or interrupted
// work to close its connection on the copy.
constexpr int RetryMs = 2000;
constexpr int RetryStepMs = 20;

// A sweep looks at this many marked names at most: each costs a process
// check, and an open and a lock or two.
constexpr int SweptNamesMax = 256;

// A slot is claimed by one thread (Claimed), then filled and published
// (Ready); a handler reads only Ready slots, and marks the one whose file
// it is deleting (Removing) so that its owner does not reuse it meanwhile.
enum State : int { Free, Claimed, Ready, Removing };

struct Slot {
    std::atomic<int> state{Free};
    std::array<NativeChar, PathChars> path{};
};
std::array<Slot, Slots> registry;
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");

#ifndef _WIN32
// The process whose files the registry holds. A child forked to start a
// reader has the program's signal handlers until it executes the reader; a
// signal in that moment must not delete the program's files.
const pid_t registryOwner = getpid();
#endif

const QString &mark()
{
    static const QString text = QStringLiteral(".tavrel-tmp-");
    return text;
}

// "<name>.tavrel-tmp-<pid>-XXXXXX": the name, and the number of the
// program that wrote it. A number never starts with 0; one past 2^31 - 1
// (checked where it is read) is no process of either system.
const QRegularExpression &markedName()
{
    static const QRegularExpression pattern(
        QStringLiteral("^(.+)\\.tavrel-tmp-([1-9][0-9]{0,9})-[A-Za-z0-9]{6}$"));
    return pattern;
}

bool toNative(const QString &path, std::array<NativeChar, PathChars> &out)
{
#ifdef _WIN32
    const std::wstring wide = QString(path).replace(QLatin1Char('/'), QLatin1Char('\\')).toStdWString();
    if (wide.size() + 1 > out.size())
        return false;
    std::memcpy(out.data(), wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
#else
    const QByteArray bytes = QFile::encodeName(path);
    if (std::size_t(bytes.size()) + 1 > out.size())
        return false;
    std::memcpy(out.data(), bytes.constData(), std::size_t(bytes.size()) + 1);
#endif
    return true;
}

#ifdef _WIN32
const wchar_t *wide(const QString &path)
{
    return reinterpret_cast<const wchar_t *>(path.utf16());
}
#endif

// Deletes the file; false only when it is still open elsewhere without
// shared deletion (Windows), so that trying again later may succeed.
bool unlinkNative(const NativeChar *path) noexcept
{
#ifdef _WIN32
    return DeleteFileW(path) || GetLastError() != ERROR_SHARING_VIOLATION;
#else
    unlink(path);
    return true;
#endif
}

#ifndef _WIN32
// The byte that holders lock: far beyond any data, and beyond the bytes
// SQLite locks (at 1 GiB), so that the reader and the program's own
// connection on the Access copy never meet it. An open file description's
// lock: it belongs to the descriptor, not the process, so closing another
// descriptor of the file (SQLite's) does not drop it, and a second
// descriptor in the same process sees it.
constexpr off_t HoldByte = off_t(1) << 62;

bool lockHoldByte(int fd, short type)
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = HoldByte;
    lock.l_len = 1;
    return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}
#endif

// Deletes a marked file unless someone holds it. On Windows an open
// without any sharing fails while any other handle is open, and the file is
// deleted through that same handle: nothing can open it in between. On
// Linux the holder's lock is tested on the file that is open here, and the
// name is removed only while it still names that file.
bool removeUnheld(const QString &path)
{
#ifdef _WIN32
    const HANDLE h = CreateFileW(wide(QString(path).replace(QLatin1Char('/'), QLatin1Char('\\'))), DELETE, 0,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    FILE_DISPOSITION_INFO gone = {};
    gone.DeleteFile = TRUE;
    const bool removed = SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone);
    CloseHandle(h);
    return removed;
#else
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat opened = {};
    struct stat named = {};
    // A lock that cannot be tested at all (a file system without locks)
    // keeps the file too: whether it is in use cannot be told.
    const bool removed = fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && lockHoldByte(fd, F_RDLCK) &&
                         lstat(name.constData(), &named) == 0 && named.st_dev == opened.st_dev &&
                         named.st_ino == opened.st_ino && unlink(name.constData()) == 0;
    ::close(fd);
    return removed;
#endif
}

int claim(const QString &path)
{
    for (int i = 0; i < Slots; ++i) {
        int expected = Free;
        if (!registry[i].state.compare_exchange_strong(expected, Claimed))
            continue;
        if (!toNative(path, registry[i].path)) {
            registry[i].state.store(Free);
            return -1;
        }
        registry[i].state.store(Ready);
        return i;
    }
    return -1;
}

void freeSlot(int slot)
{
    if (slot < 0)
        return;
    // A handler deleting this file finishes first (one system call).
    for (;;) {
        int expected = Ready;
        if (registry[slot].state.compare_exchange_strong(expected, Free) || expected != Removing)
            return;
        std::this_thread::yield();
    }
}

// Deletes the file of a slot, if it has one. False when it could not go
// yet and is worth trying again.
bool removeSlot(Slot &slot) noexcept
{
    int expected = Ready;
    if (!slot.state.compare_exchange_strong(expected, Removing))
        return true;
    const bool done = unlinkNative(slot.path.data());
    slot.state.store(Ready);
    return done;
}

} // namespace

TemporaryFile::TemporaryFile(const QString &path) : path_(path), slot_(claim(path)) {}

TemporaryFile::~TemporaryFile()
{
    remove();
}

QString TemporaryFile::markedPath(const QString &base)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString path = base + mark() + QString::number(QCoreApplication::applicationPid()) + QLatin1Char('-');
    for (int i = 0; i < 6; ++i)
        path += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))]);
    return path;
}

std::unique_ptr<TemporaryFile> TemporaryFile::createHeld(const QString &base, QString &error)
{
    // A few names in a row taken is no chance: give up rather than loop.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Registered before it exists: no moment in which a handler that
        // ends the program would not know the file.
        auto file = std::make_unique<TemporaryFile>(markedPath(base));
#ifdef _WIN32
        const HANDLE h = CreateFileW(wide(QString(file->path()).replace(QLatin1Char('/'), QLatin1Char('\\'))),
                                     GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        const int code = h == INVALID_HANDLE_VALUE ? int(GetLastError()) : 0;
        const bool taken = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
        if (!code)
            file->held_ = h;
#else
        // Readable by the user alone: the copy holds the business's records.
        const int fd =
            ::open(QFile::encodeName(file->path()).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        const int code = fd < 0 ? errno : 0;
        const bool taken = code == EEXIST;
        if (!code) {
            holdAgainstSweeps(fd);
            file->held_ = fd;
        }
#endif
        if (!code)
            return file;
        file->release();
        if (!taken) {
            error = qt_error_string(code);
            return nullptr;
        }
    }
    error = QStringLiteral("No free temporary name beside %1").arg(base);
    return nullptr;
}

void TemporaryFile::letGo()
{
#ifdef _WIN32
    if (held_)
        CloseHandle(held_);
    held_ = nullptr;
#else
    if (held_ >= 0)
        ::close(held_);
    held_ = -1;
#endif
}

void TemporaryFile::release()
{
    letGo();
    freeSlot(slot_);
    slot_ = -1;
    path_.clear();
}

void TemporaryFile::remove()
{
    if (path_.isEmpty())
        return;
    letGo();
#ifdef _WIN32
    const std::wstring native = QString(path_).replace(QLatin1Char('/'), QLatin1Char('\\')).toStdWString();
    for (int waited = 0; !unlinkNative(native.c_str()) && waited < RetryMs; waited += RetryStepMs)
        Sleep(RetryStepMs);
#else
    QFile::remove(path_);
#endif
    release();
}

void TemporaryFile::removeAllNow() noexcept
{
#ifndef _WIN32
    if (getpid() != registryOwner)
        return;
#endif
    std::uint32_t pending = 0;
    for (int i = 0; i < Slots; ++i) {
        if (!removeSlot(registry[i]))
            pending |= std::uint32_t(1) << i;
    }
#ifdef _WIN32
    for (int waited = 0; pending && waited < RetryMs; waited += RetryStepMs) {
        Sleep(RetryStepMs);
        for (int i = 0; i < Slots; ++i) {
            if ((pending >> i & 1) && removeSlot(registry[i]))
                pending &= ~(std::uint32_t(1) << i);
        }
    }
#endif
}

void holdAgainstSweeps(int fd)
{
#ifdef _WIN32
    Q_UNUSED(fd);
#else
    // Without locks (some network file systems) the number in the name
    // still keeps the file while this program runs.
    lockHoldByte(fd, F_WRLCK);
#endif
}

int removeTemporaryLeftovers(const QString &folder, const std::function<bool(QStringView name)> &accepts)
{
    const qint64 own = QCoreApplication::applicationPid();
    int removed = 0;
    int looked = 0;
    // One pass; the name filter is matched before anything else is asked of
    // an entry, so other files cost the reading of their names only.
    QDirIterator entries(folder, {QLatin1Char('*') + mark() + QLatin1Char('*')},
                         QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    while (looked < SweptNamesMax && entries.hasNext()) {
        entries.next();
        const QString name = entries.fileName();
        const QRegularExpressionMatch match = markedName().match(name);
        if (!match.hasMatch() || !accepts(match.capturedView(1)))
            continue;
        ++looked;
        const qint64 owner = match.capturedView(2).toLongLong();
        if (owner > 0x7fffffff || owner == own || processRunning(owner))
            continue;
        if (removeUnheld(entries.filePath()))
            ++removed;
    }
    return removed;
}

bool processRunning(qint64 pid)
{
#ifdef _WIN32
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!process)
        return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    const bool runs = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return runs;
#else
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
#endif
}
