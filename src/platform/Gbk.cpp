// Backend-independent parts of the GBK module.
#include "platform/Gbk.h"

namespace platform::gbk {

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
