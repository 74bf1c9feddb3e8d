// The link object on a freedesktop system: a desktop entry file.
//
//   [Desktop Entry]
//   Type=Application
//   Name=<description>
//   Exec="<target path>" <arguments>
#include "platform/ShellLink.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::shell
{

const char kLinkExtension[] = ".desktop";

namespace
{

// The escapes of a desktop entry's string values, so that no value can run
// into the next line or lose its leading blank.
std::string escapeValue(std::string_view value)
{
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case ' ':
            out += i == 0 ? "\\s" : " ";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The Exec line before value escaping: the target as one quoted argument
// (", `, $ and \ escaped by a backslash), then the arguments as given.
// A "%" would start a field code; it is doubled to stay a literal "%".
std::string execLine(const std::string &target, const std::string &arguments)
{
    std::string out = "\"";
    for (const char c : target) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            out += '\\';
        if (c == '%')
            out += '%';
        out += c;
    }
    out += '"';
    if (!arguments.empty()) {
        out += ' ';
        for (const char c : arguments) {
            if (c == '%')
                out += '%';
            out += c;
        }
    }
    return out;
}

bool writeAll(int fd, const std::string &data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

class DesktopEntryLink : public ShellLink
{
public:
    void setPath(const std::string &targetPath) override { target_ = targetPath; }
    void setArguments(const std::string &arguments) override { arguments_ = arguments; }
    void setDescription(const std::string &description) override { description_ = description; }

    // Written to a temporary file beside the link and renamed over it: a
    // reader sees the old entry or the whole new one, and a failed write
    // leaves nothing behind. The rename replaces a file or a symbolic link
    // at the path itself, never what a link points to.
    bool save(const std::string &linkPath) override
    {
        const std::string content = "[Desktop Entry]\nType=Application\nName=" + escapeValue(description_) +
                                    "\nExec=" + escapeValue(execLine(target_, arguments_)) + "\n";

        const auto slash = linkPath.find_last_of('/');
        const std::string folder = slash == std::string::npos ? std::string() : linkPath.substr(0, slash + 1);
        std::string temp = folder + ".shortcut-XXXXXX";
        const int fd = mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0)
            return false;
        // Launchers on a desktop run only when marked executable.
        bool ok = fchmod(fd, 0755) == 0 && writeAll(fd, content) && fsync(fd) == 0;
        ok = close(fd) == 0 && ok;
        ok = ok && rename(temp.c_str(), linkPath.c_str()) == 0;
        if (!ok)
            unlink(temp.c_str());
        return ok;
    }

private:
    std::string target_;
    std::string arguments_;
    std::string description_;
};

} // namespace

std::unique_ptr<ShellLink> createShellLink()
{
    return std::make_unique<DesktopEntryLink>();
}

} // namespace platform::shell
