#pragma once
// The one error type of the platform layer. Its text is UTF-8.
#include <stdexcept>
#include <string>

namespace platform
{

class Error : public std::runtime_error
{
public:
    explicit Error(const std::string &message) : std::runtime_error(message) {}
};

} // namespace platform
