// File access of the INI file on Windows: whole-file read and atomic replace
// (temporary file beside it, flushed, then moved over the file).
#include "platform/IniFile.h"

#include <atomic>

#include <windows.h>

#include "platform/Utf16_win.h"

namespace platform::ini_backend {
namespace {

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
        if (!valid())
            return true;
        const bool ok = CloseHandle(h_) != 0;
        h_ = INVALID_HANDLE_VALUE;
        return ok;
    }

private:
    HANDLE h_;
};

} // namespace

ReadStatus readFile(const std::string &path, std::string &content)
{
    content.clear();
    Handle f(CreateFileW(win::toUtf16(path).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f.valid()) {
        const DWORD err = GetLastError();
        return (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) ? ReadStatus::Missing
                                                                            : ReadStatus::Unreadable;
    }
    char buf[16384];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(f.get(), buf, sizeof buf, &n, nullptr)) {
            content.clear();
            return ReadStatus::Unreadable;
        }
        if (n == 0)
            return ReadStatus::Ok;
        content.append(buf, n);
    }
}

void replaceFile(const std::string &path, std::string_view content)
{
    const auto fail = [&path]() { return Error("Unable to write to " + path); };
    static std::atomic<unsigned> counter{0};

    const std::wstring target = win::toUtf16(path);
    const std::wstring temp =
        target + L"." + std::to_wstring(GetCurrentProcessId()) + L"." + std::to_wstring(counter++) + L".tmp";
    Handle f(
        CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f.valid())
        throw fail();

    bool ok = true;
    while (ok && !content.empty()) {
        const DWORD chunk = content.size() > 1u << 20 ? 1u << 20 : static_cast<DWORD>(content.size());
        DWORD written = 0;
        ok = WriteFile(f.get(), content.data(), chunk, &written, nullptr) != 0 && written == chunk;
        content.remove_prefix(chunk);
    }
    ok = ok && FlushFileBuffers(f.get()) != 0;
    ok = f.close() && ok;
    ok = ok &&
         MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!ok) {
        DeleteFileW(temp.c_str());
        throw fail();
    }
}

} // namespace platform::ini_backend
