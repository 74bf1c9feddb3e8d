// GBK conversions over glibc iconv.
#include "platform/Gbk.h"

#include <cerrno>
#include <iconv.h>

#include "platform/GbkBackend.h"

namespace platform::gbk
{
namespace
{

class Converter
{
public:
    Converter(const char *to, const char *from) : cd_(iconv_open(to, from))
    {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw Error(std::string("iconv cannot convert from ") + from + " to " + to);
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    // Converts all of in; on an unconvertible or invalid sequence returns
    // false and sets badOffset to its position in the input.
    bool run(std::string_view in, std::string &out, std::size_t &badOffset)
    {
        out.clear();
        out.resize(in.size() * 4 + 16);
        char *src = const_cast<char *>(in.data());
        std::size_t srcLeft = in.size();
        char *dst = out.data();
        std::size_t dstLeft = out.size();
        while (srcLeft > 0) {
            if (iconv(cd_, &src, &srcLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1)) {
                if (errno == E2BIG) {
                    const std::size_t used = out.size() - dstLeft;
                    out.resize(out.size() * 2);
                    dst = out.data() + used;
                    dstLeft = out.size() - used;
                    continue;
                }
                badOffset = in.size() - srcLeft;
                return false;
            }
        }
        out.resize(out.size() - dstLeft);
        return true;
    }

    // Back to the initial state, after a conversion that failed halfway.
    void reset() { iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

private:
    iconv_t cd_;
};

} // namespace

std::string fromUtf8(std::string_view utf8)
{
    Converter conv("GBK", "UTF-8");
    std::string out;
    std::size_t bad = 0;
    if (!conv.run(utf8, out, bad))
        throw detail::unencodable(detail::utf8CharacterAt(utf8, bad));
    return out;
}

std::string toUtf8(std::string_view gbk)
{
    // One converter per thread: a database's texts may all be GBK, and
    // opening one costs more than converting a short text.
    thread_local Converter conv("UTF-8", "GBK");
    conv.reset();
    std::string out;
    std::size_t bad = 0;
    if (!conv.run(gbk, out, bad))
        throw detail::invalidGbk(bad);
    return out;
}

bool canEncode(std::string_view utf8)
{
    Converter conv("GBK", "UTF-8");
    std::string out;
    std::size_t bad = 0;
    return conv.run(utf8, out, bad);
}

} // namespace platform::gbk
