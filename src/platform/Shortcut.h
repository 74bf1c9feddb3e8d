#pragma once
// Shortcuts to a file in one of the current user's shell folders (desktop,
// Start menu, programs, Startup, Quick Launch). The program uses them to
// start at log-on: its own shortcut in the Startup folder.
//
// Link name: "我的电脑" for an empty target path; else the link name
// argument when not empty; else the target's file name. The link file name
// is the link name with its extension set to this platform's link
// extension (".desktop" for a freedesktop desktop entry, ".lnk" on
// Windows). All strings are UTF-8.
#include <cstdint>
#include <string>

namespace platform
{

enum class ShellFolderKind : std::uint8_t {
    Desktop = 0,
    StartMenu = 1,
    Programs = 2,
    Startup = 3,
    QuickLaunch = 4
};

// Saves a link to targetPath with the given arguments in the folder of the
// kind (in its sub-folder when one is named, made when missing). Returns
// true when the link file was saved, replacing any file there; false when
// the kind has no folder or the save is refused. Throws platform::Error
// when the link object cannot be made or a stored folder is not a path.
bool CreateShortcut(const std::string &targetPath, const std::string &linkName, std::uint8_t folderKind,
                    const std::string &subFolder, const std::string &arguments);

// Deletes the link file. True when a file was deleted; false when there was
// none (or a directory stands there), or the kind has no folder. A sub-folder
// is left in place.
bool DeleteShortcut(const std::string &targetPath, const std::string &linkName, std::uint8_t folderKind,
                    const std::string &subFolder);

// True when a file, not a directory, is at the link path.
bool ExistsShortcut(const std::string &targetPath, const std::string &linkName, std::uint8_t folderKind,
                    const std::string &subFolder);

} // namespace platform
