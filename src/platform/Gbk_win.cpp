// GBK conversions over the Windows code-page functions, code page 936.
#include "platform/Gbk.h"

#include <climits>

#include <windows.h>

#include "platform/GbkBackend.h"
#include "platform/Utf16_win.h"

namespace platform::gbk
{
namespace
{

constexpr UINT kGbk = 936;

void checkSize(std::size_t size)
{
    if (size > INT_MAX / 2)
        throw Error("Text too long to convert");
}

// UTF-16 to GBK; false when a character has no GBK form. Without best-fit
// mapping, such a character would otherwise silently become the default "?".
bool wideToGbk(std::wstring_view wide, std::string &out)
{
    out.clear();
    if (wide.empty())
        return true;
    const int inLen = static_cast<int>(wide.size());
    BOOL usedDefault = FALSE;
    const int n = WideCharToMultiByte(kGbk, WC_NO_BEST_FIT_CHARS, wide.data(), inLen, nullptr, 0, nullptr,
                                      &usedDefault);
    if (n <= 0 || usedDefault)
        return false;
    out.resize(static_cast<std::size_t>(n));
    WideCharToMultiByte(kGbk, WC_NO_BEST_FIT_CHARS, wide.data(), inLen, out.data(), n, nullptr, &usedDefault);
    return !usedDefault;
}

// UTF-8 to GBK; false when the text is not UTF-8 or holds a character
// without a GBK form.
bool utf8ToGbk(std::string_view utf8, std::string &out)
{
    std::wstring wide;
    try {
        wide = win::toUtf16(utf8);
    } catch (const Error &) {
        return false;
    }
    return wideToGbk(wide, out);
}

// GBK to UTF-16; false on bytes that are not GBK.
bool gbkToWide(std::string_view gbk, std::wstring &out)
{
    out.clear();
    if (gbk.empty())
        return true;
    const int inLen = static_cast<int>(gbk.size());
    const int n = MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, gbk.data(), inLen, nullptr, 0);
    if (n <= 0)
        return false;
    out.resize(static_cast<std::size_t>(n));
    return MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, gbk.data(), inLen, out.data(), n) == n;
}

} // namespace

std::string fromUtf8(std::string_view utf8)
{
    checkSize(utf8.size());
    std::string out;
    if (utf8ToGbk(utf8, out))
        return out;
    // Name the first character that does not convert on its own.
    std::string piece;
    for (std::size_t pos = 0; pos < utf8.size();) {
        const std::string_view ch = detail::utf8CharacterAt(utf8, pos);
        if (!utf8ToGbk(ch, piece))
            throw detail::unencodable(ch);
        pos += ch.size();
    }
    throw EncodingError("The text cannot be stored in code page 936 (GBK)");
}

std::string toUtf8(std::string_view gbk)
{
    checkSize(gbk.size());
    std::wstring wide;
    if (gbkToWide(gbk, wide))
        return win::fromUtf16(wide);
    // Find the first character that does not convert on its own.
    std::size_t pos = 0;
    while (pos < gbk.size()) {
        const std::size_t len = IsDBCSLeadByteEx(kGbk, static_cast<BYTE>(gbk[pos])) ? 2 : 1;
        if (pos + len > gbk.size() || !gbkToWide(gbk.substr(pos, len), wide))
            break;
        pos += len;
    }
    throw detail::invalidGbk(pos);
}

bool canEncode(std::string_view utf8)
{
    if (utf8.size() > INT_MAX / 2)
        return false;
    std::string out;
    return utf8ToGbk(utf8, out);
}

} // namespace platform::gbk
