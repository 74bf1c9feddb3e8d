#include "core/text/GbkCut.h"

#include <QChar>
#include <algorithm>

#include "platform/Gbk.h"

namespace
{

// Length in bytes of the UTF-8 sequence that starts with this byte.
int utf8Length(unsigned char b)
{
    return b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
}

} // namespace

void appendUtf8(std::string &out, const char16_t *s, std::size_t n)
{
    const std::size_t start = out.size();
    out.resize(start + n * 3);
    char *p = out.data() + start;
    for (std::size_t i = 0; i < n; ++i) {
        char32_t c = s[i];
        if (c < 0x80) {
            *p++ = char(c);
            continue;
        }
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(s[i + 1])) {
            c = QChar::surrogateToUcs4(char16_t(c), s[i + 1]);
            ++i;
        } else if (QChar::isSurrogate(c)) {
            c = 0xFFFD;
        }
        if (c < 0x800) {
            *p++ = char(0xC0 | (c >> 6));
            *p++ = char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *p++ = char(0xE0 | (c >> 12));
            *p++ = char(0x80 | ((c >> 6) & 0x3F));
            *p++ = char(0x80 | (c & 0x3F));
        } else {
            // Two UTF-16 units became four bytes: still within n * 3.
            *p++ = char(0xF0 | (c >> 18));
            *p++ = char(0x80 | ((c >> 12) & 0x3F));
            *p++ = char(0x80 | ((c >> 6) & 0x3F));
            *p++ = char(0x80 | (c & 0x3F));
        }
    }
    out.resize(std::size_t(p - out.data()));
}

bool validUtf8(const unsigned char *s, std::size_t n)
{
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        char32_t cp;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > n)
            return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += len;
    }
    return true;
}

std::string cutToGbk(const std::string &utf8, int maxBytes)
{
    try {
        const std::string gbk = platform::gbk::fromUtf8(utf8);
        if (gbk.size() <= std::size_t(maxBytes))
            return utf8;
        return platform::gbk::toUtf8(platform::gbk::cut(gbk, std::size_t(maxBytes)));
    } catch (const platform::gbk::EncodingError &) {
        std::size_t used = 0;
        std::size_t pos = 0;
        while (pos < utf8.size()) {
            const int len = utf8Length(static_cast<unsigned char>(utf8[pos]));
            const std::size_t width = len == 1 ? 1 : 2;
            if (used + width > std::size_t(maxBytes))
                break;
            used += width;
            pos += std::size_t(len);
        }
        return utf8.substr(0, pos);
    }
}

std::size_t gbkKeep(const char16_t *s, std::size_t n, int maxBytes)
{
    std::size_t used = 0;
    std::size_t i = 0;
    while (i < n) {
        const char16_t c = s[i];
        if (c == u'\u20AC')
            return std::string::npos;
        const std::size_t width = c < 0x80 ? 1 : 2;
        if (used + width > std::size_t(maxBytes))
            break;
        used += width;
        i += QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(s[i + 1]) ? 2 : 1;
    }
    return i;
}

std::size_t gbkKeep(const char *s, std::size_t n, int maxBytes)
{
    std::size_t used = 0;
    std::size_t i = 0;
    while (i < n) {
        const auto b = static_cast<unsigned char>(s[i]);
        const std::size_t len = std::min<std::size_t>(utf8Length(b), n - i);
        if (len == 3 && static_cast<unsigned char>(s[i + 1]) == 0x82 &&
            static_cast<unsigned char>(s[i + 2]) == 0xAC && b == 0xE2)
            return std::string::npos;
        const std::size_t width = len == 1 ? 1 : 2;
        if (used + width > std::size_t(maxBytes))
            break;
        used += width;
        i += len;
    }
    return i;
}

std::size_t gbkBound(const char16_t *s, std::size_t n)
{
    std::size_t bound = 0;
    for (std::size_t i = 0; i < n; ++i)
        bound += s[i] < 0x80 ? 1 : 2;
    return bound;
}

std::size_t gbkBound(const char *s, std::size_t n)
{
    std::size_t bound = n;
    for (std::size_t i = 0; i < n; ++i) {
        const auto byte = static_cast<unsigned char>(s[i]);
        bound -= byte >= 0xF0 ? 2 : byte >= 0xE0 ? 1 : 0;
    }
    return bound;
}
