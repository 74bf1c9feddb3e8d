#pragma once
// An INI file with the rules of the Windows private-profile functions.
// Bytes in, bytes out: section names, key names and values are the file's
// own bytes (code page 936 for this program). Every read goes to the file,
// every write goes straight to it; nothing is cached.
//
// Reading rules: "[name]" opens a section, "key=value" holds a value, a line
// starting with ";" is a comment. Section and key names match without regard
// to ASCII letter case; blanks around the name, "=" and the value are
// ignored; a value enclosed in a pair of double (or single) quotes loses
// them. A missing file, section or key gives the default. The first of
// duplicate sections or keys counts.
//
// Writing rules: the key's line is replaced (or added at the end of its
// section, or the section is added at the end of the file); every other line
// stays as it was. The file is replaced atomically (temporary file beside
// it, then rename), so a failed write leaves it byte for byte as it was and
// throws Error("Unable to write to <path>").
#include <optional>
#include <string>
#include <string_view>

#include "platform/Error.h"

namespace platform
{

class IniFile
{
public:
    // Longest text a text read gives, in bytes (the reader's buffer holds
    // 2048 including the terminator).
    static constexpr std::size_t maxTextBytes = 2047;

    // path: the file's full path (UTF-8). Opening reads and creates nothing.
    explicit IniFile(std::string path);
    const std::string &path() const noexcept { return path_; }

    // The stored value with blanks and a quote pair removed, not shortened;
    // nullopt when the file, the section or the key is missing.
    std::optional<std::string> readValue(std::string_view section, std::string_view key) const;

    // Text: at most maxTextBytes, never splitting a double-byte character.
    std::string readString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;
    // Writes the text so that it reads back unchanged: as it is, or in
    // double quotes when it has blanks or quotes at either end. An empty
    // text is written as "Key=". A text holding a line break or a zero byte
    // cannot be carried and throws Error (the file is not touched).
    void writeString(std::string_view section, std::string_view key, std::string_view value);

    // Decimal, "0x"/"0X" hex (longer than two characters) or "$" hex; any
    // other text, or a missing key, gives the default.
    int readInteger(std::string_view section, std::string_view key, int defaultValue) const;
    void writeInteger(std::string_view section, std::string_view key, int value);

    // An integer with default 1 or 0; true when not 0. Written as "1"/"0".
    bool readBool(std::string_view section, std::string_view key, bool defaultValue) const;
    void writeBool(std::string_view section, std::string_view key, bool value);

    // Any bytes of any length (the scrambled password), in a storage form
    // that keeps plain values plain; see IniFile.cpp. Not shortened.
    std::string readBytes(std::string_view section, std::string_view key,
                          std::string_view defaultValue) const;
    void writeBytes(std::string_view section, std::string_view key, std::string_view value);

private:
    // Sets key to the exact stored text (already in its storage form).
    void writeRaw(std::string_view section, std::string_view key, std::string_view stored);

    std::string path_;
};

// The integer reading rule of readInteger; nullopt for a text that is not an
// integer (or does not fit in 32 bits).
std::optional<int> parseIniInteger(std::string_view text);

namespace ini_backend
{

enum class ReadStatus { Ok, Missing, Unreadable };

// Reads the whole file into content.
ReadStatus readFile(const std::string &path, std::string &content);

// Replaces the file with content atomically: a temporary file in the same
// folder, flushed to disk, then renamed over it. An existing file keeps its
// permissions; a new one is readable by its owner only. On failure the file
// is untouched, the temporary file is removed, and
// Error("Unable to write to <path>") is thrown.
void replaceFile(const std::string &path, std::string_view content);

} // namespace ini_backend

} // namespace platform
