// File access of the INI file on POSIX systems: whole-file read and atomic
// replace (temporary file beside it, fsync, rename).
#include "platform/IniFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::ini_backend
{
namespace
{

// Closes the descriptor and, unless released, removes the temporary file.
class TempFile
{
public:
    explicit TempFile(std::string name) : name_(std::move(name)) {}
    ~TempFile()
    {
        if (fd >= 0)
            ::close(fd);
        if (!released_)
            ::unlink(name_.c_str());
    }
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;

    bool closeFd()
    {
        const int f = fd;
        fd = -1;
        return ::close(f) == 0;
    }
    void release() { released_ = true; }
    const std::string &name() const { return name_; }

    int fd = -1;

private:
    std::string name_;
    bool released_ = false;
};

bool writeAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string folderOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

ReadStatus readFile(const std::string &path, std::string &content)
{
    content.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return (errno == ENOENT || errno == ENOTDIR) ? ReadStatus::Missing : ReadStatus::Unreadable;
    struct stat st {
    };
    ReadStatus status = ReadStatus::Ok;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        status = ReadStatus::Unreadable;
    } else {
        char buf[16384];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                status = ReadStatus::Unreadable;
                break;
            }
            if (n == 0)
                break;
            content.append(buf, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    if (status != ReadStatus::Ok)
        content.clear();
    return status;
}

void replaceFile(const std::string &path, std::string_view content)
{
    const auto fail = [&path]() { return Error("Unable to write to " + path); };

    // Through a symbolic link the file it points to is replaced; the link stays.
    std::string target = path;
    struct stat lst {
    };
    if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        if (char *real = ::realpath(path.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }
    struct stat st {
    };
    const bool existed = ::stat(target.c_str(), &st) == 0;

    std::string pattern = target + ".XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        throw fail();
    TempFile temp(pattern);
    temp.fd = fd;

    // The file holds passwords: a new one is for its owner only.
    if (::fchmod(fd, existed ? (st.st_mode & 07777) : 0600) != 0)
        throw fail();
    if (existed && (st.st_uid != ::geteuid() || st.st_gid != ::getegid())) {
        if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
            // Not permitted for other owners: the file becomes ours, mode kept.
        }
    }
    if (!writeAll(fd, content) || ::fsync(fd) != 0 || !temp.closeFd())
        throw fail();
    if (::rename(temp.name().c_str(), target.c_str()) != 0)
        throw fail();
    temp.release();

    // Make the rename itself durable; the data is already in place.
    const int dir = ::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

} // namespace platform::ini_backend
