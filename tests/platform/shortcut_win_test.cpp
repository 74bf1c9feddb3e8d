// Shortcuts on Windows: real .lnk files through the shell's link object, in
// folders named by a registry key of the test's own. HKEY_CURRENT_USER is
// redirected for this process to a scratch key, so the user's real "Shell
// Folders" are never read or changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <windows.h>

#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>

#include "platform/Gbk.h"
#include "platform/ShellFolders.h"
#include "platform/ShellLink.h"
#include "platform/Shortcut.h"

namespace fs = std::filesystem;
using namespace platform;

namespace
{

// Kind numbers passed as the third argument of CreateShortcut, ExistsShortcut and DeleteShortcut
// and to folder(); the tests treat 5 and 255 as kinds that have no folder.
constexpr std::uint8_t kDesktop = 0, kStartMenu = 1, kPrograms = 2, kStartup = 3, kQuickLaunch = 4;
// Plain ASCII target used by most cases, so it reads back through GetPath unchanged and LinkFields
// can compare it directly.
const std::string kProgram = "C:\\Program Files\\Tavrel\\Tavrel.exe";
// Relative to HKEY_CURRENT_USER; since SetUp overrides that key first, this path is created under
// the scratch key rather than the user's own.
const wchar_t kShellFolders[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// Copies the bytes of u8string() so the result is UTF-8, the encoding that folder() returns and
// the expectations use; the narrow string() would go through the active code page instead.
std::string utf8(const fs::path &p)
{
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

// Inverse of utf8: UTF-8 literals such as the Chinese file names become correct wide paths.
fs::path fromUtf8(const std::string &s)
{
    return fs::path(std::u8string(s.begin(), s.end()));
}

// Bare names of the entries directly in folder, sorted so results don't depend on directory order;
// directories are listed too, and RefusedSaveLeavesNothing relies on that. Throws if folder is
// missing.
std::vector<std::string> filesIn(const fs::path &folder)
{
    std::vector<std::string> found;
    for (const auto &entry : fs::directory_iterator(folder))
        found.push_back(utf8(entry.path().filename()));
    std::sort(found.begin(), found.end());
    return found;
}

// What a saved link holds, read back through the shell's own link object,
// in UTF-8.
struct LinkFields {
    // A value the link doesn't hold reads as empty; path instead carries "<no link object>" or
    // "<cannot load>" when reading fails, so the failure shows up in the test output.
    std::string path, arguments, description;
};

// Reads through the ANSI IShellLinkA, so each value comes back as code page bytes and passes
// through gbk::toUtf8; COM must already be initialised, which SetUp does.
LinkFields loadLink(const fs::path &file)
{
    LinkFields fields;
    IShellLinkA *link = nullptr;
    IPersistFile *persist = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void **>(&link))))
        return {"<no link object>", "", ""};
    // Load takes the wide path, so folders with non-ASCII names open whatever the code page is.
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&persist))) &&
        SUCCEEDED(persist->Load(file.c_str(), STGM_READ))) {
        // Twice MAX_PATH bytes, because a double-byte character takes two bytes.
        char buf[MAX_PATH * 2] = {};
        // SLGP_RAWPATH returns the path as stored, without expanding environment strings; any
        // result other than S_OK leaves path empty, which is what the empty-target case expects.
        if (link->GetPath(buf, sizeof buf, nullptr, SLGP_RAWPATH) == S_OK)
            fields.path = gbk::toUtf8(buf);
        // Clearing the first byte makes a getter that writes nothing yield an empty field instead
        // of the previous value.
        buf[0] = 0;
        link->GetArguments(buf, sizeof buf);
        fields.arguments = gbk::toUtf8(buf);
        buf[0] = 0;
        link->GetDescription(buf, sizeof buf);
        fields.description = gbk::toUtf8(buf);
    } else {
        fields.path = "<cannot load>";
    }
    // persist stays null if QueryInterface failed; link is non-null here because creation
    // succeeded.
    if (persist)
        persist->Release();
    link->Release();
    return fields;
}

// Together with PrintTo, lets EXPECT_EQ compare LinkFields and print both sides on failure; gtest
// finds PrintTo by argument-dependent lookup in this namespace.
bool operator==(const LinkFields &a, const LinkFields &b)
{
    return a.path == b.path && a.arguments == b.arguments && a.description == b.description;
}

void PrintTo(const LinkFields &f, std::ostream *os)
{
    *os << "{" << f.path << " | " << f.arguments << " | " << f.description << "}";
}

