#pragma once
// Code page 936 (GBK), the code page of the settings file and of the
// byte sizes of text fields. UTF-8 is the other side of every conversion.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/Error.h"

namespace platform::gbk
{

// A character that GBK cannot hold, or bytes that are not valid GBK.
class EncodingError : public Error
{
public:
    using Error::Error;
};

// UTF-8 text to GBK bytes. Throws EncodingError naming the character that
// GBK cannot hold; never substitutes "?".
std::string fromUtf8(std::string_view utf8);

// GBK bytes to UTF-8 text. Throws EncodingError on bytes that are not GBK.
std::string toUtf8(std::string_view gbk);

// True when every character of the UTF-8 text has a GBK form.
bool canEncode(std::string_view utf8);

// At most maxBytes of a GBK byte string, never splitting a double-byte
// character: a cut that would fall inside one drops that whole character.
std::string cut(std::string_view gbk, std::size_t maxBytes);

} // namespace platform::gbk
