// UTF-8 <-> UTF-16 through the Windows code-page functions.
#include "platform/Utf16_win.h"

#include <climits>

#include <windows.h>

#include "platform/Error.h"

namespace platform::win
{

// An empty view returns early because the API reports zero for zero input, which the check below
// would take as a failure. Otherwise a first call with no buffer gives the exact count of wide
// characters, and a second call fills a string of exactly that size.
std::wstring toUtf16(std::string_view utf8)
{
    if (utf8.empty())
        return {};
    // The API takes an int length, so a longer view would be cut short by the cast below.
    if (utf8.size() > INT_MAX)
        throw Error("Text too long to convert");
    const int inLen = static_cast<int>(utf8.size());
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), inLen, nullptr, 0);
    if (n <= 0)
        throw Error("Invalid UTF-8 text");
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), inLen, out.data(), n);
    return out;
}

std::string fromUtf16(std::wstring_view utf16)
{
    if (utf16.empty())
        return {};
    // A single UTF-16 unit needs at most a few bytes of UTF-8, so capping the input at a quarter
    // of INT_MAX also keeps the int output size from overflowing.
    if (utf16.size() > INT_MAX / 4)
        throw Error("Text too long to convert");
    const int inLen = static_cast<int>(utf16.size());
    const int n =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16.data(), inLen, nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        throw Error("Invalid UTF-16 text");
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16.data(), inLen, out.data(), n, nullptr, nullptr);
    return out;
}

std::string errorText(unsigned long code)
{
    wchar_t *buf = nullptr;
    // With the allocate flag the system writes the address of a buffer it allocates into buf,
    // hence the cast of &buf and the LocalFree below.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t *>(&buf), 0, nullptr);
    std::string text;
    if (n > 0 && buf) {
        std::wstring_view w(buf, n);
        // Strips the line break and the closing period that system messages carry, e.g. "Access is
        // denied.\r\n" becomes "Access is denied".
        while (!w.empty() && (w.back() == L'\r' || w.back() == L'\n' || w.back() == L' ' || w.back() == L'.'))
            w.remove_suffix(1);
        // A failed conversion is swallowed on purpose; the empty text then takes the numeric
        // fallback.
        try {
            text = fromUtf16(w);
        } catch (const Error &) {
        }
    }
    if (buf)
        LocalFree(buf);
    // Unknown codes and failed lookups end here, e.g. code 12345 gives "Windows error 12345".
    if (text.empty())
        text = "Windows error " + std::to_string(code);
    return text;
}

} // namespace platform::win
