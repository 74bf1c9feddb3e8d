// The portable part of the INI file: parsing, lookup, line edits, value forms.
//
// Storage form of byte values (writeBytes/readBytes). A value is written in
// the first of these forms that reads back as exactly its bytes:
//   1. as it is:                    Key=value
//   2. in double quotes:            Key=" value "   (blanks or quotes at an end)
//   3. hex in doubled quotes:       Key=""#0A7E20""  (zero bytes, CR, LF, ...)
// Forms 1 and 2 are plain INI text that any private-profile reader reads
// correctly. Form 3 reads, by the plain rules, as a text that starts and ends
// with a quote, which no value written by the plain rules can read as; so
// files written before this form existed read exactly as before.
#include "platform/IniFile.h"

#include <cstdint>
#include <vector>

#include "platform/Gbk.h"

namespace platform
{
namespace
{

constexpr std::string_view hexDigits = "0123456789ABCDEF";

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool isLeadByte(char c)
{
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x81 && b <= 0xFE;
}

// Compares names ignoring ASCII letter case; the second byte of a GBK
// double-byte character is compared exactly (it may look like a letter).
bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (isLeadByte(a[i]) && i + 1 < a.size()) {
            if (a[i] != b[i] || a[i + 1] != b[i + 1])
                return false;
            ++i;
            continue;
        }
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// Position of the first c outside double-byte characters, or npos.
std::size_t findByte(std::string_view s, char c)
{
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == c)
            return i;
        if (isLeadByte(s[i]))
            ++i;
    }
    return std::string_view::npos;
}

std::string_view unquote(std::string_view s)
{
    if (s.size() >= 2 && s.front() == s.back() && (s.front() == '"' || s.front() == '\''))
        return s.substr(1, s.size() - 2);
    return s;
}

// What a private-profile reader makes of the text after "=".
std::string_view plainReading(std::string_view stored)
{
    return unquote(trim(stored));
}

bool carriable(std::string_view stored)
{
    return stored.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
}

std::optional<std::string> decodeHexForm(std::string_view plain)
{
    if (plain.size() < 4 || plain.substr(0, 2) != "\"#" || plain.back() != '"')
        return std::nullopt;
    const std::string_view hex = plain.substr(2, plain.size() - 3);
    if (hex.size() % 2 != 0)
        return std::nullopt;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    std::string out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return out;
}

// What readBytes makes of a value's plain reading.
std::string bytesFromPlain(std::string_view plain)
{
    if (auto decoded = decodeHexForm(plain))
        return *decoded;
    return std::string(plain);
}

std::string hexForm(std::string_view value)
{
    std::string out = "\"\"#";
    for (const char c : value) {
        const auto b = static_cast<unsigned char>(c);
        out.push_back(hexDigits[b >> 4]);
        out.push_back(hexDigits[b & 0xF]);
    }
    out += "\"\"";
    return out;
}

std::string quoted(std::string_view value)
{
    return "\"" + std::string(value) + "\"";
}

void checkName(std::string_view name, bool isSection)
{
    const bool bad = name.empty() || trim(name).size() != name.size() || !carriable(name) ||
                     (isSection ? findByte(name, ']') != std::string_view::npos
                                : (findByte(name, '=') != std::string_view::npos || name.front() == ';' ||
                                   name.front() == '['));
    if (bad)
        throw Error(std::string("Invalid INI ") + (isSection ? "section" : "key") + " name \"" +
                    std::string(name) + "\"");
}

enum class LineKind { Blank, Comment, Section, Key, Other };

struct Line {
    std::size_t begin = 0;   // first byte of the line
    std::size_t textEnd = 0; // end of its text, before CR LF / LF
    std::size_t end = 0;     // after its line break
    LineKind kind = LineKind::Other;
    std::string_view name;   // section or key name
    std::string_view stored; // text after "=" of a key line
};

std::vector<Line> parse(std::string_view content)
{
    std::vector<Line> lines;
    std::size_t pos = 0;
    while (pos < content.size()) {
        Line line;
        line.begin = pos;
        const std::size_t nl = content.find('\n', pos);
        line.end = nl == std::string_view::npos ? content.size() : nl + 1;
        line.textEnd = nl == std::string_view::npos ? content.size() : nl;
        if (line.textEnd > line.begin && content[line.textEnd - 1] == '\r')
            --line.textEnd;
        const std::string_view text = trim(content.substr(line.begin, line.textEnd - line.begin));
        if (text.empty()) {
            line.kind = LineKind::Blank;
        } else if (text.front() == ';') {
            line.kind = LineKind::Comment;
        } else if (text.front() == '[') {
            line.kind = LineKind::Section;
            const std::string_view inner = text.substr(1);
            line.name = trim(inner.substr(0, findByte(inner, ']')));
        } else if (const std::size_t eq = text.find('='); eq != std::string_view::npos) {
            line.kind = LineKind::Key;
            line.name = trim(text.substr(0, eq));
            line.stored = text.substr(eq + 1);
        }
        lines.push_back(line);
        pos = line.end;
    }
    return lines;
}

// Index of the first section line with this name, or npos.
std::size_t findSection(const std::vector<Line> &lines, std::string_view section)
{
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].kind == LineKind::Section && sameName(lines[i].name, section))
            return i;
    return std::string_view::npos;
}

// The line break the file uses (CR LF for a new file, as the system's own).
std::string_view lineBreak(std::string_view content)
{
    const std::size_t nl = content.find('\n');
    if (nl != std::string_view::npos && (nl == 0 || content[nl - 1] != '\r'))
        return "\n";
    return "\r\n";
}

} // namespace

