/*
 * Converts UTF-16 to UTF-8, checks UTF-8, and counts text as code page 936 sizes it, so that a
 * value can be cut to a field's byte limit. A bitmap built at compile time from the table of
 * double-byte ranges lets gbkWidth answer with one shift and mask. gbkKeep walks a text adding
 * each character's width until the next one would pass the limit, and cutToGbk slices the UTF-8
 * there. gbkBound gives a cheap upper bound, so a caller whose bound already fits can skip the
 * exact walk.
 */
#include "core/text/GbkCut.h"

#include <QChar>
#include <algorithm>
#include <array>
#include <cstdint>

namespace
{

// The UTF-16 units that code page 936 writes as two bytes, as Windows has
// it (also where the data is read on Linux: it comes from Windows systems).
struct UnitRange {
    char16_t first;
    char16_t last;
};
constexpr UnitRange doubleByteRanges[] = {
#include "core/text/Cp936DoubleByte.inc"
};

// 1024 words of 64 bits cover all 65536 BMP units: unit c is bit c & 63 of word c >> 6, e.g.
// U+4E00 is bit 0 of word 312. The loop counter is char32_t, so a range ending at U+FFFF cannot
// wrap.
constexpr std::array<std::uint64_t, 1024> unitBitmap()
{
    std::array<std::uint64_t, 1024> bits{};
    for (const UnitRange &r : doubleByteRanges)
        for (char32_t c = r.first; c <= r.last; ++c)
            bits[c >> 6] |= std::uint64_t(1) << (c & 63);
    return bits;
}
constexpr std::array<std::uint64_t, 1024> doubleByteUnits = unitBitmap();

// Length in bytes of the UTF-8 sequence that starts with this byte.
int utf8Length(unsigned char b)
{
    // Only the lead byte is looked at; a stray continuation byte (0x80 to 0xBF) counts as the
    // start of two bytes, and the caller clamps the length to what remains.
    return b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
}

} // namespace

void appendUtf8(std::string &out, const char16_t *s, std::size_t n)
{
    const std::size_t start = out.size();
    // Reserves the worst case of three bytes per UTF-16 unit, so the writes never pass the end;
    // the resize at the end trims to what was written.
    out.resize(start + n * 3);
    char *p = out.data() + start;
    for (std::size_t i = 0; i < n; ++i) {
        char32_t c = s[i];
        if (c < 0x80) {
            *p++ = char(c);
            continue;
        }
        // A surrogate pair becomes one code point; a lone surrogate becomes U+FFFD, three bytes.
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
        // Lead bytes C0 and C1 could only start overlong two-byte forms and fall to the refusal
        // below. The check after the loop refuses longer overlongs, surrogate code points and
        // values above U+10FFFF.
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
        // A sequence cut short by the end of the buffer makes the whole text invalid.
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

int gbkWidth(char32_t c)
{
    // Code points at or beyond U+10000 lie outside the bitmap and always count one byte.
    return c < 0x10000 && (doubleByteUnits[c >> 6] >> (c & 63)) & 1 ? 2 : 1;
}

std::string cutToGbk(const std::string &utf8, int maxBytes)
{
    return utf8.substr(0, gbkKeep(utf8.data(), utf8.size(), maxBytes));
}

std::size_t gbkKeep(const char16_t *s, std::size_t n, int maxBytes)
{
    std::size_t used = 0;
    std::size_t i = 0;
    while (i < n) {
        const bool pair = QChar::isHighSurrogate(s[i]) && i + 1 < n && QChar::isLowSurrogate(s[i + 1]);
        // A character beyond the BMP has no code: one "?".
        const std::size_t width = pair ? 1 : std::size_t(gbkWidth(s[i]));
        if (used + width > std::size_t(maxBytes))
            break;
        used += width;
        i += pair ? 2 : 1;
    }
    return i;
}

std::size_t gbkKeep(const char *s, std::size_t n, int maxBytes)
{
    std::size_t used = 0;
    std::size_t i = 0;
    while (i < n) {
        const auto b = static_cast<unsigned char>(s[i]);
        // Clamping keeps a sequence cut short at the end from reading past n; its partial bits
        // still get a width and count as one character.
        const std::size_t len = std::min<std::size_t>(utf8Length(b), n - i);
        // 0x7F >> len keeps the lead byte's payload bits: len 2 gives 0x1F, len 3 gives 0x0F, len
        // 4 gives 0x07.
        char32_t c = len == 1 ? b : b & (0x7F >> len);
        for (std::size_t k = 1; k < len; ++k)
            c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        const std::size_t width = std::size_t(gbkWidth(c));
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
        // A three-byte character such as "中" (E4 B8 AD) is bounded at 2. A four-byte one is
        // bounded at 2, while gbkWidth gives it 1.
        bound -= byte >= 0xF0 ? 2 : byte >= 0xE0 ? 1 : 0;
    }
    return bound;
}
