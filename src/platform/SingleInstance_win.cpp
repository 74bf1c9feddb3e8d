// The single-instance guard on Windows: a named kernel mutex in the
// namespace of the user's logon session.
#include "platform/SingleInstance.h"

#include <windows.h>

#include "platform/Gbk.h"

namespace platform
{

bool singleInstanceAlreadyExists(const std::string &name)
{
    std::string ansi;
    try {
        ansi = gbk::fromUtf8(name);
    } catch (const Error &) {
        return false; // no guard rather than no program
    }
    // The handle is deliberately never closed: the name must live exactly as
    // long as this process, and the system closes it when the process ends.
    SetLastError(ERROR_SUCCESS);
    CreateMutexA(nullptr, TRUE, ansi.c_str());
    return GetLastError() == ERROR_ALREADY_EXISTS;
}

} // namespace platform
