/*
 * Tests the GBK conversions. fromUtf8 and toUtf8 must round-trip text, and any character or byte
 * with no counterpart must throw EncodingError, whose message names the byte offset or the
 * offending UTF-8 text. canEncode must agree with fromUtf8, and cut must trim to a byte limit
 * without splitting a two-byte character.
 */
#include <gtest/gtest.h>

#include "platform/Gbk.h"

using namespace platform;

TEST(Gbk, ChineseRoundTripsAsTwoBytesEach)
{
    const std::string text = "药品ABC";
    const std::string bytes = gbk::fromUtf8(text);
    EXPECT_EQ(bytes, std::string("\xD2\xA9\xC6\xB7"
                                 "ABC"));
    // Back to the same UTF-8, with ASCII kept as one byte each.
    EXPECT_EQ(gbk::toUtf8(bytes), text);
}

TEST(Gbk, CharacterOutsideGbkIsAnErrorNotAQuestionMark)
{
    EXPECT_THROW(gbk::fromUtf8("ok \xF0\x9F\x98\x80"), gbk::EncodingError);
    EXPECT_FALSE(gbk::canEncode("\xF0\x9F\x98\x80"));
    EXPECT_TRUE(gbk::canEncode("国药准字"));
}

TEST(Gbk, InvalidBytesAreAnError)
{
    // A lone lead byte with no trail byte is rejected.
    EXPECT_THROW(gbk::toUtf8(std::string("\x81", 1)), gbk::EncodingError);
    EXPECT_THROW(gbk::toUtf8("A\xB0\xA2\xFF"), gbk::EncodingError);
    // A failed conversion leaves nothing behind for the next one.
    EXPECT_EQ(gbk::toUtf8("\xB0\xA2"), "阿");
}

TEST(Gbk, CutNeverSplitsADoubleByteCharacter)
{
    const std::string s = gbk::fromUtf8("a药品b"); // 1 + 2 + 2 + 1 bytes
    struct Case {
        std::size_t max;
        std::string expected;
    };
    const Case cases[] = {
        {0, ""},
        {1, "a"},
        {2, "a"}, // inside 药: the whole character goes
        {3, gbk::fromUtf8("a药")},
        {4, gbk::fromUtf8("a药")},
        {5, gbk::fromUtf8("a药品")},
        {6, s},
        {60, s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(gbk::cut(s, c.max), c.expected) << "max " << c.max;
}

TEST(Gbk, ErrorsNameWhereTheTextWentWrong)
{
    struct Bytes {
        std::string gbk;
        std::string where;
    };
    // Offsets count from 0: in "a\x81" the lead byte sits at byte 1.
    const Bytes badGbk[] = {
        {std::string("a\x81", 2), "at byte 1"},            // lead byte at the end
        {std::string("\xD2\xA9\x81\x20", 4), "at byte 2"}, // blank is no trail byte
        {std::string("ab\xFF", 3), "at byte 2"},
    };
    for (const auto &c : badGbk) {
        try {
            gbk::toUtf8(c.gbk);
            ADD_FAILURE() << "no error for " << c.where;
        } catch (const gbk::EncodingError &e) {
            EXPECT_NE(std::string(e.what()).find(c.where), std::string::npos) << e.what();
        }
    }

    struct Text {
        std::string utf8;
        std::string culprit;
    };
    const Text badText[] = {
        {"药\xF0\x9F\x98\x80x", "\"\xF0\x9F\x98\x80\""},
        {"ab\xE2\x82", "\"\xE2\x82\""},       // cut UTF-8 sequence
        {"\xC3\xA9\xCC\x81", "\"\xCC\x81\""}, // é has GBK form, the combining acute has none
    };
    for (const auto &c : badText) {
        try {
            gbk::fromUtf8(c.utf8);
            ADD_FAILURE() << "no error for " << c.culprit;
        } catch (const gbk::EncodingError &e) {
            EXPECT_NE(std::string(e.what()).find(c.culprit), std::string::npos) << e.what();
        }
        // canEncode rejects each text that fromUtf8 rejects.
        EXPECT_FALSE(gbk::canEncode(c.utf8));
    }
    // Empty input gives empty output, not an error.
    EXPECT_EQ(gbk::fromUtf8(""), "");
    EXPECT_EQ(gbk::toUtf8(""), "");
}
