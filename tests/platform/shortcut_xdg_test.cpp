// Shortcuts on a freedesktop system, with the home, config and data folders
// pointed into a temporary folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/ShellFolders.h"
#include "platform/ShellLink.h"
#include "platform/Shortcut.h"

namespace fs = std::filesystem;
using namespace platform;

namespace
{

// Same kind numbers as on Windows; here kQuickLaunch and kinds past 4 have no folder.
constexpr std::uint8_t kDesktop = 0, kStartMenu = 1, kPrograms = 2, kStartup = 3, kQuickLaunch = 4;
const std::string kProgram = "/opt/tavrel/Tavrel";

// A file that can't be opened reads as "", so a comparison fails instead of throwing.
std::string readFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every entry below root, directories included, as paths relative to root and sorted; {"home"}
// therefore means only SetUp's home folder exists.
std::vector<std::string> filesUnder(const fs::path &root)
{
    std::vector<std::string> found;
    for (const auto &entry : fs::recursive_directory_iterator(root))
        found.push_back(fs::relative(entry.path(), root).string());
    std::sort(found.begin(), found.end());
    return found;
}

class Shortcut : public ::testing::Test
{
protected:
    // config and data are not created, so each test starts like a fresh account; the variables are
    // saved before being overwritten so TearDown can restore them.
    void SetUp() override
    {
        char tmpl[] = "/tmp/tavrel-shortcut-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        fs::create_directory(home());
        // nullopt records an unset variable, so TearDown unsets it rather than setting it empty.
        for (const char *name : kVariables) {
            const char *value = std::getenv(name);
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
        setenv("HOME", home().c_str(), 1);
        setenv("XDG_CONFIG_HOME", config().c_str(), 1);
        setenv("XDG_DATA_HOME", data().c_str(), 1);
    }
    void TearDown() override
    {
        // saved_ is filled in kVariables order, so index i matches in both.
        for (std::size_t i = 0; i < std::size(kVariables); ++i) {
            if (saved_[i])
                setenv(kVariables[i], saved_[i]->c_str(), 1);
            else
                unsetenv(kVariables[i]);
        }
        fs::remove_all(root_);
    }

    fs::path home() const { return root_ / "home"; }
    fs::path config() const { return root_ / "config"; }
    fs::path data() const { return root_ / "data"; }
    // Where folder() places kStartup, and below, kStartMenu and kPrograms, as FolderOfEachKind
    // checks.
    fs::path autostart() const { return config() / "autostart"; }
    fs::path applications() const { return data() / "applications"; }

    static constexpr const char *kVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"};
    fs::path root_;
    std::vector<std::optional<std::string>> saved_;
};

TEST_F(Shortcut, CreateWritesTheEntryAndAgainReplacesIt)
{
    // A fresh account: neither the config folder nor autostart exists yet.
    ASSERT_TRUE(CreateShortcut(kProgram, "Meridane", kStartup, "", ""));
    // The first create made both config and autostart; Exec quotes the target and appends
    // arguments after a space.
    const fs::path link = autostart() / "Meridane.desktop";
    EXPECT_EQ(readFile(link),
              "[Desktop Entry]\nType=Application\nName=Meridane\nExec=\"/opt/tavrel/Tavrel\"\n");

    ASSERT_TRUE(CreateShortcut("/opt/other/Tavrel", "Meridane", kStartup, "", "--daily"));
    EXPECT_EQ(readFile(link),
              "[Desktop Entry]\nType=Application\nName=Meridane\nExec=\"/opt/other/Tavrel\" --daily\n");
    // Replacement leaves a single entry, so no temporary file survives the save.
    EXPECT_EQ(filesUnder(autostart()), std::vector<std::string>{"Meridane.desktop"})
        << "no temporary file left";
    EXPECT_TRUE(ExistsShortcut(kProgram, "Meridane", kStartup, ""));
}

TEST_F(Shortcut, DeleteRemovesTheEntryOnce)
{
    ASSERT_TRUE(CreateShortcut(kProgram, "Meridane", kStartup, "", ""));
    EXPECT_TRUE(DeleteShortcut(kProgram, "Meridane", kStartup, ""));
    EXPECT_FALSE(fs::exists(autostart() / "Meridane.desktop"));
    EXPECT_FALSE(ExistsShortcut(kProgram, "Meridane", kStartup, ""));
    // Nothing is left, so the second delete reports false; the autostart folder stays.
    EXPECT_FALSE(DeleteShortcut(kProgram, "Meridane", kStartup, ""));
    EXPECT_TRUE(fs::is_directory(autostart()));
}

TEST_F(Shortcut, DirectoryAtTheLinkPathIsNoLink)
{
    const fs::path atLink = autostart() / "Meridane.desktop";
    // With a directory at the link path, all three calls fail and it stays unchanged.
    fs::create_directories(atLink);
    EXPECT_FALSE(ExistsShortcut(kProgram, "Meridane", kStartup, ""));
    EXPECT_FALSE(DeleteShortcut(kProgram, "Meridane", kStartup, ""));
    EXPECT_FALSE(CreateShortcut(kProgram, "Meridane", kStartup, "", ""));
    EXPECT_TRUE(fs::is_directory(atLink));
    EXPECT_EQ(filesUnder(autostart()), std::vector<std::string>{"Meridane.desktop"});
}

TEST_F(Shortcut, KindsWithoutAFolderFailWithoutTouchingTheDisk)
{
    // Also covers the sub-folder form; none of these create anything below root.
    for (const std::uint8_t kind : {kQuickLaunch, std::uint8_t{5}, std::uint8_t{255}}) {
        SCOPED_TRACE(int(kind));
        EXPECT_FALSE(CreateShortcut(kProgram, "Meridane", kind, "", ""));
        EXPECT_FALSE(ExistsShortcut(kProgram, "Meridane", kind, ""));
        EXPECT_FALSE(DeleteShortcut(kProgram, "Meridane", kind, ""));
        EXPECT_FALSE(CreateShortcut(kProgram, "Meridane", kind, "Sub", ""));
    }
    EXPECT_EQ(filesUnder(root_), std::vector<std::string>{"home"});
}

// Only the autostart folder is made, and its config folder only when that
// one's parent exists; any other missing folder refuses the save.
TEST_F(Shortcut, MissingFoldersRefuseTheSaveExceptAutostart)
{
    // Neither applications nor Desktop exists, so both refuse; autostart is made only when
    // config's parent exists, which root_/missing does not.
    EXPECT_FALSE(CreateShortcut(kProgram, "Meridane", kPrograms, "", ""));
    EXPECT_FALSE(CreateShortcut(kProgram, "Meridane", kDesktop, "", ""));
    setenv("XDG_CONFIG_HOME", (root_ / "missing" / "config").c_str(), 1);
    EXPECT_FALSE(CreateShortcut(kProgram, "Meridane", kStartup, "", ""));
    EXPECT_EQ(filesUnder(root_), std::vector<std::string>{"home"});
}

TEST_F(Shortcut, SubFolderIsMadeOneLevelAndKept)
{
    fs::create_directories(applications());
    ASSERT_TRUE(CreateShortcut(kProgram, "Meridane", kPrograms, "Tavrel", ""));
    EXPECT_TRUE(fs::is_regular_file(applications() / "Tavrel" / "Meridane.desktop"));
    EXPECT_TRUE(CreateShortcut(kProgram, "Meridane", kPrograms, "Tavrel", ""))
        << "an existing sub-folder is used";
    EXPECT_TRUE(ExistsShortcut(kProgram, "Meridane", kPrograms, "Tavrel"));
    EXPECT_FALSE(ExistsShortcut(kProgram, "Meridane", kPrograms, ""));
    EXPECT_TRUE(DeleteShortcut(kProgram, "Meridane", kPrograms, "Tavrel"));
    EXPECT_TRUE(fs::is_directory(applications() / "Tavrel"));

    // Only one level of sub-folder is made; "two/levels" is refused and leaves nothing behind.
    EXPECT_FALSE(CreateShortcut(kProgram, "Meridane", kPrograms, "two/levels", ""));
    EXPECT_FALSE(fs::exists(applications() / "two"));
}

TEST_F(Shortcut, LinkNameRules)
{
    struct Case {
        std::string target, linkName, description, fileName;
    };
    // An empty target ignores linkName; otherwise the last part after '/', '\\' or a drive colon
    // is used; dots in folders ("v1.2") don't count as an extension, nor does the dot before a
    // backslash in a link name.
    const Case cases[] = {
        {"", "Meridane", "我的电脑", "我的电脑.desktop"},
        {"", "", "我的电脑", "我的电脑.desktop"},
        {kProgram, "Meridane", "Meridane", "Meridane.desktop"},
        {"/opt/x/prog.exe", "", "prog.exe", "prog.desktop"},
        {"C:\\Program Files\\Tavrel\\tool.exe", "", "tool.exe", "tool.desktop"},
        {"D:prog", "", "prog", "prog.desktop"},
        {"/opt/v1.2/prog", "", "prog", "prog.desktop"},
        {kProgram, "my.link.name", "my.link.name", "my.link.desktop"},
        {kProgram, "v1.2\\name", "v1.2\\name", "v1.2\\name.desktop"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target + " | " + c.linkName);
        const shell::LinkName name = shell::linkNameFor(c.target, c.linkName);
        EXPECT_EQ(name.description, c.description);
        EXPECT_EQ(name.fileName, c.fileName);
    }

    fs::create_directories(applications());
    // Start Menu resolves to applications too; the entry's Name keeps ".exe".
    ASSERT_TRUE(CreateShortcut("/opt/x/prog.exe", "", kStartMenu, "", ""));
    EXPECT_EQ(readFile(applications() / "prog.desktop"),
              "[Desktop Entry]\nType=Application\nName=prog.exe\nExec=\"/opt/x/prog.exe\"\n");
}

// Paths and names with the characters a desktop entry treats specially.
TEST_F(Shortcut, EntryValuesAreQuotedAndEscaped)
{
    struct Case {
        std::string target, linkName, arguments, nameLine, execLine;
    };
    const Case cases[] = {
        {"/opt/My Apps/Tavrel", "A", "", "Name=A", R"(Exec="/opt/My Apps/Tavrel")"},
        {"/opt/a\"b$c`d", "A", "", "Name=A", R"(Exec="/opt/a\\"b\\$c\\`d")"},
        {"/opt/back\\slash/Tavrel", "A", "", "Name=A", R"(Exec="/opt/back\\\\slash/Tavrel")"},
        {"/opt/100%/Tavrel", "A", "--rate 5% -x", "Name=A", R"(Exec="/opt/100%%/Tavrel" --rate 5%% -x)"},
        {kProgram, " lead\tx\nExec=evil", "", R"(Name=\slead\tx\nExec=evil)", R"(Exec="/opt/tavrel/Tavrel")"},
        {"", "ignored", "", "Name=我的电脑", R"(Exec="")"},
    };
    fs::create_directories(applications());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target + " | " + c.linkName);
        ASSERT_TRUE(CreateShortcut(c.target, c.linkName, kPrograms, "", c.arguments));
        // linkNameFor gives the same file name that CreateShortcut writes.
        const fs::path link = applications() / shell::linkNameFor(c.target, c.linkName).fileName;
        EXPECT_EQ(readFile(link),
                  "[Desktop Entry]\nType=Application\n" + c.nameLine + "\n" + c.execLine + "\n");
        // Removed so each case starts from an empty folder.
        fs::remove(link);
    }
}

