// Shell folders on Windows: the string values of the current user's
// "Shell Folders" registry key.
//   Desktop "Desktop", StartMenu "Start Menu", Programs "Programs",
//   Startup "Startup", QuickLaunch "AppData" + "\Microsoft\Internet Explorer\Quick Launch"
#include "platform/ShellFolders.h"

#include <cwchar>
#include <vector>

#include <windows.h>

#include "platform/Error.h"
#include "platform/Shortcut.h"
#include "platform/Utf16_win.h"

namespace platform::shell
{

const char kPathSeparator = '\\';
// "/" too: Windows takes it as a separator, and a program path handed over
// by a portable caller may use it.
const char kFileNameDelimiters[] = "\\:/";

namespace
{

const wchar_t kKeyPath[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

class RegistryShellFolders : public ShellFolders
{
public:
    explicit RegistryShellFolders(HKEY key) : key_(key) {}
    ~RegistryShellFolders() override { RegCloseKey(key_); }
    RegistryShellFolders(const RegistryShellFolders &) = delete;
    RegistryShellFolders &operator=(const RegistryShellFolders &) = delete;

    std::string folder(std::uint8_t kind) const override
    {
        switch (static_cast<ShellFolderKind>(kind)) {
        case ShellFolderKind::Desktop:
            return value("Desktop");
        case ShellFolderKind::StartMenu:
            return value("Start Menu");
        case ShellFolderKind::Programs:
            return value("Programs");
        case ShellFolderKind::Startup:
            return value("Startup");
        case ShellFolderKind::QuickLaunch: {
            // Without "AppData" the suffix alone would be a path relative to
            // the root of the current drive: no folder instead.
            const std::string appData = value("AppData");
            return appData.empty() ? std::string() : appData + "\\Microsoft\\Internet Explorer\\Quick Launch";
        }
        }
        return {};
    }

    // The folders are the user's own and exist; nothing to prepare.
    bool prepareForLink(std::uint8_t, const std::string &) const override { return true; }

private:
    // A string value as stored (an expandable string is not expanded);
    // empty when absent.
    std::string value(const char *name) const
    {
        const std::wstring wideName = win::toUtf16(name);
        LONG rc = ERROR_MORE_DATA;
        for (int attempt = 0; attempt < 5; ++attempt) {
            DWORD type = 0;
            DWORD size = 0;
            rc = RegQueryValueExW(key_, wideName.c_str(), nullptr, &type, nullptr, &size);
            if (rc == ERROR_FILE_NOT_FOUND)
                return {};
            if (rc != ERROR_SUCCESS)
                throw Error(std::string("Cannot read '") + name +
                            "': " + win::errorText(static_cast<unsigned long>(rc)));
            if (type != REG_SZ && type != REG_EXPAND_SZ)
                throw Error(std::string("Invalid data type for '") + name + "'");
            std::vector<wchar_t> data(size / sizeof(wchar_t) + 1, L'\0');
            DWORD got = static_cast<DWORD>(data.size() * sizeof(wchar_t));
            rc = RegQueryValueExW(key_, wideName.c_str(), nullptr, &type,
                                  reinterpret_cast<BYTE *>(data.data()), &got);
            if (rc == ERROR_MORE_DATA)
                continue; // changed in between: read again
            if (rc != ERROR_SUCCESS)
                throw Error(std::string("Cannot read '") + name +
                            "': " + win::errorText(static_cast<unsigned long>(rc)));
            if (type != REG_SZ && type != REG_EXPAND_SZ)
                throw Error(std::string("Invalid data type for '") + name + "'");
            // The stored string need not end in a terminator, or may hold
            // several: it ends at the first one.
            std::wstring text(data.data(), got / sizeof(wchar_t));
            text.resize(std::wcslen(text.c_str()));
            return win::fromUtf16(text);
        }
        throw Error(std::string("Cannot read '") + name +
                    "': " + win::errorText(static_cast<unsigned long>(rc)));
    }

    HKEY key_;
};

} // namespace

std::unique_ptr<ShellFolders> openShellFolders()
{
    // Opened for reading only: nothing is written, and a key that the user
    // may read but not change still gives its folders.
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kKeyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return nullptr;
    return std::make_unique<RegistryShellFolders>(key);
}

} // namespace platform::shell
