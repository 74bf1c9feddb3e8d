#pragma once
// The current user's shell folders, behind one small interface with a
// backend per platform: freedesktop base and user directories here, the
// per-user "Shell Folders" registry key on Windows.
#include <cstdint>
#include <memory>
#include <string>

namespace platform::shell
{

// Between a folder, a sub-folder and a file name.
extern const char kPathSeparator;
// The characters after the last of which a path's file name starts.
extern const char kFileNameDelimiters[];

class ShellFolders
{
public:
    virtual ~ShellFolders() = default;

    // The folder's absolute path, or empty when the folder is absent or the
    // kind is not a ShellFolderKind. Throws platform::Error when the stored
    // value cannot be read as a path.
    virtual std::string folder(std::uint8_t kind) const = 0;

    // Called before a link is placed in the folder: makes a folder that the
    // platform expects to exist but that may be missing (the freedesktop
    // autostart folder). False when it cannot be made.
    virtual bool prepareForLink(std::uint8_t kind, const std::string &folder) const = 0;
};

// Null when the store of folder paths cannot be opened.
std::unique_ptr<ShellFolders> openShellFolders();

} // namespace platform::shell