class ShortcutWin : public ::testing::Test
{
protected:
    // Order matters: COM comes first for loadLink and the library; the root is wiped before use so
    // leftovers from a run with the same process id can't affect results; the override must
    // precede creating kShellFolders so that key lands under scratch_.
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        root_ = fs::temp_directory_path() / ("tavrel-shortcut-" + std::to_string(GetCurrentProcessId()));
        fs::remove_all(root_);
        fs::create_directories(startup());

        scratchName_ = L"Software\\TavrelTest-" + std::to_wstring(GetCurrentProcessId());
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, scratchName_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &scratch_, nullptr),
                  ERROR_SUCCESS);
        // Until TearDown undoes it, every HKEY_CURRENT_USER access in this process, the library's
        // included, resolves under scratch_.
        ASSERT_EQ(RegOverridePredefKey(HKEY_CURRENT_USER, scratch_), ERROR_SUCCESS);
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kShellFolders, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &folders_, nullptr),
                  ERROR_SUCCESS);
        // Only Startup is set by default; other folder values are absent unless a test writes
        // them, which NoFolderMeansFalseAndNoFileTouched relies on.
        setFolder(L"Startup", startup());
    }

    // Reverses SetUp: the override is dropped before the deletes, so they name
    // Software\TavrelTest-<pid> in the user's own hive; remove_all takes an error_code so that
    // cleanup never throws.
    void TearDown() override
    {
        if (folders_)
            RegCloseKey(folders_);
        RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        if (scratch_)
            RegCloseKey(scratch_);
        RegDeleteTreeW(HKEY_CURRENT_USER, scratchName_.c_str());
        RegDeleteKeyW(HKEY_CURRENT_USER, scratchName_.c_str());
        std::error_code ec;
        fs::remove_all(root_, ec);
        CoUninitialize();
    }

    fs::path startup() const { return root_ / "Startup"; }

    // The size counts the terminating null in bytes: L"C:\\x" is 4 characters plus null, so 10
    // bytes, and an empty path writes 2 bytes. type lets a test store REG_EXPAND_SZ.
    void setFolder(const wchar_t *name, const fs::path &folder, DWORD type = REG_SZ)
    {
        const std::wstring value = folder.wstring();
        ASSERT_EQ(RegSetValueExW(folders_, name, 0, type, reinterpret_cast<const BYTE *>(value.c_str()),
                                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }

    // The result is ignored, so removing a value that is already absent is no error here.
    void removeFolder(const wchar_t *name) { RegDeleteValueW(folders_, name); }

    fs::path root_;
    std::wstring scratchName_;
    // Both handles stay null until SetUp opens them, so TearDown closes only what was opened.
    HKEY scratch_ = nullptr;
    HKEY folders_ = nullptr;
};

// A second create under the same link name replaces the first; a non-ASCII target survives the
// code-page round trip; only one .lnk remains; delete succeeds once; the folder stays.
TEST_F(ShortcutWin, CreateReplaceDetectDeleteInTheStartupFolder)
{
    const fs::path link = startup() / "Meridane.lnk";
    ASSERT_TRUE(CreateShortcut(kProgram, "Meridane", kStartup, "", ""));
    EXPECT_EQ(loadLink(link), (LinkFields{kProgram, "", "Meridane"}));
    EXPECT_TRUE(ExistsShortcut(kProgram, "Meridane", kStartup, ""));

    ASSERT_TRUE(CreateShortcut("D:\\药品\\Tavrel.exe", "Meridane", kStartup, "", "/daily"));
    EXPECT_EQ(loadLink(link), (LinkFields{"D:\\药品\\Tavrel.exe", "/daily", "Meridane"}));
    EXPECT_EQ(filesIn(startup()), std::vector<std::string>{"Meridane.lnk"}) << "no temporary file left";

    EXPECT_TRUE(DeleteShortcut(kProgram, "Meridane", kStartup, ""));
    EXPECT_FALSE(fs::exists(link));
    EXPECT_FALSE(ExistsShortcut(kProgram, "Meridane", kStartup, ""));
    // Nothing is left to remove, so the second delete reports false.
    EXPECT_FALSE(DeleteShortcut(kProgram, "Meridane", kStartup, ""));
    EXPECT_TRUE(fs::is_directory(startup()));
}

// With an empty target the link name is ignored and a fixed name is used; an empty link name takes
// the target's file name, keeping its extension in the description but not in the file name;
// "my.link.name" loses only its last part.
TEST_F(ShortcutWin, LinkNamesOnWindows)
{
    struct Case {
        std::string target, linkName, file;
        LinkFields fields;
    };
    const Case cases[] = {
        {"", "Meridane", "我的电脑.lnk", {"", "", "我的电脑"}},
        {"C:\\Tools\\prog.exe", "", "prog.lnk", {"C:\\Tools\\prog.exe", "", "prog.exe"}},
        {kProgram, "my.link.name", "my.link.lnk", {kProgram, "", "my.link.name"}},
    };
    // Each case deletes its link, so the next filesIn sees exactly one file.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target + " | " + c.linkName);
        ASSERT_TRUE(CreateShortcut(c.target, c.linkName, kStartup, "", ""));
        EXPECT_EQ(filesIn(startup()), std::vector<std::string>{c.file});
        EXPECT_EQ(loadLink(startup() / fromUtf8(c.file)), c.fields);
        EXPECT_TRUE(ExistsShortcut(c.target, c.linkName, kStartup, ""));
        EXPECT_TRUE(DeleteShortcut(c.target, c.linkName, kStartup, ""));
    }
}

