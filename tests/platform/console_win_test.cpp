// The console branch on Windows itself: a console handle is told apart from
// a file, and text written to it arrives as characters, Chinese included,
// whatever the console's code page.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/Console.h"

TEST(ConsoleWin, ConsoleGetsCharacters)
{
    // The tests run with their output piped: a console of their own.
    const bool allocated = AllocConsole() != 0;
    const HANDLE handle = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        GTEST_SKIP() << "no console here (AllocConsole " << (allocated ? "succeeded" : "failed") << ", error "
                     << GetLastError() << ")";
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), 0);
    std::FILE *console = fd >= 0 ? _fdopen(fd, "w") : nullptr;
    ASSERT_NE(console, nullptr);
    const platform::StreamTarget target = platform::streamTarget(console);
    EXPECT_TRUE(target.console);
    EXPECT_TRUE(target.interactive);

    CONSOLE_SCREEN_BUFFER_INFO before{};
    ASSERT_TRUE(GetConsoleScreenBufferInfo(handle, &before));
    platform::ConsoleStream stream(console);
    stream.write("导出成功 OK");

    wchar_t cells[64] = {};
    DWORD read = 0;
    ASSERT_TRUE(ReadConsoleOutputCharacterW(handle, cells, 64, before.dwCursorPosition, &read));
    const std::wstring line(cells, read);
    EXPECT_NE(line.find(L"导"), std::wstring::npos);
    EXPECT_NE(line.find(L"功"), std::wstring::npos);
    EXPECT_NE(line.find(L"OK"), std::wstring::npos);
    std::fclose(console);
    FreeConsole();
}
