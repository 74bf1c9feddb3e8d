#pragma once
// The link object behind a shortcut, behind one small interface with a
// backend per platform: a freedesktop desktop entry file here, a shell link
// (.lnk) on Windows.
#include <memory>
#include <string>

namespace platform::shell
{

// The extension of a link file on this platform, with its dot.
extern const char kLinkExtension[];

class ShellLink
{
public:
    virtual ~ShellLink() = default;

    virtual void setPath(const std::string &targetPath) = 0;
    virtual void setArguments(const std::string &arguments) = 0;
    virtual void setDescription(const std::string &description) = 0;

    // Writes the link file, replacing any file at linkPath, so that the path
    // holds either the old file or the complete new one. False when refused.
    virtual bool save(const std::string &linkPath) = 0;
};

// Throws platform::Error when the link object cannot be made.
std::unique_ptr<ShellLink> createShellLink();

// The name of a link and of its file, worked out from the operations'
// arguments: description is the link name, fileName the link name with its
// extension set to kLinkExtension.
struct LinkName {
    std::string description;
    std::string fileName;
};
LinkName linkNameFor(const std::string &targetPath, const std::string &linkName);

} // namespace platform::shell