TEST_F(Shortcut, FolderOfEachKind)
{
    const auto folders = shell::openShellFolders();
    ASSERT_TRUE(folders);
    // With no user-dirs.dirs the desktop is home/Desktop; Start Menu and Programs share one
    // folder.
    EXPECT_EQ(folders->folder(kDesktop), (home() / "Desktop").string());
    EXPECT_EQ(folders->folder(kStartMenu), applications().string());
    EXPECT_EQ(folders->folder(kPrograms), applications().string());
    EXPECT_EQ(folders->folder(kStartup), autostart().string());
    EXPECT_EQ(folders->folder(kQuickLaunch), "");
    EXPECT_EQ(folders->folder(5), "");

    // Unset or relative base directories fall back to their places in home.
    unsetenv("XDG_CONFIG_HOME");
    // A relative base directory counts as unset.
    setenv("XDG_DATA_HOME", "relative/data", 1);
    const auto defaults = shell::openShellFolders();
    EXPECT_EQ(defaults->folder(kStartup), (home() / ".config/autostart").string());
    EXPECT_EQ(defaults->folder(kPrograms), (home() / ".local/share/applications").string());
}

TEST_F(Shortcut, DesktopFromUserDirs)
{
    struct Case {
        const char *userDirs;
        std::string desktop;
    };
    // $HOME is expanded, spaces around '=', comments and other keys are skipped, a trailing slash
    // is dropped, "$HOME/" gives home itself, and \" is unescaped; a relative or unterminated
    // value, or an empty file, falls back to home/Desktop.
    const Case cases[] = {
        {"XDG_DESKTOP_DIR=\"$HOME/桌面\"\n", (home() / "桌面").string()},
        {"# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n  XDG_DESKTOP_DIR = \"/srv/desk top/\"\n",
         "/srv/desk top"},
        {"XDG_DESKTOP_DIR=\"$HOME/\"\n", home().string()},
        {"XDG_DESKTOP_DIR=\"$HOME/My \\\"Desk\\\"\"\n", (home() / "My \"Desk\"").string()},
        {"XDG_DESKTOP_DIR=\"relative/desk\"\nXDG_DESKTOP_DIR=\"$HOME/unterminated\n",
         (home() / "Desktop").string()},
        {"", (home() / "Desktop").string()},
    };
    fs::create_directories(config());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.userDirs);
        // The temporary stream is flushed and closed at the end of this statement, before
        // openShellFolders reads the file.
        std::ofstream(config() / "user-dirs.dirs", std::ios::trunc) << c.userDirs;
        EXPECT_EQ(shell::openShellFolders()->folder(kDesktop), c.desktop);
    }
}

TEST_F(Shortcut, EntryIsExecutableForDesktopLaunchers)
{
    fs::create_directories(home() / "Desktop");
    ASSERT_TRUE(CreateShortcut(kProgram, "Meridane", kDesktop, "", ""));
    struct stat st {
    };
    ASSERT_EQ(stat((home() / "Desktop" / "Meridane.desktop").c_str(), &st), 0);
    // Masking with 0777 drops the file-type bits, so only the permissions are compared.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
}

} // namespace
