/*
 * Escapes text as UTF-8 into a ByteBuffer. appendXmlEscaped first tries isPlain; text that passes
 * goes through Qt's encoder in one call. Other text takes a per-unit loop that writes the escapes,
 * joins surrogate pairs and stops at the first character XML cannot carry. appendXmlEscapedUtf8
 * does the same for UTF-8 input: it uses the NeedsLook table to copy long runs with memcpy. Every
 * writer reserves worst-case room with room() and sets the final size with commit().
 */
#include "core/report/XmlText.h"

#include <QStringEncoder>
#include <array>
#include <cstring>

namespace
{

void appendUtf8(ByteBuffer &out, char32_t c)
{
    // Four bytes is the longest UTF-8 sequence. commit then sets the size to the bytes really
    // written. For example, U+00E9 becomes 0xC3 0xA9.
    char *p = out.room(4);
    if (c < 0x80) {
        *p++ = char(c);
    } else if (c < 0x800) {
        *p++ = char(0xC0 | (c >> 6));
        *p++ = char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *p++ = char(0xE0 | (c >> 12));
        *p++ = char(0x80 | ((c >> 6) & 0x3F));
        *p++ = char(0x80 | (c & 0x3F));
    } else {
        *p++ = char(0xF0 | (c >> 18));
        *p++ = char(0x80 | ((c >> 12) & 0x3F));
        *p++ = char(0x80 | ((c >> 6) & 0x3F));
        *p++ = char(0x80 | (c & 0x3F));
    }
    out.commit(p);
}

// Whether the text goes in as it is: no character to escape, none that XML
// cannot carry, no surrogate (pairs take the careful way). Most do.
bool isPlain(QStringView text, bool attribute)
{
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        // One comparison sends every letter and every unit of 0x40 or more past the markup checks.
        if (c < 0x40) {
            // Tab, line feed and carriage return are legal, but they are below 0x20, so they also
            // take the careful way, where they may need escaping.
            if (c < 0x20 || c == '&' || c == '<' || c == '>' || (attribute && c == '"'))
                return false;
        } else if (c >= 0xD800 && (c < 0xE000 || c >= 0xFFFE)) {
            // This catches surrogates (0xD800 to 0xDFFF) and U+FFFE and U+FFFF.
            return false;
        }
    }
    return true;
}

// Bytes of UTF-8 text that need a look: controls, markup characters, and
// the lead byte of U+FFFE and U+FFFF.
constexpr std::array<bool, 256> NeedsLook = [] {
    std::array<bool, 256> a{};
    for (int c = 0; c < 0x20; ++c)
        a[std::size_t(c)] = true;
    a['&'] = a['<'] = a['>'] = true;
    // A lead byte of 0xEF is only a candidate: the escaping loop checks the next two bytes and
    // copies every other 0xEF sequence unchanged.
    a[0xEF] = true;
    return a;
}();

} // namespace

bool isXmlChar(char32_t c)
{
    if (c < 0x20)
        return c == 0x9 || c == 0xA || c == 0xD;
    if (c < 0xD800)
        return true;
    if (c < 0xE000)
        return false; // surrogates never stand alone
    if (c < 0x10000)
        return c != 0xFFFE && c != 0xFFFF;
    return c <= 0x10FFFF;
}

qsizetype appendXmlEscaped(ByteBuffer &out, QStringView text, bool attribute)
{
    // The room is three bytes per UTF-16 unit. A pair takes two units but encodes to four bytes,
    // which is still within the limit.
    if (isPlain(text, attribute)) {
        // Qt's converter; at most three bytes a UTF-16 unit.
        QStringEncoder utf8(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
        out.commit(utf8.appendToBuffer(out.room(3 * text.size()), text));
        return -1;
    }
    const char16_t *p = text.utf16();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = p[i];
        if (c < 0x80) {
            switch (c) {
            case '&':
                out.append("&amp;");
                continue;
            case '<':
                out.append("&lt;");
                continue;
            case '>':
                out.append("&gt;");
                continue;
            // A carriage return is escaped in both element text and attributes.
            case '\r':
                out.append("&#13;");
                continue;
            case '"':
                if (attribute) {
                    out.append("&quot;");
                    continue;
                }
                break;
            // Tab and line feed stay literal in element text and are escaped only inside an
            // attribute.
            case '\t':
                if (attribute) {
                    out.append("&#9;");
                    continue;
                }
                break;
            case '\n':
                if (attribute) {
                    out.append("&#10;");
                    continue;
                }
                break;
            default:
                // Any other control character stops the text; the returned index counts UTF-16
                // units.
                if (c < 0x20)
                    return i;
            }
            out.append(char(c));
            continue;
        }
        // Only a complete pair is joined. For example, D83D DE00 becomes U+1F600, written as four
        // bytes, and i advances by two. A lone surrogate falls through to isXmlChar, which rejects
        // it.
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
            c = QChar::surrogateToUcs4(char16_t(c), p[i + 1]);
            appendUtf8(out, c);
            ++i;
            continue;
        }
        if (!isXmlChar(c))
            return i;
        appendUtf8(out, c);
    }
    return -1;
}

qsizetype appendXmlEscapedUtf8(ByteBuffer &out, const char *s, qsizetype n)
{
    // Each input byte grows to at most five output bytes, so 5 * n covers any text.
    char *p = out.room(5 * n); // "&amp;" is the longest escape
    qsizetype i = 0;
    for (;;) {
        const qsizetype start = i;
        // Bytes not flagged in NeedsLook, including every continuation byte, are copied as one
        // run.
        while (i < n && !NeedsLook[static_cast<unsigned char>(s[i])])
            ++i;
        std::memcpy(p, s + start, std::size_t(i - start));
        p += i - start;
        if (i == n)
            break;
        const auto c = static_cast<unsigned char>(s[i]);
        switch (c) {
        case '&':
            std::memcpy(p, "&amp;", 5);
            p += 5;
            break;
        case '<':
            std::memcpy(p, "&lt;", 4);
            p += 4;
            break;
        case '>':
            std::memcpy(p, "&gt;", 4);
            p += 4;
            break;
        case '\r':
            std::memcpy(p, "&#13;", 5);
            p += 5;
            break;
        // Tab and line feed are kept literal, because this path writes element text only.
        case '\t':
        case '\n':
            *p++ = char(c);
            break;
        case 0xEF:
            // Masking with 0xFE matches both 0xBE and 0xBF, so this test catches U+FFFE and
            // U+FFFF. The bytes already written are committed before the byte offset is returned.
            if (i + 2 < n && static_cast<unsigned char>(s[i + 1]) == 0xBF &&
                (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xBE) {
                out.commit(p);
                return i;
            }
            *p++ = char(c);
            break;
        // Any other byte below 0x20 is a control that XML cannot carry.
        default:
            out.commit(p);
            return i;
        }
        ++i;
    }
    out.commit(p);
    return -1;
}
