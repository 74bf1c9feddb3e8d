#include "core/database/ReaderFrames.h"

namespace frames
{

bool Input::fill(std::size_t n)
{
    // Keep what is unread at the front, then read until n bytes are there.
    if (start_ > 0) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    while (buffer_.size() < n) {
        const std::size_t have = buffer_.size();
        const std::size_t want = std::max<std::size_t>(n - have, 256 << 10);
        buffer_.resize(have + want);
        const std::size_t got = read_(buffer_.data() + have, want);
        buffer_.resize(have + got);
        if (got == 0)
            return false;
    }
    return true;
}

bool Input::next(char &type, Reader &fields)
{
    if (buffer_.size() - start_ < 5 && !fill(5)) {
        if (buffer_.size() == start_)
            return false;
        throw Malformed();
    }
    type = buffer_[start_];
    std::uint32_t length;
    std::memcpy(&length, buffer_.data() + start_ + 1, 4);
    if (length > MaxFrame)
        throw Malformed();
    if (buffer_.size() - start_ < 5 + std::size_t(length) && !fill(5 + std::size_t(length)))
        throw Malformed();
    fields = Reader(buffer_.data() + start_ + 5, length);
    start_ += 5 + length;
    return true;
}

} // namespace frames
