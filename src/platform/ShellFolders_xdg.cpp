// Shell folders on a freedesktop system:
//   Desktop              the XDG desktop directory (user-dirs.dirs, else ~/Desktop)
//   StartMenu, Programs  $XDG_DATA_HOME/applications (~/.local/share/applications)
//   Startup              $XDG_CONFIG_HOME/autostart (~/.config/autostart)
//   QuickLaunch          none
#include "platform/ShellFolders.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Shortcut.h"

namespace platform::shell
{

const char kPathSeparator = '/';
// A Windows path handed to us still yields its file name.
const char kFileNameDelimiters[] = "\\:/";

namespace
{

std::string homeDirectory()
{
    if (const char *home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        return home;
    std::vector<char> buffer(16384);
    passwd pw{};
    passwd *found = nullptr;
    if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

// An XDG base directory: the variable when it holds an absolute path (a
// relative one is invalid and ignored), else its default under home.
std::string baseDirectory(const char *variable, const std::string &home, const char *defaultUnderHome)
{
    if (const char *value = std::getenv(variable); value != nullptr && value[0] == '/')
        return value;
    return home.empty() ? std::string() : home + defaultUnderHome;
}

bool isDirectory(const std::string &path)
{
    struct stat st {
    };
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes the directory unless it is there already; its parent must exist.
bool makeDirectory(const std::string &path)
{
    if (isDirectory(path))
        return true;
    return (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) && isDirectory(path);
}

// The value of XDG_DESKTOP_DIR in user-dirs.dirs, in the file's own form: a
// double-quoted path that is absolute or starts with $HOME, shell escapes
// allowed inside the quotes. Lines of any other form are skipped.
std::optional<std::string> desktopFromUserDirs(const std::string &configHome, const std::string &home)
{
    std::ifstream file(configHome + "/user-dirs.dirs");
    std::optional<std::string> result;
    std::string line;
    while (std::getline(file, line)) {
        std::size_t i = line.find_first_not_of(" \t");
        const std::string key = "XDG_DESKTOP_DIR";
        if (i == std::string::npos || line.compare(i, key.size(), key) != 0)
            continue;
        i = line.find_first_not_of(" \t", i + key.size());
        if (i == std::string::npos || line[i] != '=')
            continue;
        i = line.find_first_not_of(" \t", i + 1);
        if (i == std::string::npos || line[i] != '"')
            continue;
        ++i;

        std::string path;
        if (line.compare(i, 5, "$HOME") == 0 && (line[i + 5] == '/' || line[i + 5] == '"')) {
            if (home.empty())
                continue;
            path = home;
            i += 5;
        } else if (line[i] != '/') {
            continue;
        }
        bool closed = false;
        for (; i < line.size(); ++i) {
            if (line[i] == '"') {
                closed = true;
                break;
            }
            if (line[i] == '\\' && i + 1 < line.size())
                ++i;
            path += line[i];
        }
        if (!closed)
            continue;
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        result = path;
    }
    return result;
}

class XdgShellFolders : public ShellFolders
{
public:
    XdgShellFolders()
        : home_(homeDirectory()), configHome_(baseDirectory("XDG_CONFIG_HOME", home_, "/.config")),
          dataHome_(baseDirectory("XDG_DATA_HOME", home_, "/.local/share"))
    {
    }

    std::string folder(std::uint8_t kind) const override
    {
        switch (static_cast<ShellFolderKind>(kind)) {
        case ShellFolderKind::Desktop:
            if (auto desktop = desktopFromUserDirs(configHome_, home_))
                return *desktop;
            return home_.empty() ? std::string() : home_ + "/Desktop";
        case ShellFolderKind::StartMenu:
        case ShellFolderKind::Programs:
            return dataHome_.empty() ? std::string() : dataHome_ + "/applications";
        case ShellFolderKind::Startup:
            return configHome_.empty() ? std::string() : configHome_ + "/autostart";
        case ShellFolderKind::QuickLaunch:
            return {};
        }
        return {};
    }

    // A fresh account often has no autostart folder, or not even a config
    // folder: both are made (the latter only when its own parent exists), as
    // a desktop would, so that placing the log-on link does not silently
    // fail. Other folders are taken as they are.
    bool prepareForLink(std::uint8_t kind, const std::string &folder) const override
    {
        if (static_cast<ShellFolderKind>(kind) != ShellFolderKind::Startup)
            return true;
        if (isDirectory(folder))
            return true;
        return makeDirectory(configHome_) && makeDirectory(folder);
    }

private:
    std::string home_;
    std::string configHome_;
    std::string dataHome_;
};

} // namespace

std::unique_ptr<ShellFolders> openShellFolders()
{
    return std::make_unique<XdgShellFolders>();
}

} // namespace platform::shell
