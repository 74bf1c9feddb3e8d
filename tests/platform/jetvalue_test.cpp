/*
 * Tests the conversion of Jet database values: day counts to date-time text, 64-bit currency
 * integers to text with four decimals, little-endian byte decoding, and Jet4 text bytes to UTF-8.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "mdbreader/JetValue.h"

TEST(JetValue, DateTimeText)
{
    struct Case {
        double days;
        const char *text;
    };
    // Day 0 is 1899-12-30, and the fraction is the time of day: 45351 plus 63930/86400 gives
    // 2024-02-29 17:45:30.
    const Case cases[] = {
        {0.0, "1899-12-30 00:00:00"},
        {45292.0, "2024-01-01 00:00:00"},
        {45351.0 + (17 * 3600 + 45 * 60 + 30) / 86400.0, "2024-02-29 17:45:30"},
        {60.0, "1900-02-28 00:00:00"},  // no 29 February 1900 in Jet's calendar
        {-1.25, "1899-12-29 06:00:00"}, // before the epoch the fraction still counts forward
        {-0.5, "1899-12-30 12:00:00"},
        {1.0 - 1e-9, "1899-12-31 00:00:00"}, // rounds up into the next day
        {2958465.0 + 86399.0 / 86400.0, "9999-12-31 23:59:59"},
        {-657434.0, "0100-01-01 00:00:00"},
    };
    for (const Case &c : cases) {
        const auto text = jet::dateTimeText(c.days);
        ASSERT_TRUE(text.has_value()) << c.days;
        EXPECT_EQ(*text, c.text) << c.days;
    }
}

TEST(JetValue, DateTimeOutsideAccessRangeIsNoDate)
{
    // The valid range runs from -657434, which is 0100-01-01, to the end of day 2958465, which is
    // 9999-12-31. One day past either end, NaN, infinity and 1e300 all give an empty optional.
    for (double days : {2958466.0, -657435.0, std::nan(""), std::numeric_limits<double>::infinity(), 1e300})
        EXPECT_FALSE(jet::dateTimeText(days).has_value()) << days;
}

TEST(JetValue, CurrencyIsExactWithFourDecimals)
{
    struct Case {
        std::int64_t raw;
        const char *text;
    };
    // The raw integer counts ten-thousandths, so 125000 is 12.5000 and -1 is -0.0001; the int64
    // extremes must come out with every digit.
    const Case cases[] = {
        {0, "0.0000"},
        {125000, "12.5000"},
        {-25000, "-2.5000"},
        {-1, "-0.0001"},
        {std::numeric_limits<std::int64_t>::max(), "922337203685477.5807"},
        {std::numeric_limits<std::int64_t>::min(), "-922337203685477.5808"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(jet::currencyText(c.raw), c.text);
}

TEST(JetValue, CurrencyBytesAreLittleEndian)
{
    // The bytes 0x48, 0xE8, 0x01 read little-endian are 0x01E848, which is 125000; in the second
    // array the FF bytes make the two's-complement value 25000 below zero.
    const unsigned char positive[8] = {0x48, 0xE8, 0x01, 0, 0, 0, 0, 0};
    const unsigned char negative[8] = {0x58, 0x9E, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(jet::int64FromLittleEndian(positive), 125000);
    EXPECT_EQ(jet::int64FromLittleEndian(negative), -25000);
}

TEST(JetValue, Jet4Text)
{
    struct Case {
        std::string bytes;
        std::string utf8;
    };
    using namespace std::string_literals;
    // Compressed text starts with FF FE and holds one byte per character; a zero byte switches to
    // two-byte units and the next zero byte switches back, as in the fourth case. A lone surrogate
    // and an odd last byte each become U+FFFD.
    const Case cases[] = {
        {"", ""},
        {"A\0B\0"s, "AB"}, // plain UTF-16LE
        {"\xFF\xFE"
         "AB"s,
         "AB"}, // compressed
        {"\xFF\xFE"
         "A\0\x3F\x96\0 B"s,
         "A阿 B"},                                 // compressed, switched to two-byte and back
        {"\xFF\xFE"s, ""},                         // compressed empty text
        {"\x40\xD8\x00\xDC"s, "\xF0\xA0\x80\x80"}, // U+20000 as a surrogate pair
        {"\x40\xD8"
         "A\0"s,
         "\xEF\xBF\xBD"
         "A"},                      // lone surrogate
        {"A\0B"s, "A\xEF\xBF\xBD"}, // odd last byte
    };
    for (const Case &c : cases)
        EXPECT_EQ(jet::textFromJet4(reinterpret_cast<const unsigned char *>(c.bytes.data()), c.bytes.size()),
                  c.utf8)
            << c.utf8;
}
