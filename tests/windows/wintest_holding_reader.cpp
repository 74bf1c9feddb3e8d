// Stands in for tavrel-mdb-reader.exe in scripts/test-windows: it opens the
// copy it is given (its second argument) as SQLite opens a database, sharing
// reading and writing but not deletion, so that nothing can delete the copy
// while it runs. Once it holds the copy it writes "held" to the file that
// TAVREL_WINTEST_READY names; then it waits, silent, a minute at most.
#include <iterator>
#include <windows.h>
#include <shellapi.h>

int main()
{
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 3)
        return 64;
    const HANDLE copy = CreateFileW(argv[2], GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (copy == INVALID_HANDLE_VALUE)
        return 2;
    wchar_t ready[MAX_PATH * 2] = {};
    if (GetEnvironmentVariableW(L"TAVREL_WINTEST_READY", ready, DWORD(std::size(ready)))) {
        const HANDLE out =
            CreateFileW(ready, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (out != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            WriteFile(out, "held\n", 5, &written, nullptr);
            CloseHandle(out);
        }
    }
    Sleep(60000);
    CloseHandle(copy);
    return 0;
}
