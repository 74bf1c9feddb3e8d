// Text for the exporter's streams: UTF-16 to a Windows console (through the
// writer the console branch uses), UTF-8 bytes to anything else, and a
// progress line redrawn with or without escape codes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/Console.h"

namespace
{

using platform::ConsoleStream;
using platform::StreamTarget;

// A temporary file standing in for the stream, and what reached it.
struct Capture {
    std::FILE *file = std::tmpfile();
    ~Capture() { std::fclose(file); }
    std::string bytes() const
    {
        std::fflush(file);
        std::rewind(file);
        std::string out;
        char buffer[256];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            out.append(buffer, n);
        return out;
    }
};

constexpr StreamTarget Console{true, true, false};
constexpr StreamTarget ModernConsole{true, true, true};
constexpr StreamTarget Terminal{false, true, true};
constexpr StreamTarget Pipe{false, false, false};

} // namespace

TEST(Console, ConsoleGetsWideTextAndNoBytes)
{
    Capture capture;
    std::u16string wide;
    ConsoleStream stream(capture.file, Console, [&](std::u16string_view text) {
        wide += text;
        return true;
    });
    stream.write("连接数据库失败！原因：x\n");
    EXPECT_EQ(wide, u"连接数据库失败！原因：x\n");
    EXPECT_EQ(capture.bytes(), "");
}

TEST(Console, ConsoleThatRefusesFallsBackToBytes)
{
    Capture capture;
    ConsoleStream stream(capture.file, Console, [](std::u16string_view) { return false; });
    stream.write("报告");
    EXPECT_EQ(capture.bytes(), "报告");
}

TEST(Console, PipeGetsUtf8AndNoProgressLine)
{
    Capture capture;
    bool wideUsed = false;
    ConsoleStream stream(capture.file, Pipe, [&](std::u16string_view) { return wideUsed = true; });
    stream.drawLine("正在读取采购记录：已读取 4,096 行");
    stream.clearLine();
    stream.write("进货2024-01-31.XML\n");
    EXPECT_FALSE(wideUsed);
    EXPECT_EQ(capture.bytes(), "进货2024-01-31.XML\n");
}

TEST(Console, ProgressLineWithEscapeCodes)
{
    Capture capture;
    ConsoleStream stream(capture.file, Terminal, {});
    stream.drawLine("已读取 1 行");
    stream.clearLine();
    stream.clearLine(); // nothing drawn: nothing to clear
    EXPECT_EQ(capture.bytes(), "\r已读取 1 行\x1b[K\r\x1b[K");
}

// The classic console prints escape codes as text: a shorter line is padded
// with blanks over the longer one, and clearing writes blanks over it.
TEST(Console, ProgressLineWithoutEscapeCodes)
{
    Capture capture;
    std::u16string wide;
    ConsoleStream stream(capture.file, Console, [&](std::u16string_view text) {
        wide += text;
        return true;
    });
    stream.drawLine("读取 10 行"); // 4 + 1 + 2 + 1 + 2 = 10 columns
    stream.drawLine("取消");       // 4 columns, 6 blanks after them
    stream.clearLine();
    EXPECT_EQ(wide, u"\r读取 10 行"
                    u"\r取消      "
                    u"\r    \r");
    EXPECT_EQ(wide.find(u'\x1b'), std::u16string::npos);
    EXPECT_EQ(capture.bytes(), "");

    wide.clear();
    ConsoleStream modern(capture.file, ModernConsole, [&](std::u16string_view text) {
        wide += text;
        return true;
    });
    modern.drawLine("取消");
    EXPECT_EQ(wide, u"\r取消\x1b[K");
}

TEST(Console, Utf16AndWidth)
{
    EXPECT_EQ(platform::utf16Of("a\xE4\xB8\xAD"), u"a中");
    EXPECT_EQ(platform::utf16Of("\xF0\x9F\x98\x80"), u"\U0001F600");
    // Invalid sequences, one replacement character per bad byte.
    EXPECT_EQ(platform::utf16Of("a\xFF\xC0\x80"
                                "b"),
              u"a\uFFFD\uFFFD\uFFFDb");
    EXPECT_EQ(platform::utf16Of("\xE4\xB8"), u"\uFFFD\uFFFD");
    EXPECT_EQ(platform::displayWidth(u"已读取 4,096 行"), 15u);
}

// A file is no console and no terminal, here and on Windows.
TEST(Console, FileIsNeitherConsoleNorInteractive)
{
    Capture capture;
    const StreamTarget target = platform::streamTarget(capture.file);
    EXPECT_FALSE(target.console);
    EXPECT_FALSE(target.interactive);
    EXPECT_FALSE(target.escapes);
}
