/*
 * Tests IniFile, the reader and writer of the GBK settings file, by comparing its files byte for
 * byte. Each test gets a fresh temporary folder and an IniFile bound to a path in it that does not
 * exist yet, and put and get move raw bytes so line breaks and quotes are compared exactly. Reads
 * go to the file each time. Failed writes must throw Error with "Unable to write to" and the path,
 * leaving the old bytes and no temporary file. POSIX-only cases cover size limits, modes and
 * symbolic links; Windows-only cases cover read-only and locked files.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include "platform/Gbk.h"
#include "platform/IniFile.h"

using namespace platform;
namespace fs = std::filesystem;

namespace
{

class TempDir
{
public:
    TempDir()
    {
        std::random_device rd;
        // Two draws of std::random_device make the folder name; create_directories does not fail
        // on a folder that already exists.
        dir_ = fs::temp_directory_path() / ("inifile_test_" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(dir_);
    }
    ~TempDir()
    {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        fs::remove_all(dir_, ec);
    }
    fs::path path(const std::string &name) const { return dir_ / name; }
    const fs::path &dir() const { return dir_; }

private:
    fs::path dir_;
};

void put(const fs::path &p, const std::string &bytes)
{
    // Binary mode, so "\r\n" and zero bytes reach the file unchanged on Windows too.
    std::ofstream(p, std::ios::binary) << bytes;
}

std::string get(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    // Reads the whole file in binary mode, so the expected texts below compare line breaks
    // exactly.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Members are built in declaration order: tmp must exist before file takes a path in it, and file
// before ini is constructed from it; none of this creates the settings file.
class IniFileTest : public ::testing::Test
{
protected:
    TempDir tmp;
    fs::path file = tmp.path("Tavrel.ini");
    IniFile ini{file.string()};
};

} // namespace

// readValue's empty optional marks a missing key, while readString substitutes the default.
TEST_F(IniFileTest, MissingFileSectionOrKeyGivesTheDefault)
{
    EXPECT_EQ(ini.readString("SRC", "User", "sa"), "sa");
    EXPECT_EQ(ini.readInteger("SRC", "DBType", 7), 7);
    EXPECT_TRUE(ini.readBool("Trans", "Auto", true));
    EXPECT_FALSE(ini.readValue("SRC", "User"));
    EXPECT_FALSE(fs::exists(file)) << "reading must not create the file";

    put(file, "[SRC]\r\nServer=db1\r\n");
    EXPECT_EQ(ini.readString("DEST", "Server", "none"), "none");
    EXPECT_EQ(ini.readString("SRC", "User", "sa"), "sa");
    EXPECT_EQ(ini.readString("SRC", "Server", ""), "db1");
}

// The file changes between the two reads, so nothing from the first read may be kept.
TEST_F(IniFileTest, EveryReadSeesTheFileAsItIsNow)
{
    put(file, "[SRC]\nServer=a\n");
    EXPECT_EQ(ini.readString("SRC", "Server", ""), "a");
    put(file, "[SRC]\nServer=b\n");
    EXPECT_EQ(ini.readString("SRC", "Server", ""), "b");
}

// Names match in any letter case, with the blanks around names and values dropped. One pair of
// matching double or single quotes is stripped, and a lone opening quote stays. Lines starting
// with ";" are skipped, the first of duplicate keys wins, and a key in another section is not
// seen.
TEST_F(IniFileTest, NamesBlanksAndQuotes)
{
    put(file, "; settings\r\n"
              "  [ src ]  \r\n"
              "SERVER = db1  \r\n"
              "user=\"  quoted  \"\r\n"
              "Database_a='single'\r\n"
              "Database_b=\"open only\r\n"
              "Time=\"\"\r\n"
              "Empty=\r\n"
              ";Password=commented\r\n"
              "Server=duplicate, ignored\r\n"
              "[Other]\r\n"
              "Password=elsewhere\r\n");
    struct Case {
        const char *key;
        const char *expected;
    };
    const Case cases[] = {
        {"Server", "db1"},
        {"server", "db1"},
        {"User", "  quoted  "},
        {"Database_a", "single"},
        {"Database_b", "\"open only"},
        {"Time", ""},
        {"Empty", ""},
        {"Password", "<default>"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ini.readString("SRC", c.key, "<default>"), c.expected) << c.key;
}

TEST_F(IniFileTest, LongTextIsCutAt2047BytesWithoutSplittingACharacter)
{
    std::string chinese;
    for (int i = 0; i < 1100; ++i)
        chinese += "药";
    const std::string gbkText = gbk::fromUtf8(chinese); // 2200 bytes
    put(file, "[S]\nA=" + std::string(3000, 'x') + "\nB=" + gbkText + "\n");
    // 3000 single-byte characters are cut to 2047 bytes.
    EXPECT_EQ(ini.readString("S", "A", ""), std::string(2047, 'x'));
    // Each GBK character here takes two bytes, so a cut at 2047 would end inside the 1024th
    // character; it falls back to 2046 bytes, 1023 whole characters.
    EXPECT_EQ(ini.readString("S", "B", ""), gbkText.substr(0, 2046));
    // readValue returns the whole value; only readString applies the cut.
    EXPECT_EQ(ini.readValue("S", "A")->size(), 3000u);
}

// Decimal, "0x"/"0X" and "$" hex take an optional sign and must fit 32 bits. Hex of up to eight
// digits wraps, so $FFFFFFFF gives -1 and 0x80000000 gives INT32_MIN, while decimal 2147483648 is
// out of range. Trailing text, an inner blank or a bare prefix gives no value.
TEST(IniInteger, ParsingRules)
{
    struct Case {
        const char *text;
        std::optional<int> expected;
    };
    const Case cases[] = {
        {"1", 1},
        {"0x1", 1},
        {"0X1f", 31},
        {"$10", 16},
        {"-1", -1},
        {"2", 2},
        {"+7", 7},
        {"-$10", -16},
        {"$FFFFFFFF", -1},
        {"0x80000000", INT32_MIN},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"2147483648", {}},
        {"$100000000", {}},
        {"0x", {}},
        {"$", {}},
        {"abc", {}},
        {"yes", {}},
        {"", {}},
        {"1 2", {}},
        {"12abc", {}},
        {"-", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseIniInteger(c.text), c.expected) << c.text;
}

TEST_F(IniFileTest, IntegersAndFlagsFromTheFile)
{
    put(file, "[SRC]\nDBType=0x1\nBad=abc\nQuoted=\"12\"\n[Trans]\nTwo=2\nMinus=-1\nYes=yes\nZero=0\n");
    // Hex is read here too: 0x1 gives 1.
    EXPECT_EQ(ini.readInteger("SRC", "DBType", 0), 1);
    EXPECT_EQ(ini.readInteger("SRC", "Bad", 0), 0);
    // Quotes are stripped before parsing, so "12" counts; Bad is no integer and falls back to the
    // default 0.
    EXPECT_EQ(ini.readInteger("SRC", "Quoted", 0), 12);
    struct Case {
        const char *key;
        bool defaultValue;
        bool expected;
    };
    // readBool is true for any nonzero integer and false for 0; text that is no integer, such as
    // yes, gives the default either way.
    const Case cases[] = {
        {"Two", false, true}, {"Minus", false, true}, {"Yes", false, false},
        {"Yes", true, true},  {"Zero", true, false},  {"Missing", true, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ini.readBool("Trans", c.key, c.defaultValue), c.expected) << c.key;

    // Only the two lines change, and the expected bytes keep the existing file's LF line breaks.
    ini.writeBool("Trans", "Two", true);
    ini.writeInteger("SRC", "DBType", -1);
    EXPECT_EQ(get(file),
              "[SRC]\nDBType=-1\nBad=abc\nQuoted=\"12\"\n[Trans]\nTwo=1\nMinus=-1\nYes=yes\nZero=0\n");
}

TEST_F(IniFileTest, NewFileGetsSectionsAndKeysInWriteOrder)
{
    ini.writeString("SRC", "Server", "db1");
    ini.writeString("SRC", "User", "");
    ini.writeString("DEST", "Server", "host");
    ini.writeBool("Trans", "Auto", false);
    // A new file gets CRLF line breaks and sections in the order first written; an empty value is
    // stored as "User=" and false as 0.
    EXPECT_EQ(get(file), "[SRC]\r\nServer=db1\r\nUser=\r\n[DEST]\r\nServer=host\r\n[Trans]\r\nAuto=0\r\n");
}

TEST_F(IniFileTest, WriteKeepsEveryOtherLine)
{
    const std::string before = "; kept comment\n"
                               "foreign line\n"
                               "[src]\n"
                               "  server = old  ; not a comment\n"
                               "; trailing comment of src\n"
                               "\n"
                               "[QY]\n"
                               "QY_ID=  42\n"
                               "[Extra]\n"
                               "x=1"; // no final line break
    put(file, before);

    ini.writeString("SRC", "Server", "new"); // replaced in place, the file's spelling of the name kept
    ini.writeString("SRC", "User", "sa");    // added after the section's last key
    ini.writeString("Extra", "y", "2");      // added after a last line without line break
    ini.writeString("DEST", "Server", "h");  // new section at the end

    // The replaced line is rebuilt as name=value, dropping its blanks and the "; not a comment"
    // tail, which was part of the value. The new key goes after src's last key, ahead of its
    // trailing comment and blank line. Added lines use LF, as the file already does.
    EXPECT_EQ(get(file), "; kept comment\n"
                         "foreign line\n"
                         "[src]\n"
                         "server=new\n"
                         "User=sa\n"
                         "; trailing comment of src\n"
                         "\n"
                         "[QY]\n"
                         "QY_ID=  42\n"
                         "[Extra]\n"
                         "x=1\n"
                         "y=2\n"
                         "[DEST]\n"
                         "Server=h\n");
}

TEST_F(IniFileTest, TextsReadBackAsWritten)
{
    // Values with blanks or quotes at an end would lose them under the reading rules, so the
    // writer must store them in a form that reads back; 2047 bytes is the longest text readString
    // returns whole.
    const std::string values[] = {
        "",
        "plain",
        " lead",
        "trail ",
        "\"both\"",
        "'single'",
        "\"",
        "'",
        "a=b;c",
        "[x]",
        "\"half",
        "\t",
        gbk::fromUtf8("药品"),
        std::string(2047, 'z'),
    };
    for (const auto &v : values) {
        ini.writeString("S", "K", v);
        EXPECT_EQ(ini.readString("S", "K", "<default>"), v) << v;
    }
    // Values that read back unchanged by the plain rules are stored as they are.
    ini.writeString("S", "K", "a=b;c");
    EXPECT_EQ(get(file), "[S]\r\nK=a=b;c\r\n");
    ini.writeString("S", "K", " lead");
    // A leading blank makes the writer add quotes, which reading strips again.
    EXPECT_EQ(get(file), "[S]\r\nK=\" lead\"\r\n");
}

TEST_F(IniFileTest, TextThatCannotBeCarriedIsRefusedAndTheFileKept)
{
    put(file, "[S]\r\nK=v\r\n");
    // A line break or zero byte cannot sit inside one line of the file, so writeString throws
    // before the file is touched.
    for (const std::string &v : {std::string("a\nb"), std::string("a\rb"), std::string("a\0b", 3)}) {
        EXPECT_THROW(ini.writeString("S", "K", v), Error);
        EXPECT_EQ(get(file), "[S]\r\nK=v\r\n");
    }
}

TEST_F(IniFileTest, BytesOfAnyKindComeBack)
{
    std::string all;
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<char>(i));
    const std::string values[] = {
        "",
        "```",
        std::string("a\0b", 3),
        "\r\n",
        "  ",
        " x",
        "x ",
        "\"x\"",
        "\"#41\"", // looks like the hex form: must not be taken for it
        "\"#4",
        "#41",
        all,
        std::string(5000, 'p'),
    };
    // Each write replaces the previous value. Every value must read back byte for byte, including
    // zero bytes, line breaks, all 256 byte values and 5000 bytes, beyond readString's 2047.
    for (const auto &v : values) {
        ini.writeBytes("SRC", "Password", v);
        EXPECT_EQ(ini.readBytes("SRC", "Password", "<default>"), v) << v;
    }
    // A missing key still gives the default, not an empty byte string.
    EXPECT_EQ(ini.readBytes("SRC", "Missing", "<default>"), "<default>");
}

TEST_F(IniFileTest, BytesStorageForms)
{
    struct Case {
        std::string value;
        std::string stored;
    };
    // In the hex case the bytes a, zero and carriage return are 0x61, 0x00 and 0x0D, written after
    // "#" as two hex digits each, inside doubled quotes.
    const Case cases[] = {
        {"```", "```"}, // safe bytes: unchanged
        {"a b", "a b"},
        {" ab", "\" ab\""},                           // blank at an end: quoted, plain readers agree
        {std::string("a\0\r", 3), "\"\"#61000D\"\""}, // cannot be carried: hex
    };
    for (const auto &c : cases) {
        ini.writeBytes("SRC", "Password", c.value);
        EXPECT_EQ(get(file), "[SRC]\r\nPassword=" + c.stored + "\r\n");
    }
    // A value stored before the hex form existed reads as it always did.
    put(file, "[SRC]\r\nPassword=\"``` \"\r\n");
    // The quotes around the stored value are stripped on reading, and the blank inside is kept.
    EXPECT_EQ(ini.readBytes("SRC", "Password", ""), "``` ");
}

TEST_F(IniFileTest, InvalidNamesAreRefused)
{
    // A "]" in a section name, an "=" in a key name and an empty key name are each refused, and no
    // refused write creates the file.
    EXPECT_THROW(ini.writeString("a]b", "K", "v"), Error);
    EXPECT_THROW(ini.writeString("S", "a=b", "v"), Error);
    EXPECT_THROW(ini.writeString("S", "", "v"), Error);
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(IniFileTest, FailedWriteSaysUnableToWriteAndKeepsTheFile)
{
    // A folder that is a plain file: no file can be created in it.
    const fs::path blocker = tmp.path("plain");
    // blocker is a regular file, so no file can be created below it.
    put(blocker, "x");
    const std::string inside = (blocker / "Tavrel.ini").string();
    IniFile blocked(inside);
    try {
        blocked.writeString("S", "K", "v");
        FAIL() << "write did not fail";
    } catch (const Error &e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + inside);
    }

    // The settings file is a folder: refused, left as it was.
    fs::create_directory(file);
    // The settings path is now a folder: the write throws, the folder stays, and a read gives the
    // default d.
    EXPECT_THROW(ini.writeString("S", "K", "v"), Error);
    EXPECT_TRUE(fs::is_directory(file));
    EXPECT_EQ(ini.readString("S", "K", "d"), "d");
}

#ifndef _WIN32
// A full disk while writing (simulated by a file-size limit, which binds
// root too): the old file stays byte for byte and no temporary file remains.
TEST_F(IniFileTest, FullDiskLeavesTheFileByteForByte)
{
    const std::string before = "; mine\r\n[SRC]\r\nServer=db1\r\n";
    put(file, before);

    // Limit lowers RLIMIT_FSIZE for the process and ignores SIGXFSZ, so writing past the limit
    // fails with an error instead of ending the process; the destructor restores both.
    struct Limit {
        rlimit old{};
        void (*oldHandler)(int) = nullptr;
        Limit(rlim_t bytes)
        {
            getrlimit(RLIMIT_FSIZE, &old);
            oldHandler = std::signal(SIGXFSZ, SIG_IGN);
            rlimit l = old;
            l.rlim_cur = bytes;
            setrlimit(RLIMIT_FSIZE, &l);
        }
        ~Limit()
        {
            setrlimit(RLIMIT_FSIZE, &old);
            std::signal(SIGXFSZ, oldHandler);
        }
    };
    {
        // The limit equals the old file's size, so the longer new content cannot be written in
        // full; the block ends, and the limit is restored, before the checks.
        Limit limit(before.size());
        try {
            ini.writeString("SRC", "Server", std::string(100, 'u'));
            FAIL() << "write did not fail";
        } catch (const Error &e) {
            EXPECT_EQ(std::string(e.what()), "Unable to write to " + file.string());
        }
    }
    EXPECT_EQ(get(file), before);
    // One entry in the folder means only the settings file is left, with no temporary file beside
    // it.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.dir()), fs::directory_iterator()), 1);
}

TEST_F(IniFileTest, NewFileIsForItsOwnerOnlyAndAnExistingOneKeepsItsMode)
{
    ini.writeString("S", "K", "v");
    struct stat st {
    };
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // The 07777 mask keeps permission and special bits; a newly created file must have 0600, read
    // and write for its owner only.
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // After chmod to 0640, a rewrite must keep that mode rather than set 0600 again.
    chmod(file.c_str(), 0640);
    ini.writeString("S", "K", "w");
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(IniFileTest, WriteThroughASymbolicLinkKeepsTheLink)
{
    const fs::path real = tmp.path("real.ini");
    put(real, "[S]\nK=v\n");
    fs::create_symlink(real, file);
    // The write must reach real.ini through the link, and file must stay a link rather than become
    // a regular file.
    ini.writeString("S", "K", "w");
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(get(real), "[S]\nK=w\n");
}
#endif

// The path is UTF-8 whatever the system's code page; a folder name that
// code page 936 cannot hold works too.
TEST_F(IniFileTest, PathIsUtf8)
{
    const std::string folderName = "设置 \xC3\xA9\xCC\x81";
    // Building the path from a u8string makes the filesystem take the bytes as UTF-8, whatever the
    // narrow code page is.
    const fs::path folder = tmp.dir() / fs::path(std::u8string(folderName.begin(), folderName.end()));
    fs::create_directory(folder);
    const std::u8string base = tmp.dir().u8string();
    // IniFile receives the same UTF-8 bytes in a plain std::string.
    IniFile inFolder(std::string(base.begin(), base.end()) + "/" + folderName + "/Tavrel.ini");
    inFolder.writeString("SRC", "Server", "db1");
    EXPECT_EQ(get(folder / "Tavrel.ini"), "[SRC]\r\nServer=db1\r\n");
    EXPECT_EQ(inFolder.readString("SRC", "Server", ""), "db1");
}

#ifdef _WIN32
#include <windows.h>

TEST_F(IniFileTest, ReadOnlyFileRefusesTheWriteAndStays)
{
    const std::string before = "[SRC]\r\nServer=db1\r\n";
    put(file, before);
    // The read-only attribute makes replacing the file fail.
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
    try {
        ini.writeString("SRC", "Server", "db2");
        ADD_FAILURE() << "write did not fail";
    } catch (const Error &e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + file.string());
    }
    // The attribute is cleared again before the file is read and compared.
    SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(get(file), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.dir()), fs::directory_iterator()), 1)
        << "no temporary file left";
}

// Another program holds the file open without sharing it: what cannot be
// read is never overwritten.
TEST_F(IniFileTest, LockedFileIsNotOverwritten)
{
    const std::string before = "[SRC]\r\nServer=db1\r\n";
    put(file, before);
    // Share mode 0 opens the file without sharing, so IniFile cannot read it while the handle is
    // open and the write must throw.
    const HANDLE lock = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    EXPECT_THROW(ini.writeString("SRC", "User", "sa"), Error);
    // The handle is closed first so get can read the file.
    CloseHandle(lock);
    EXPECT_EQ(get(file), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.dir()), fs::directory_iterator()), 1);
}
#endif
