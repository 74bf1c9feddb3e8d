/*
 * Converts text between UTF-8 and UTF-16, measures its width in columns, and writes it to a C
 * stream through ConsoleStream. Writing and progress-line drawing all end in put, which first
 * offers UTF-16 to the wide writer when the target is a console and otherwise writes UTF-8 bytes.
 * The fields drawn_ and drawnWidth_ remember the progress line on screen, so drawLine can pad over
 * a longer previous line and clearLine can blank it.
 */
#include "platform/Console.h"

namespace platform
{

namespace
{

// Appended by utf16Of once for each byte that does not start a valid sequence.
constexpr char16_t Replacement = 0xFFFD;

std::string utf8Of(std::u16string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A high surrogate followed by a low one is combined, e.g. D83D DE00 gives 0x10000 + (0x3D
        // << 10) + 0x200 = U+1F600, and encoded in four bytes.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

bool wide(char32_t c)
{
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6);
}

} // namespace

std::u16string utf16Of(std::string_view utf8)
{
    std::u16string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        // Lead bytes C0, C1, F5 to FF and stray continuation bytes get length 0 and are treated as
        // invalid.
        int length = lead < 0x80                   ? 1
                     : lead >= 0xC2 && lead < 0xE0 ? 2
                     : lead >= 0xE0 && lead < 0xF0 ? 3
                     : lead >= 0xF0 && lead < 0xF5 ? 4
                                                   : 0;
        char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        bool valid = length > 0 && i + std::size_t(length) <= utf8.size();
        for (int k = 1; valid && k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(utf8[i + std::size_t(k)]);
            valid = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        // No overlong forms, no surrogates, nothing past U+10FFFF.
        valid = valid && !(length == 3 && (c < 0x800 || (c >= 0xD800 && c < 0xE000))) &&
                !(length == 4 && (c < 0x10000 || c > 0x10FFFF));
        if (!valid) {
            out += Replacement;
            // Only one byte is skipped, so the following byte is examined again as a possible
            // lead.
            ++i;
            continue;
        }
        // Code points above U+FFFF become a surrogate pair, e.g. U+1F600 becomes D83D DE00.
        if (c >= 0x10000) {
            out += char16_t(0xD800 + ((c - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += char16_t(c);
        }
        i += std::size_t(length);
    }
    return out;
}

std::size_t displayWidth(std::u16string_view text)
{
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xDC00 && c < 0xE000)
            continue; // the second half of a pair: counted with the first
        // A high surrogate lies in none of wide's ranges, so a pair counts as one column.
        width += wide(c) ? 2 : 1;
    }
    return width;
}

ConsoleStream::ConsoleStream(std::FILE *stream, StreamTarget target, WideWriter wide)
    : stream_(stream), target_(target), wide_(std::move(wide))
{
}

void ConsoleStream::put(std::u16string_view text, std::string_view utf8)
{
    if (target_.console && wide_) {
        // What went through the C runtime first reaches the console first.
        std::fflush(stream_);
        // If the wide writer fails, the text falls through and is written as bytes instead.
        if (wide_(text))
            return;
    }
    // An empty view with null data, as passed by drawLine and clearLine, makes the bytes come from
    // the UTF-16 text; write passes its own UTF-8 input unchanged.
    const std::string bytes = utf8.data() ? std::string(utf8) : utf8Of(text);
    std::fwrite(bytes.data(), 1, bytes.size(), stream_);
    std::fflush(stream_);
}

void ConsoleStream::write(std::string_view utf8)
{
    put(utf16Of(utf8), utf8);
}

void ConsoleStream::drawLine(std::string_view utf8)
{
    if (!target_.interactive)
        return;
    const std::u16string text = utf16Of(utf8);
    const std::size_t width = displayWidth(text);
    std::u16string line = u"\r" + text;
    if (target_.escapes)
        line += u"\x1b[K";
    else if (drawn_ && width < drawnWidth_)
        line.append(drawnWidth_ - width, u' ');
    put(line, {});
    drawnWidth_ = width;
    drawn_ = true;
}

void ConsoleStream::clearLine()
{
    if (!drawn_)
        return;
    std::u16string line = u"\r";
    if (target_.escapes)
        line += u"\x1b[K";
    else
        line.append(drawnWidth_, u' ').append(u"\r");
    put(line, {});
    drawn_ = false;
    drawnWidth_ = 0;
}

} // namespace platform
