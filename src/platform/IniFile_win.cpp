// File access of the INI file on Windows: whole-file read and atomic
// replace (temporary file beside it, flushed, then moved over the file).
// Paths are UTF-8 at the interface and go to the wide functions, so any
// folder name works, whatever the ANSI code page.
#include "platform/IniFile.h"

#include <windows.h>

#include "platform/Utf16_win.h"

namespace platform::ini_backend
{
namespace
{

class Handle
{
public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() { close(); }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return h_; }
    bool close()
    {
        const bool ok = !valid() || CloseHandle(h_);
        h_ = INVALID_HANDLE_VALUE;
        return ok;
    }

private:
    HANDLE h_;
};

bool toWide(const std::string &path, std::wstring &wide)
{
    try {
        wide = win::toUtf16(path);
        return !wide.empty();
    } catch (const Error &) {
        return false;
    }
}

bool writeAll(HANDLE h, std::string_view data)
{
    while (!data.empty()) {
        const DWORD chunk = data.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(data.size());
        DWORD written = 0;
        if (!WriteFile(h, data.data(), chunk, &written, nullptr) || written == 0)
            return false;
        data.remove_prefix(written);
    }
    return true;
}

// Creates a new file beside target, under a name unique to this process
// and call; INVALID_HANDLE_VALUE when none can be made.
HANDLE createTemporary(const std::wstring &target, std::wstring &name)
{
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = target + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter) +
               L".tmp";
        const HANDLE h =
            CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE ||
            (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS))
            return h;
    }
    return INVALID_HANDLE_VALUE;
}

} // namespace

ReadStatus readFile(const std::string &path, std::string &content)
{
    content.clear();
    std::wstring wide;
    if (!toWide(path, wide))
        return ReadStatus::Unreadable;
    // Others may go on reading, writing or replacing the file meanwhile.
    Handle file(CreateFileW(wide.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        const DWORD err = GetLastError();
        return (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) ? ReadStatus::Missing
                                                                            : ReadStatus::Unreadable;
    }
    if (GetFileType(file.get()) != FILE_TYPE_DISK)
        return ReadStatus::Unreadable;
    char buf[16384];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.get(), buf, sizeof buf, &got, nullptr)) {
            content.clear();
            return ReadStatus::Unreadable;
        }
        if (got == 0)
            break;
        content.append(buf, got);
    }
    return ReadStatus::Ok;
}

void replaceFile(const std::string &path, std::string_view content)
{
    const auto fail = [&path]() { return Error("Unable to write to " + path); };

    std::wstring target;
    if (!toWide(path, target))
        throw fail();

    // A read-only file is not to be written, as with the private-profile
    // functions; checked here because not every file system makes the move
    // below refuse it.
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)))
        throw fail();

    std::wstring temp;
    Handle file(createTemporary(target, temp));
    if (!file.valid())
        throw fail();

    const bool written = writeAll(file.get(), content) && FlushFileBuffers(file.get());
    const bool closed = file.close();
    // MOVEFILE_REPLACE_EXISTING replaces the file in one step.
    if (!written || !closed ||
        !MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(temp.c_str());
        throw fail();
    }
}

} // namespace platform::ini_backend
