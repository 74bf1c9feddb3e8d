#pragma once
// Exact text forms of Jet field values: date-times as the ISO text our SQLite
// provider compares, currency as decimal text without binary floating point.
// Plain C++ (no Qt, no mdbtools) so that the conversions can be tested alone.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

namespace jet
{

inline void appendUtf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// A Jet 4 text value as UTF-8, appended to out. The value is UTF-16LE, or,
// when it starts with FF FE, "compressed": runs of one-byte characters
// (high byte zero) and runs of two-byte ones, each 00 byte switching
// between them. Surrogate pairs give their character; a lone surrogate or
// an odd last byte gives U+FFFD. (mdbtools converts from UCS-2 and turns
// characters beyond the BMP into "??", so the reader decodes Jet 4 text
// itself.) One pass, no buffer of its own: the reader calls it for every
// text value of a million-row table.
inline void appendTextFromJet4(std::string &out, const unsigned char *p, size_t n)
{
    constexpr char32_t replacement = 0xFFFD;
    constexpr char32_t none = 0xFFFFFFFF;
    const bool packed = n >= 2 && p[0] == 0xFF && p[1] == 0xFE;
    size_t i = packed ? 2 : 0;
    bool compressed = packed;
    // The next UTF-16 unit, or none at the end.
    const auto nextUnit = [&]() -> char32_t {
        if (packed) {
            while (i < n && p[i] == 0) {
                compressed = !compressed;
                ++i;
            }
            if (i >= n)
                return none;
            if (compressed)
                return p[i++];
        } else if (i >= n) {
            return none;
        }
        if (i + 1 < n) {
            const char32_t u = p[i] | p[i + 1] << 8;
            i += 2;
            return u;
        }
        ++i;
        return replacement;
    };
    char32_t c = nextUnit();
    while (c != none) {
        char32_t following = nextUnit();
        if (c >= 0xD800 && c <= 0xDBFF && following != none && following >= 0xDC00 && following <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (following - 0xDC00);
            following = nextUnit();
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = replacement;
        }
        appendUtf8(out, c);
        c = following;
    }
}

inline std::string textFromJet4(const unsigned char *p, size_t n)
{
    std::string out;
    appendTextFromJet4(out, p, n);
    return out;
}

// Little-endian signed 64-bit integer, as Jet stores currency.
inline std::int64_t int64FromLittleEndian(const unsigned char *p)
{
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return static_cast<std::int64_t>(v);
}

// A currency value (a count of ten-thousandths) as text with exactly four
// decimals: 125000 -> "12.5000", -25000 -> "-2.5000".
inline std::string currencyText(std::int64_t tenThousandths)
{
    const bool negative = tenThousandths < 0;
    // Magnitude in unsigned arithmetic, so that the most negative value works.
    const std::uint64_t magnitude = negative ? ~static_cast<std::uint64_t>(tenThousandths) + 1
                                             : static_cast<std::uint64_t>(tenThousandths);
    // Digits from the right: four decimals, the point, at least one more.
    char buf[32];
    char *end = buf + sizeof buf;
    char *q = end;
    std::uint64_t rest = magnitude;
    for (int digit = 0; digit < 5 || rest != 0; ++digit) {
        if (digit == 4)
            *--q = '.';
        *--q = static_cast<char>('0' + rest % 10);
        rest /= 10;
    }
    if (negative)
        *--q = '-';
    return std::string(q, end);
}

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
struct CivilDate {
    long long year;
    unsigned month;
    unsigned day;
};

inline CivilDate civilFromDays(long long z)
{
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long y = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {m <= 2 ? y + 1 : y, m, d};
}

// A Jet date-time (days since 1899-12-30; the whole part counts days, the
// fraction is the time of day, also for dates before 1899-12-30, where -1.25
// is 1899-12-29 06:00) as "YYYY-MM-DD HH:MM:SS", rounded to the second.
// Nothing for values outside the dates Access can hold (100-01-01 to
// 9999-12-31) or not a number: such a value is damage, not a date.
inline std::optional<std::string> dateTimeText(double days)
{
    if (!std::isfinite(days) || days < -657434.0 || days >= 2958466.0)
        return std::nullopt;
    long long whole = static_cast<long long>(std::trunc(days));
    long long seconds = std::llround(std::fabs(days - static_cast<double>(whole)) * 86400.0);
    if (seconds >= 86400) {
        seconds -= 86400;
        ++whole;
    }
    const CivilDate date = civilFromDays(whole - 25569); // 1899-12-30 is day -25569 of 1970
    if (date.year > 9999)
        return std::nullopt;
    const int s = static_cast<int>(seconds);
    // "YYYY-MM-DD HH:MM:SS" digit by digit (the year is 100 to 9999).
    char buf[19];
    const auto put = [&buf](int at, unsigned value, int digits) {
        for (int k = digits - 1; k >= 0; --k, value /= 10)
            buf[at + k] = static_cast<char>('0' + value % 10);
    };
    put(0, static_cast<unsigned>(date.year), 4);
    buf[4] = '-';
    put(5, date.month, 2);
    buf[7] = '-';
    put(8, date.day, 2);
    buf[10] = ' ';
    put(11, static_cast<unsigned>(s / 3600), 2);
    buf[13] = ':';
    put(14, static_cast<unsigned>(s / 60 % 60), 2);
    buf[16] = ':';
    put(17, static_cast<unsigned>(s % 60), 2);
    return std::string(buf, sizeof buf);
}

} // namespace jet
