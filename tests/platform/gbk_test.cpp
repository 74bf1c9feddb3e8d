#include <gtest/gtest.h>

#include "platform/Gbk.h"

using namespace platform;

TEST(Gbk, ChineseRoundTripsAsTwoBytesEach)
{
    const std::string text = "药品ABC";
    const std::string bytes = gbk::fromUtf8(text);
    EXPECT_EQ(bytes, std::string("\xD2\xA9\xC6\xB7" "ABC"));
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
    EXPECT_THROW(gbk::toUtf8(std::string("\x81", 1)), gbk::EncodingError);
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
