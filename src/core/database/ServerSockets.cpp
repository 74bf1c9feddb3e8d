/*
 * Finds the TCP sockets this process has open (on Linux, by listing /proc/self/fd) and records
 * them per connection address with a sequence number, so they can later be cut off to wake a
 * driver blocked on them. A snapshot from open() taken before a connect, compared by openedSince
 * afterwards, yields the new sockets. remember() stores those, and giveUpConnection() shuts them
 * only while the number still matches. On other systems the socket functions return empty sets and
 * giveUp does nothing, so remembered sets stay empty and giveUpConnection returns false.
 */
#include "core/database/ServerSockets.h"

#include <atomic>
#include <map>
#include <mutex>

#ifdef __linux__
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#endif

namespace serversockets
{

namespace
{
// One connection's entry: its sequence number and the descriptors taken as its sockets.
struct Remembered {
    unsigned long long number = 0;
    std::set<int> sockets;
};
// While false, open() reports nothing, so openedSince finds no new sockets either.
std::atomic<bool> learning{true};
std::mutex registryMutex;
unsigned long long lastNumber = 0; // under registryMutex
std::map<const void *, Remembered> &registry()
{
    static std::map<const void *, Remembered> sockets;
    return sockets;
}
} // namespace

#ifdef __linux__

namespace
{
bool isTcpSocket(int fd)
{
    struct stat info {
    };
    // Keeps only IPv4 or IPv6 stream sockets that are not listening; any failed query counts as
    // not a TCP socket.
    if (fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode))
        return false;
    int type = 0;
    int domain = 0;
    socklen_t length = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM)
        return false;
    length = sizeof domain;
    if (getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0)
        return false;
    if (domain != AF_INET && domain != AF_INET6)
        return false;
    // A listening socket serves others; it is never a connection's.
    int listening = 0;
    length = sizeof listening;
    return getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && !listening;
}

// The peer's port, 0 while not connected.
int peerPort(int fd)
{
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) != 0)
        return 0;
    if (peer.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in &>(peer).sin_port);
    if (peer.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 &>(peer).sin6_port);
    return 0;
}
} // namespace

std::set<int> open()
{
    std::set<int> sockets;
    if (!learning)
        return sockets;
    DIR *dir = opendir("/proc/self/fd");
    if (!dir)
        return sockets;
    // The listing includes the directory's own descriptor, which is skipped.
    const int own = dirfd(dir);
    while (const dirent *entry = readdir(dir)) {
        char *end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // Names that are not wholly a number, such as "." and "..", are skipped.
        if (end == entry->d_name || *end != '\0' || fd == own)
            continue;
        if (isTcpSocket(int(fd)))
            sockets.insert(int(fd));
    }
    closedir(dir);
    return sockets;
}

std::set<int> openedSince(const std::set<int> &before, int port)
{
    std::set<int> sockets;
    for (const int fd : open()) {
        if (before.count(fd))
            continue;
        const int peer = peerPort(fd);
        // A socket with no peer yet is kept whatever the port, since its peer is unknown; a port
        // of 0 keeps every new socket.
        if (port == 0 || peer == 0 || peer == port)
            sockets.insert(fd);
    }
    return sockets;
}

void giveUp(const std::set<int> &sockets)
{
    for (const int fd : sockets) {
        // Each descriptor is checked again, so only descriptors that are TCP sockets at this
        // moment are touched.
        if (!isTcpSocket(fd))
            continue;
        // A connected socket: the driver's wait ends with the end of the
        // stream. Dissolving its association would leave the driver a bare
        // hang-up without data, which FreeTDS waits on for ever.
        if (peerPort(fd) != 0) {
            shutdown(fd, SHUT_RDWR);
            continue;
        }
        // A connect still in progress ignores shutdown; dissolving the
        // association aborts it with an error that wakes whoever waits.
        sockaddr none{};
        none.sa_family = AF_UNSPEC;
        connect(fd, &none, sizeof none);
    }
}

#else

std::set<int> open()
{
    return {};
}

std::set<int> openedSince(const std::set<int> &, int)
{
    return {};
}

void giveUp(const std::set<int> &) {}

#endif

void setLearning(bool on)
{
    learning = on;
}

unsigned long long remember(const void *connection, std::set<int> sockets)
{
    const std::lock_guard lock(registryMutex);
    // Numbers start at 1 and grow with each call, so 0 can mean no entry; a second call for the
    // same address replaces both its sockets and its number.
    registry()[connection] = {++lastNumber, std::move(sockets)};
    return lastNumber;
}

void forget(const void *connection)
{
    const std::lock_guard lock(registryMutex);
    registry().erase(connection);
}

unsigned long long connectionNumber(const void *connection)
{
    const std::lock_guard lock(registryMutex);
    const auto it = registry().find(connection);
    return it == registry().end() ? 0 : it->second.number;
}

bool giveUpConnection(const void *connection, unsigned long long number)
{
    const std::lock_guard lock(registryMutex);
    const auto it = registry().find(connection);
    // The number must match, so a number taken for an earlier connection at the same address gives
    // up nothing; an empty set also returns false.
    if (it == registry().end() || it->second.number != number || it->second.sockets.empty())
        return false;
    // giveUp runs under the lock, so forget cannot remove the entry while its sockets are being
    // cut off.
    giveUp(it->second.sockets);
    return true;
}

} // namespace serversockets
