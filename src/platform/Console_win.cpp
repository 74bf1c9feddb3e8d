// Windows: a console is a handle that GetConsoleMode answers for; text goes
// to it as UTF-16 through WriteConsoleW. Pipes and files get UTF-8 bytes.
#include "platform/Console.h"

#include <io.h>
#include <windows.h>

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace platform
{

namespace
{

HANDLE handleOf(std::FILE *stream)
{
    const int fd = _fileno(stream);
    return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

bool writeConsole(HANDLE handle, std::u16string_view text)
{
    while (!text.empty()) {
        // WriteConsoleW fails for very large writes; a line is far below.
        const DWORD chunk = DWORD(text.size() < 8192 ? text.size() : 8192);
        DWORD written = 0;
        if (!WriteConsoleW(handle, reinterpret_cast<const wchar_t *>(text.data()), chunk, &written,
                           nullptr) ||
            written == 0)
            return false;
        text.remove_prefix(written);
    }
    return true;
}

} // namespace

StreamTarget streamTarget(std::FILE *stream)
{
    StreamTarget target;
    const HANDLE handle = handleOf(stream);
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr || !GetConsoleMode(handle, &mode))
        return target; // a pipe, a file, nothing: UTF-8 bytes, no progress line
    target.console = true;
    target.interactive = true;
    // Consoles since Windows 10 interpret escape codes once asked to; older
    // ones (and Wine's) refuse the mode and print the codes as text.
    target.escapes = (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
                     SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
    return target;
}

ConsoleStream::ConsoleStream(std::FILE *stream)
    : ConsoleStream(stream, streamTarget(stream), [handle = handleOf(stream)](std::u16string_view text) {
          return writeConsole(handle, text);
      })
{
}

} // namespace platform
