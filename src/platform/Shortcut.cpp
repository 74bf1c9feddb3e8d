// The three shortcut operations over the two backend parts: shell folders
// and the link object.
#include "platform/Shortcut.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/ShellFolders.h"
#include "platform/ShellLink.h"

namespace platform
{

namespace shell
{

LinkName linkNameFor(const std::string &targetPath, const std::string &linkName)
{
    LinkName result;
    if (targetPath.empty()) {
        result.description = "我的电脑";
    } else if (!linkName.empty()) {
        result.description = linkName;
    } else {
        const auto cut = targetPath.find_last_of(kFileNameDelimiters);
        result.description = cut == std::string::npos ? targetPath : targetPath.substr(cut + 1);
    }

    // The extension is replaced when the name has one, else appended.
    const std::string &name = result.description;
    const auto dot = name.find_last_of('.');
    const auto delimiter = name.find_last_of(kFileNameDelimiters);
    const bool hasExtension = dot != std::string::npos && (delimiter == std::string::npos || dot > delimiter);
    result.fileName = (hasExtension ? name.substr(0, dot) : name) + kLinkExtension;
    return result;
}

} // namespace shell

namespace
{

namespace fs = std::filesystem;

fs::path pathFromUtf8(const std::string &utf8)
{
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string joined(const std::string &folder, const std::string &subFolder, const std::string &fileName)
{
    std::string path = folder + shell::kPathSeparator;
    if (!subFolder.empty())
        path += subFolder + shell::kPathSeparator;
    return path + fileName;
}

// The file of the link the arguments name, or none when the shell folders
// cannot be read or the kind has no folder.
std::optional<fs::path> linkFile(const std::string &targetPath, const std::string &linkName,
                                 std::uint8_t folderKind, const std::string &subFolder)
{
    const auto folders = shell::openShellFolders();
    if (!folders)
        return std::nullopt;
    const std::string folder = folders->folder(folderKind);
    if (folder.empty())
        return std::nullopt;
    return pathFromUtf8(joined(folder, subFolder, shell::linkNameFor(targetPath, linkName).fileName));
}

} // namespace

bool CreateShortcut(const std::string &targetPath, const std::string &linkName, std::uint8_t folderKind,
                    const std::string &subFolder, const std::string &arguments)
{
    const auto link = shell::createShellLink();
    const auto folders = shell::openShellFolders();
    if (!folders)
        return false;

    const shell::LinkName name = shell::linkNameFor(targetPath, linkName);
    link->setPath(targetPath);
    link->setArguments(arguments);
    link->setDescription(name.description);

    const std::string folder = folders->folder(folderKind);
    if (folder.empty() || !folders->prepareForLink(folderKind, folder))
        return false;

    // A sub-folder is made when missing (one level) and used as it is when
    // it already exists, so that creating the same link twice works.
    if (!subFolder.empty()) {
        const fs::path sub = pathFromUtf8(folder + shell::kPathSeparator + subFolder);
        std::error_code ec;
        fs::create_directory(sub, ec);
        if (ec || !fs::is_directory(sub, ec))
            return false;
    }
    return link->save(joined(folder, subFolder, name.fileName));
}

bool DeleteShortcut(const std::string &targetPath, const std::string &linkName, std::uint8_t folderKind,
                    const std::string &subFolder)
{
    const auto path = linkFile(targetPath, linkName, folderKind, subFolder);
    if (!path)
        return false;

    // Only a file is deleted, never a directory that happens to stand there.
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(*path, ec);
    if (ec || !fs::exists(st) || fs::is_directory(st))
        return false;
    return fs::remove(*path, ec) && !ec;
}

bool ExistsShortcut(const std::string &targetPath, const std::string &linkName, std::uint8_t folderKind,
                    const std::string &subFolder)
{
    const auto path = linkFile(targetPath, linkName, folderKind, subFolder);
    if (!path)
        return false;

    std::error_code ec;
    const fs::file_status st = fs::status(*path, ec);
    return !ec && fs::exists(st) && !fs::is_directory(st);
}

} // namespace platform