TEST_F(ShortcutWin, NoFolderMeansFalseAndNoFileTouched)
{
    // Unchecked on purpose: it only seeds a file so the last step can show that nothing was
    // touched.
    CreateShortcut(kProgram, "Meridane", kStartup, "", "");
    const auto before = filesIn(startup());

    for (const std::uint8_t kind : {std::uint8_t{5}, std::uint8_t{255}}) {
        SCOPED_TRACE(int(kind));
        EXPECT_FALSE(CreateShortcut(kProgram, "Meridane", kind, "", ""));
        EXPECT_FALSE(ExistsShortcut(kProgram, "Meridane", kind, ""));
        EXPECT_FALSE(DeleteShortcut(kProgram, "Meridane", kind, ""));
    }

    // An absent value and an empty one; "AppData" absent leaves no Quick
    // Launch folder rather than one relative to the drive's root.
    setFolder(L"Desktop", L"");
    // Desktop holds an empty string, Start Menu is absent, and AppData is absent, which leaves
    // Quick Launch without a folder; every case reports false.
    for (const std::uint8_t kind : {kDesktop, kStartMenu, kQuickLaunch}) {
        SCOPED_TRACE(int(kind));
        EXPECT_FALSE(CreateShortcut(kProgram, "Meridane", kind, "", ""));
        EXPECT_FALSE(ExistsShortcut(kProgram, "Meridane", kind, ""));
    }

    // The Startup value is gone, so even the kind that worked above now reports false.
    removeFolder(L"Startup");
    EXPECT_FALSE(CreateShortcut(kProgram, "Meridane", kStartup, "", ""));
    EXPECT_FALSE(ExistsShortcut(kProgram, "Meridane", kStartup, ""));
    EXPECT_FALSE(DeleteShortcut(kProgram, "Meridane", kStartup, ""));
    EXPECT_EQ(filesIn(startup()), before);
}

TEST_F(ShortcutWin, MissingKeyMeansFalse)
{
    // Closed first and nulled so TearDown doesn't close it twice; the key can then be deleted.
    RegCloseKey(folders_);
    folders_ = nullptr;
    ASSERT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, kShellFolders), ERROR_SUCCESS);
    EXPECT_FALSE(CreateShortcut(kProgram, "Meridane", kStartup, "", ""));
    EXPECT_FALSE(ExistsShortcut(kProgram, "Meridane", kStartup, ""));
    EXPECT_FALSE(DeleteShortcut(kProgram, "Meridane", kStartup, ""));
    HKEY probe = nullptr;
    EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, kShellFolders, 0, KEY_READ, &probe), ERROR_SUCCESS)
        << "the key is never created";
    EXPECT_TRUE(filesIn(startup()).empty());
}

// A REG_DWORD where a string belongs throws Error naming the value, unlike an absent value, which
// only gives false.
TEST_F(ShortcutWin, NonStringValueIsAnError)
{
    const DWORD number = 7;
    ASSERT_EQ(RegSetValueExW(folders_, L"Startup", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&number),
                             sizeof number),
              ERROR_SUCCESS);
    // try/catch rather than EXPECT_THROW, so the message text can be checked.
    try {
        CreateShortcut(kProgram, "Meridane", kStartup, "", "");
        ADD_FAILURE() << "no error";
    } catch (const Error &e) {
        EXPECT_STREQ(e.what(), "Invalid data type for 'Startup'");
    }
    EXPECT_THROW(ExistsShortcut(kProgram, "Meridane", kStartup, ""), Error);
    EXPECT_THROW(DeleteShortcut(kProgram, "Meridane", kStartup, ""), Error);
}

