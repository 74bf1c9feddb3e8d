#pragma once
// What the GBK backends (iconv, Windows code pages) share: the UTF-8
// character at a position and the texts of their conversion errors.
#include <cstddef>
#include <string_view>

#include "platform/Gbk.h"

namespace platform::gbk::detail
{

// The UTF-8 sequence that starts at offset, cut short at the end of text.
std::string_view utf8CharacterAt(std::string_view utf8, std::size_t offset);

// A character of the UTF-8 text that GBK cannot hold.
EncodingError unencodable(std::string_view character);

// Bytes from offset on that are not GBK.
EncodingError invalidGbk(std::size_t offset);

} // namespace platform::gbk::detail
