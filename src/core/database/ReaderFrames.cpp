/*
 * Cuts a byte stream into frames: next waits for the 5-byte header, checks its length against
 * MaxFrame, waits for the whole body, then hands out a Reader over it. That Reader points into
 * buffer_, so it is valid only until the next call, which may move or grow the bytes.
 */
#include "core/database/ReaderFrames.h"

#include <algorithm>

namespace frames
{

bool Input::fill(std::size_t n)
{
    // Keep what is unread at the front, then read until n bytes are there.
    if (start_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
        end_ -= start_;
        start_ = 0;
    }
    while (end_ < n) {
        // Reads at least 256 KiB at a time, so that small frames do not cost a read each.
        const std::size_t want = std::max<std::size_t>(n - end_, 256 << 10);
        if (buffer_.size() < end_ + want)
            buffer_.resize(end_ + want);
        const std::size_t got = read_(buffer_.data() + end_, buffer_.size() - end_);
        if (got == 0)
            return false;
        end_ += got;
    }
    return true;
}

bool Input::next(char &type, Reader &fields)
{
    if (end_ - start_ < 5 && !fill(5)) {
        if (end_ == start_)
            return false;
        throw Malformed();
    }
    type = buffer_[start_];
    std::uint32_t length;
    std::memcpy(&length, buffer_.data() + start_ + 1, 4);
    if (length > MaxFrame)
        throw Malformed();
    if (end_ - start_ < 5 + std::size_t(length) && !fill(5 + std::size_t(length)))
        throw Malformed();
    fields = Reader(buffer_.data() + start_ + 5, length);
    start_ += 5 + length;
    return true;
}

} // namespace frames