IniFile::IniFile(std::string path) : path_(std::move(path)) {}

std::optional<std::string> IniFile::readValue(std::string_view section, std::string_view key) const
{
    std::string content;
    if (ini_backend::readFile(path_, content) != ini_backend::ReadStatus::Ok)
        return std::nullopt;
    const auto lines = parse(content);
    const std::size_t sec = findSection(lines, section);
    if (sec == std::string_view::npos)
        return std::nullopt;
    for (std::size_t i = sec + 1; i < lines.size() && lines[i].kind != LineKind::Section; ++i)
        if (lines[i].kind == LineKind::Key && sameName(lines[i].name, key))
            return std::string(plainReading(lines[i].stored));
    return std::nullopt;
}

std::string IniFile::readString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const
{
    const auto value = readValue(section, key);
    return value ? gbk::cut(*value, maxTextBytes) : std::string(defaultValue);
}

void IniFile::writeString(std::string_view section, std::string_view key, std::string_view value)
{
    for (const std::string &form : {std::string(value), quoted(value)}) {
        if (carriable(form) && plainReading(form) == value) {
            writeRaw(section, key, form);
            return;
        }
    }
    throw Error("The value of \"" + std::string(section) + "\" \"" + std::string(key) +
                "\" cannot hold a line break or a zero character");
}

int IniFile::readInteger(std::string_view section, std::string_view key, int defaultValue) const
{
    const auto value = readValue(section, key);
    if (!value)
        return defaultValue;
    return parseIniInteger(gbk::cut(*value, maxTextBytes)).value_or(defaultValue);
}

void IniFile::writeInteger(std::string_view section, std::string_view key, int value)
{
    writeRaw(section, key, std::to_string(value));
}

bool IniFile::readBool(std::string_view section, std::string_view key, bool defaultValue) const
{
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void IniFile::writeBool(std::string_view section, std::string_view key, bool value)
{
    writeRaw(section, key, value ? "1" : "0");
}

std::string IniFile::readBytes(std::string_view section, std::string_view key,
                               std::string_view defaultValue) const
{
    const auto value = readValue(section, key);
    return value ? bytesFromPlain(*value) : std::string(defaultValue);
}

void IniFile::writeBytes(std::string_view section, std::string_view key, std::string_view value)
{
    for (const std::string &form : {std::string(value), quoted(value)}) {
        if (carriable(form) && bytesFromPlain(plainReading(form)) == value) {
            writeRaw(section, key, form);
            return;
        }
    }
    writeRaw(section, key, hexForm(value));
}

void IniFile::writeRaw(std::string_view section, std::string_view key, std::string_view stored)
{
    checkName(section, true);
    checkName(key, false);

    std::string content;
    if (ini_backend::readFile(path_, content) == ini_backend::ReadStatus::Unreadable)
        throw Error("Unable to write to " + path_); // never overwrite what we could not read
    const auto lines = parse(content);
    const std::string_view eol = lineBreak(content);
    std::string result;

    const std::size_t sec = findSection(lines, section);
    if (sec == std::string_view::npos) {
        result = content;
        if (!result.empty() && result.back() != '\n')
            result += eol;
        result.append("[").append(section).append("]").append(eol);
        result.append(key).append("=").append(stored).append(eol);
    } else {
        std::size_t last = sec; // last line of the section that is not blank or a comment
        std::size_t found = std::string_view::npos;
        for (std::size_t i = sec + 1; i < lines.size() && lines[i].kind != LineKind::Section; ++i) {
            if (lines[i].kind == LineKind::Key && sameName(lines[i].name, key)) {
                found = i;
                break;
            }
            if (lines[i].kind != LineKind::Blank && lines[i].kind != LineKind::Comment)
                last = i;
        }
        if (found != std::string_view::npos) {
            const Line &l = lines[found];
            result.append(content, 0, l.begin);
            result.append(l.name).append("=").append(stored);
            result.append(content, l.textEnd, std::string::npos);
        } else {
            const Line &l = lines[last];
            result.append(content, 0, l.end);
            if (l.end == 0 || content[l.end - 1] != '\n') // the file ends without a line break
                result += eol;
            result.append(key).append("=").append(stored).append(eol);
            result.append(content, l.end, std::string::npos);
        }
    }
    ini_backend::replaceFile(path_, result);
}

std::optional<int> parseIniInteger(std::string_view text)
{
    std::string t(text);
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X'))
        t = "$" + t.substr(2);
    std::size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+'))
        negative = t[i++] == '-';
    if (i < t.size() && t[i] == '$') {
        // Hexadecimal: up to 32 bits, taken as a two's-complement integer.
        ++i;
        if (i == t.size())
            return std::nullopt;
        std::uint64_t v = 0;
        for (; i < t.size(); ++i) {
            const char c = t[i];
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                return std::nullopt;
            v = v * 16 + static_cast<std::uint64_t>(d);
            if (v > 0xFFFFFFFFu)
                return std::nullopt;
        }
        auto u = static_cast<std::uint32_t>(v);
        if (negative)
            u = 0u - u;
        return static_cast<std::int32_t>(u);
    }
    if (i == t.size())
        return std::nullopt;
    std::int64_t v = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9')
            return std::nullopt;
        v = v * 10 + (t[i] - '0');
        if (v > 2147483648LL)
            return std::nullopt;
    }
    if (negative)
        v = -v;
    if (v > 2147483647LL)
        return std::nullopt;
    return static_cast<int>(v);
}

} // namespace platform
