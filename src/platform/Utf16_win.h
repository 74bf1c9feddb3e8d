#pragma once
// UTF-8 <-> UTF-16 for the wide Windows functions. Internal to the Windows
// backends of the platform layer.
#include <string>
#include <string_view>

namespace platform::win
{

// Throws platform::Error on text that is not valid UTF-8 / UTF-16.
std::wstring toUtf16(std::string_view utf8);
std::string fromUtf16(std::wstring_view utf16);

// The text of a Windows error code (GetLastError()), in UTF-8.
std::string errorText(unsigned long code);

} // namespace platform::win
