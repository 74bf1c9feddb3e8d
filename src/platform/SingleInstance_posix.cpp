// The single-instance guard on POSIX: a record lock on a per-user lock file.
//
// Every copy that asks keeps an open file description with a shared lock on
// the file for the rest of its life. The kernel drops the lock when the
// process ends, however it ends, so a lock can never go stale. A copy that
// finds no lock at all (its exclusive lock succeeds) created the name; it
// then turns the exclusive lock into a shared one in one atomic step, so a
// later copy can take its own shared hold and keep the name alive after the
// first copy has gone.
//
// Open-file-description locks are used where the kernel has them: they
// belong to the open file, not to the process, so a second look-up in the
// same process sees the name as existing, as a named kernel mutex does.
#include "platform/SingleInstance.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{

namespace
{

#ifdef F_OFD_SETLK
constexpr int kSetLock = F_OFD_SETLK;
#else
constexpr int kSetLock = F_SETLK;
#endif

// The name as one file-name component: no separators, no control characters.
std::string fileComponent(const std::string &name)
{
    std::string out;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        out += (c == '/' || u < 0x20 || u == 0x7F) ? '_' : c;
    }
    if (out.empty() || out == "." || out == "..")
        out = "_" + out;
    return out;
}

// The per-user runtime directory, when it is a real directory of this user
// that no one else may enter.
bool usableRuntimeDir(const char *dir)
{
    if (dir == nullptr || dir[0] != '/')
        return false;
    struct stat st {
    };
    if (lstat(dir, &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

std::string lockFilePath(const std::string &name)
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (usableRuntimeDir(runtime))
        return std::string(runtime) + "/" + fileComponent(name) + ".lock";
    return "/tmp/" + fileComponent(name) + "-" + std::to_string(getuid());
}

// Opens the lock file without following a symbolic link, and only when it is
// a regular file of this user: a file planted by someone else in a shared
// folder must neither be written through nor be able to block a start.
int openLockFile(const std::string &path)
{
    int fd = -1;
    do {
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    struct stat st {
    };
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) {
        close(fd);
        return -1;
    }
    return fd;
}

enum class LockResult { Locked, Busy, Failed };

LockResult setLock(int fd, short type)
{
    struct flock fl {
    };
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0; // the whole file
    fl.l_pid = 0; // required for open-file-description locks
    for (;;) {
        if (fcntl(fd, kSetLock, &fl) == 0)
            return LockResult::Locked;
        if (errno == EINTR)
            continue;
        return (errno == EAGAIN || errno == EACCES) ? LockResult::Busy : LockResult::Failed;
    }
}

} // namespace

bool singleInstanceAlreadyExists(const std::string &name)
{
    const int fd = openLockFile(lockFilePath(name));
    if (fd < 0)
        return false; // no guard: the program runs without it

    // The descriptor stays open on every path that returns with a lock: the
    // hold lasts until the process ends, and nothing ever releases it.
    //
    // An exclusive lock is held only for the instant between a creator's
    // two calls below. A shared request that meets it is retried, together
    // with the exclusive one, since that creator may have died in between.
    // Should a process stop inside that instant for good, the name is taken
    // as existing after a while rather than waiting for ever.
    constexpr int kAttempts = 2000;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        switch (setLock(fd, F_WRLCK)) {
        case LockResult::Locked:
            // Replacing our own exclusive lock by a shared one is atomic.
            if (setLock(fd, F_RDLCK) != LockResult::Locked) {
                close(fd);
                return false;
            }
            return false; // created
        case LockResult::Failed:
            close(fd);
            return false;
        case LockResult::Busy:
            break;
        }
        switch (setLock(fd, F_RDLCK)) {
        case LockResult::Locked:
            return true; // someone else holds the name; we hold it too now
        case LockResult::Failed:
            close(fd);
            return false;
        case LockResult::Busy:
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    close(fd);
    return true;
}

} // namespace platform
