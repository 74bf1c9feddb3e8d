#include "core/work/TemporaryFile.h"

#include <QFile>
#include <array>
#include <atomic>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <signal.h>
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

// A slot is claimed by one thread (Claimed), then filled and published
// (Ready); a handler reads only Ready registry.
enum State : int { Free, Claimed, Ready };

struct Slot {
    std::atomic<int> state{Free};
    std::array<NativeChar, PathChars> path{};
};
std::array<Slot, Slots> registry;
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");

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

void unlinkNative(const NativeChar *path) noexcept
{
#ifdef _WIN32
    DeleteFileW(path);
#else
    unlink(path);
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
    if (slot >= 0)
        registry[slot].state.store(Free);
}

} // namespace

TemporaryFile::TemporaryFile(const QString &path) : path_(path), slot_(claim(path)) {}

TemporaryFile::~TemporaryFile()
{
    remove();
}

void TemporaryFile::release()
{
    freeSlot(slot_);
    slot_ = -1;
    path_.clear();
}

void TemporaryFile::remove()
{
    if (path_.isEmpty())
        return;
    QFile::remove(path_);
    release();
}

void TemporaryFile::removeAllNow() noexcept
{
    for (Slot &slot : registry) {
        if (slot.state.load() == Ready)
            unlinkNative(slot.path.data());
    }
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