// Values come back exactly as stored: REG_EXPAND_SZ isn't expanded, Quick Launch is AppData plus
// Microsoft\Internet Explorer\Quick Launch, Startup is SetUp's value, and kind 5 gives "".
TEST_F(ShortcutWin, FolderOfEachKind)
{
    setFolder(L"Desktop", L"C:\\Users\\u\\Desktop");
    setFolder(L"Start Menu", L"C:\\Users\\u\\Start Menu");
    setFolder(L"Programs", L"%USERPROFILE%\\Programs", REG_EXPAND_SZ);
    setFolder(L"AppData", L"C:\\Users\\u\\AppData\\Roaming");
    const auto folders = shell::openShellFolders();
    ASSERT_TRUE(folders);
    EXPECT_EQ(folders->folder(kDesktop), "C:\\Users\\u\\Desktop");
    EXPECT_EQ(folders->folder(kStartMenu), "C:\\Users\\u\\Start Menu");
    EXPECT_EQ(folders->folder(kPrograms), "%USERPROFILE%\\Programs") << "not expanded";
    EXPECT_EQ(folders->folder(kStartup), utf8(startup()));
    EXPECT_EQ(folders->folder(kQuickLaunch),
              "C:\\Users\\u\\AppData\\Roaming\\Microsoft\\Internet Explorer\\Quick Launch");
    EXPECT_EQ(folders->folder(5), "");
}

// The Quick Launch tree is made first; the Chinese AppData name must reach the library through the
// wide registry value and come back in the link's file name.
TEST_F(ShortcutWin, QuickLaunchAndChineseFolders)
{
    const fs::path appData = root_ / fromUtf8("应用数据");
    const fs::path quickLaunch = appData / "Microsoft" / "Internet Explorer" / "Quick Launch";
    fs::create_directories(quickLaunch);
    setFolder(L"AppData", appData);
    ASSERT_TRUE(CreateShortcut(kProgram, "药品上报", kQuickLaunch, "", ""));
    EXPECT_EQ(loadLink(quickLaunch / fromUtf8("药品上报.lnk")), (LinkFields{kProgram, "", "药品上报"}));
    EXPECT_TRUE(DeleteShortcut(kProgram, "药品上报", kQuickLaunch, ""));
}

TEST_F(ShortcutWin, RefusedSaveLeavesNothing)
{
    // The folder is missing on disk.
    setFolder(L"Startup", root_ / "missing");
    // A Startup folder missing on disk gives false and isn't created.
    EXPECT_FALSE(CreateShortcut(kProgram, "Meridane", kStartup, "", ""));
    EXPECT_FALSE(fs::exists(root_ / "missing"));

    // A directory stands at the link path.
    setFolder(L"Startup", startup());
    // A directory at the link path makes all three calls false and is left in place.
    fs::create_directory(startup() / "Meridane.lnk");
    EXPECT_FALSE(CreateShortcut(kProgram, "Meridane", kStartup, "", ""));
    EXPECT_FALSE(ExistsShortcut(kProgram, "Meridane", kStartup, ""));
    EXPECT_FALSE(DeleteShortcut(kProgram, "Meridane", kStartup, ""));
    EXPECT_TRUE(fs::is_directory(startup() / "Meridane.lnk"));
    EXPECT_EQ(filesIn(startup()), std::vector<std::string>{"Meridane.lnk"});

    // A target that code page 936 cannot hold is an error, not a garbled link.
    EXPECT_THROW(CreateShortcut("C:\\\xF0\x9F\x98\x80.exe", "Smile", kStartup, "", ""), gbk::EncodingError);
    EXPECT_FALSE(fs::exists(startup() / "Smile.lnk"));
}

// The sub-folder is made on the first create and reused on the second; Exists with an empty
// sub-folder looks only in the top folder; Delete keeps the sub-folder.
TEST_F(ShortcutWin, SubFolder)
{
    ASSERT_TRUE(CreateShortcut(kProgram, "Meridane", kStartup, "Tavrel", ""));
    EXPECT_TRUE(fs::is_regular_file(startup() / "Tavrel" / "Meridane.lnk"));
    EXPECT_TRUE(CreateShortcut(kProgram, "Meridane", kStartup, "Tavrel", ""))
        << "an existing sub-folder is used";
    EXPECT_TRUE(ExistsShortcut(kProgram, "Meridane", kStartup, "Tavrel"));
    EXPECT_FALSE(ExistsShortcut(kProgram, "Meridane", kStartup, ""));
    EXPECT_TRUE(DeleteShortcut(kProgram, "Meridane", kStartup, "Tavrel"));
    EXPECT_TRUE(fs::is_directory(startup() / "Tavrel"));
}

} // namespace
