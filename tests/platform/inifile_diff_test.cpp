// Our INI module against the Windows private-profile functions
// (GetPrivateProfileStringA, GetPrivateProfileIntA,
// WritePrivateProfileStringA), which define the format of the settings
// file. Windows only; here it runs under Wine.
//
// Each case starts two copies of one INI text, applies the same writes to
// one copy through the Windows functions and to the other through IniFile,
// and then reads every probe four ways: each reader on each copy. All four
// must agree, so files that either side wrote read the same on both sides.
//
// Differences on purpose, not visible in this table:
//  - IniFile replaces the file atomically (temporary file, then a move over
//    it) and keeps every other line byte for byte; the Windows functions
//    rewrite the file in place (and Wine also drops blank lines).
// Differences on purpose that the table shows are marked `known` with what
// each side reads.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <windows.h>

#include "platform/Gbk.h"
#include "platform/IniFile.h"

using namespace platform;
namespace fs = std::filesystem;

namespace
{

enum class Kind { Text, Integer, Bytes };

struct Probe {
    std::string section, key;
    Kind kind = Kind::Text;
    std::string defaultText = "<default>";
    int defaultInt = 7;
};

struct Write {
    std::string section, key, value;
    Kind kind = Kind::Text; // Bytes: IniFile::writeBytes (the password)
};

// A difference on purpose: what each side reads for the case's probes.
struct Known {
    std::string why;
    std::vector<std::string> ours, windows;
};

struct Case {
    std::string name;
    std::optional<std::string> text; // initial file (GBK bytes); none: no file
    std::vector<Write> writes;
    std::vector<Probe> probes;
    std::optional<Known> known = std::nullopt;
};

std::string g(const char *utf8)
{
    return gbk::fromUtf8(utf8);
}

std::string windowsRead(const std::string &path, const Probe &p)
{
    if (p.kind == Kind::Integer)
        return std::to_string(static_cast<int>(
            GetPrivateProfileIntA(p.section.c_str(), p.key.c_str(), p.defaultInt, path.c_str())));
    // The reader's buffer of 2048 bytes. The value is the C string in it: a
    // cut inside a double-byte character can leave a zero byte counted in
    // the returned length.
    char buf[2048];
    const DWORD n = GetPrivateProfileStringA(p.section.c_str(), p.key.c_str(), p.defaultText.c_str(), buf,
                                             sizeof buf, path.c_str());
    return std::string(buf, strnlen(buf, n));
}

// Equality with a short report: values here can be thousands of bytes.
::testing::AssertionResult same(const std::string &ours, const std::string &windows)
{
    if (ours == windows)
        return ::testing::AssertionSuccess();
    auto shown = [](const std::string &s) {
        return s.size() <= 80 ? "\"" + s + "\""
                              : std::to_string(s.size()) + " bytes \"" + s.substr(0, 40) + "...\"";
    };
    std::size_t at = 0;
    while (at < ours.size() && at < windows.size() && ours[at] == windows[at])
        ++at;
    return ::testing::AssertionFailure()
           << "ours " << shown(ours) << ", Windows " << shown(windows) << ", first difference at byte " << at;
}

std::string ourRead(const std::string &path, const Probe &p)
{
    const IniFile ini(path);
    switch (p.kind) {
    case Kind::Integer:
        return std::to_string(ini.readInteger(p.section, p.key, p.defaultInt));
    case Kind::Bytes:
        return ini.readBytes(p.section, p.key, p.defaultText);
    case Kind::Text:
        break;
    }
    return ini.readString(p.section, p.key, p.defaultText);
}

void put(const fs::path &p, const std::string &bytes)
{
    std::ofstream(p, std::ios::binary) << bytes;
}

class IniDiff : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("tavrel-inidiff-" + std::to_string(GetCurrentProcessId()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override
    {
        // The private-profile functions may keep a file cached; flush it.
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, nullptr);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    void run(const std::vector<Case> &cases)
    {
        int n = 0;
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            ++n;
            // Temporary paths are ASCII, so the same text serves the wide
            // world of IniFile and the ANSI world of the A-functions.
            const std::string win = (dir_ / ("w" + std::to_string(n) + ".ini")).string();
            const std::string our = (dir_ / ("o" + std::to_string(n) + ".ini")).string();
            if (c.text) {
                put(win, *c.text);
                put(our, *c.text);
            }
            IniFile ours(our);
            for (const Write &w : c.writes) {
                EXPECT_TRUE(WritePrivateProfileStringA(w.section.c_str(), w.key.c_str(), w.value.c_str(),
                                                       win.c_str()));
                if (w.kind == Kind::Bytes)
                    ours.writeBytes(w.section, w.key, w.value);
                else
                    ours.writeString(w.section, w.key, w.value);
            }
            for (std::size_t i = 0; i < c.probes.size(); ++i) {
                const Probe &p = c.probes[i];
                SCOPED_TRACE("[" + p.section + "] " + p.key);
                const std::string windowsOnWindows = windowsRead(win, p);
                const std::string oursOnOurs = ourRead(our, p);
                if (c.known) {
                    EXPECT_TRUE(same(oursOnOurs, c.known->ours.at(i))) << c.known->why;
                    EXPECT_TRUE(same(c.known->windows.at(i), windowsOnWindows)) << c.known->why;
                    continue;
                }
                EXPECT_TRUE(same(oursOnOurs, windowsOnWindows));
                EXPECT_TRUE(same(ourRead(win, p), windowsOnWindows)) << "ours on the file Windows wrote";
                EXPECT_TRUE(same(oursOnOurs, windowsRead(our, p))) << "Windows on the file we wrote";
            }
        }
    }

    fs::path dir_;
};

const std::string kLong(3000, 'x');

TEST_F(IniDiff, Reading)
{
    run({
        {"no file", std::nullopt, {}, {{"SRC", "Server"}, {"SRC", "DBType", Kind::Integer}}},
        {"missing section and key",
         "[SRC]\r\nServer=db\r\n",
         {},
         {{"DEST", "Server"}, {"SRC", "User", Kind::Text, "sa"}, {"DEST", "Auto", Kind::Integer, "", 0}}},
        {"letter case of names", "[src]\r\nserver=db\r\n", {}, {{"SRC", "Server"}, {"Src", "SERVER"}}},
        {"blanks around names, = and value",
         "  [SRC]  \r\n  Server  =  db 1  \r\n\tUser\t=\tsa\t\r\n",
         {},
         {{"SRC", "Server"}, {"SRC", "User"}}},
        {"quotes",
         "[S]\r\na=\"  x y  \"\r\nb='q'\r\nc=\"open\r\nd=\"\"\r\ne=\"mixed'\r\nf=x\"y\"\r\n",
         {},
         {{"S", "a"}, {"S", "b"}, {"S", "c"}, {"S", "d"}, {"S", "e"}, {"S", "f"}}},
        {"comments and blank lines",
         "; settings\r\n\r\n[SRC]\r\n; Server=old\r\n\r\nServer=db\r\n",
         {},
         {{"SRC", "Server"}}},
        {"comment line as a key name",
         "[SRC]\r\n; Server=old\r\n",
         {},
         {{"SRC", "; Server"}},
         Known{
             "IniFile skips a line starting with \";\" as a comment; the Windows functions read it as a key "
             "whose name starts with \";\". No key of the program does.",
             {"<default>"},
             {"old"}}},
        {"section line with more on it", "[SRC] ; note\r\nServer=a\r\n", {}, {{"SRC", "Server"}}},
        {"section line without \"]\"",
         "[SRC]\r\nServer=a\r\n[DEST\r\nServer=b\r\n",
         {},
         {{"SRC", "Server"}, {"DEST", "Server"}},
         Known{
             "IniFile opens a section at \"[DEST\" without its \"]\"; the Windows functions ignore the line. "
             "Not a choice: a malformed file that the program never writes; left as found.",
             {"a", "b"},
             {"a", "<default>"}}},
        {"blank inside a key name",
         "[SRC]\r\nData base = x\r\n",
         {},
         {{"SRC", "Data base"}, {"SRC", "Database"}}},
        {"empty value is no missing key",
         "[SRC]\r\nServer=\r\nUser=   \r\n",
         {},
         {{"SRC", "Server"}, {"SRC", "User"}}},
        {"line without =", "[SRC]\r\nServer\r\nUser=sa\r\n", {}, {{"SRC", "Server"}, {"SRC", "User"}}},
        {"value holding =", "[SRC]\r\nServer=a=b\r\n", {}, {{"SRC", "Server"}}},
        {"first of duplicate sections and keys",
         "[SRC]\r\nServer=one\r\nServer=two\r\n[SRC]\r\nServer=three\r\nUser=u\r\n",
         {},
         {{"SRC", "Server"}, {"SRC", "User"}}},
        {"key before any section", "Server=loose\r\n[SRC]\r\nUser=u\r\n", {}, {{"SRC", "Server"}}},
        {"line breaks LF only, no final break",
         "[SRC]\nServer=db\nUser=u",
         {},
         {{"SRC", "Server"}, {"SRC", "User"}}},
        {"long value is cut to 2047", "[SRC]\r\nServer=" + kLong + "\r\n", {}, {{"SRC", "Server"}}},
        {"GBK section, key and value", g("[数据库]\r\n服务器=药品库\r\n"), {}, {{g("数据库"), g("服务器")}}},
        {"long GBK value",
         "[S]\r\nk=" + g("药") + std::string(1000, 'a') +
             [] {
                 std::string s;
                 for (int i = 0; i < 600; ++i)
                     s += g("品");
                 return s;
             }() +
             "\r\n",
         {},
         {{"S", "k"}}},
    });
}

TEST_F(IniDiff, Integers)
{
    const std::string text = "[I]\r\ndec=17\r\nneg=-5\r\nblank=  42  \r\nplus=+3\r\nhex=0x1F\r\nHEX=0X10\r\n"
                             "empty=\r\nword=abc\r\n";
    std::vector<Probe> probes;
    for (const char *key : {"dec", "neg", "blank", "missing", "plus", "hex", "HEX", "empty"})
        probes.push_back({"I", key, Kind::Integer});
    run({
        {"integers both read alike", text, {}, probes},
        {"text that is not an integer",
         "[I]\r\nword=abc\r\ntail=12abc\r\nAuto=yes\r\n",
         {},
         {{"I", "word", Kind::Integer}, {"I", "tail", Kind::Integer}},
         Known{"IniFile reads an integer as the settings object does: a text that is not a whole integer "
               "gives the default; GetPrivateProfileIntA takes the leading digits, else 0.",
               {"7", "7"},
               {"0", "12"}}},
    });
}

TEST_F(IniDiff, Writing)
{
    run({
        {"new file, sections and keys in write order",
         std::nullopt,
         {{"SRC", "Server", "db"},
          {"SRC", "User", "sa"},
          {"DEST", "Server", "remote"},
          {"Trans", "Time", "17:30"}},
         {{"SRC", "Server"}, {"SRC", "User"}, {"DEST", "Server"}, {"Trans", "Time"}}},
        {"replace a key named in another letter case",
         "[src]\r\nSERVER=old\r\nUser=u\r\n",
         {{"SRC", "Server", "new"}},
         {{"SRC", "Server"}, {"SRC", "User"}}},
        {"add a key to a section, keep the next section",
         "[SRC]\r\nServer=db\r\n\r\n[DEST]\r\nServer=remote\r\n",
         {{"SRC", "User", "sa"}},
         {{"SRC", "User"}, {"SRC", "Server"}, {"DEST", "Server"}, {"DEST", "User"}}},
        {"empty text is an empty value",
         "[SRC]\r\nServer=db\r\n",
         {{"SRC", "Server", ""}},
         {{"SRC", "Server"}}},
        {"GBK text", std::nullopt, {{"SRC", "Database_b", g("D:\\药品\\业务.mdb")}}, {{"SRC", "Database_b"}}},
        {"long text", std::nullopt, {{"SRC", "Server", kLong}}, {{"SRC", "Server"}}},
        {"GBK names",
         g("[数据库]\r\n"),
         {{g("数据库"), g("服务器"), g("药品")}},
         {{g("数据库"), g("服务器")}}},
        {"write into the first of duplicate sections",
         "[SRC]\r\nUser=u\r\n[SRC]\r\nServer=second\r\n",
         {{"SRC", "Server", "db"}},
         {{"SRC", "Server"}, {"SRC", "User"}}},
        {"write beside comments",
         "; mine\r\n[SRC]\r\n;Server=x\r\n",
         {{"SRC", "Server", "db"}},
         {{"SRC", "Server"}}},
    });
}

TEST_F(IniDiff, PasswordBytesAreStoredSafely)
{
    // A scrambled password may start or end with blanks or quotes, or hold
    // line breaks: the Windows function writes it raw and reads it back
    // changed; IniFile stores it in a form that reads back as the bytes.
    run({
        {"blanks at the ends",
         std::nullopt,
         {{"SRC", "Password", "  pw  ", Kind::Bytes}},
         {{"SRC", "Password", Kind::Bytes}},
         Known{"our storage of unsafe password bytes", {"  pw  "}, {"pw"}}},
        {"quotes at the ends",
         std::nullopt,
         {{"SRC", "Password", "\"pw\"", Kind::Bytes}},
         {{"SRC", "Password", Kind::Bytes}},
         Known{"our storage of unsafe password bytes", {"\"pw\""}, {"pw"}}},
        {"line break inside",
         std::nullopt,
         {{"SRC", "Password", "a\r\nb", Kind::Bytes}, {"SRC", "User", "sa"}},
         {{"SRC", "Password", Kind::Bytes}, {"SRC", "User"}},
         Known{"our storage of unsafe password bytes", {"a\r\nb", "sa"}, {"a", "sa"}}},
        {"printable password reads alike",
         std::nullopt,
         {{"SRC", "Password", "`a`b", Kind::Bytes}},
         {{"SRC", "Password", Kind::Bytes}}},
    });
}

} // namespace
