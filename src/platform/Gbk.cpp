// Backend-independent parts of the GBK module.
#include "platform/Gbk.h"

#include <string>

#include "platform/GbkBackend.h"

namespace platform::gbk
{

std::string cut(std::string_view gbk, std::size_t maxBytes)
{
    if (gbk.size() <= maxBytes)
        return std::string(gbk);
    // Walk whole characters: a lead byte 0x81..0xFE starts a double-byte one.
    std::size_t pos = 0;
    while (pos < maxBytes) {
        const auto c = static_cast<unsigned char>(gbk[pos]);
        const std::size_t len = (c >= 0x81 && c <= 0xFE && pos + 1 < gbk.size()) ? 2 : 1;
        if (pos + len > maxBytes)
            break;
        pos += len;
    }
    return std::string(gbk.substr(0, pos));
}

} // namespace platform::gbk

namespace platform::gbk::detail
{

std::string_view utf8CharacterAt(std::string_view utf8, std::size_t offset)
{
    const auto lead = static_cast<unsigned char>(utf8[offset]);
    std::size_t length = 1; // ASCII, or a stray byte on its own
    if ((lead >> 5) == 0x6)
        length = 2;
    else if ((lead >> 4) == 0xE)
        length = 3;
    else if ((lead >> 3) == 0x1E)
        length = 4;
    return utf8.substr(offset, length);
}

EncodingError unencodable(std::string_view character)
{
    return EncodingError("The character \"" + std::string(character) +
                         "\" cannot be stored in code page 936 (GBK)");
}

EncodingError invalidGbk(std::size_t offset)
{
    return EncodingError("Invalid GBK byte sequence at byte " + std::to_string(offset));
}

} // namespace platform::gbk::detail
