#pragma once
// The distinct texts of a store column, each held once and known by a code:
// 0 is the empty text, then 1, 2, ... in order of arrival. A firm's drugs,
// makers, suppliers and units repeat over hundreds of thousands of rows, so
// a cell needs only its code. The texts lie in pages of 4096, so the
// dictionary grows without large reallocations; an open hash table of codes
// finds the code of a text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Texts side by side in one buffer, each known by where it ends.
struct TextPage {
    std::vector<std::uint32_t> ends;
    std::string chars;

    std::size_t size() const { return ends.size(); }
    std::string_view text(std::size_t i) const
    {
        const std::uint32_t start = i == 0 ? 0 : ends[i - 1];
        return std::string_view(chars.data() + start, ends[i] - start);
    }
    // Throws AppError past 4 GB of text.
    void add(std::string_view s);
    void clear()
    {
        ends.clear();
        chars.clear();
    }
    std::size_t memoryUsage() const { return ends.capacity() * sizeof(std::uint32_t) + chars.capacity(); }
};

class TextDictionary
{
public:
    static constexpr int PageShift = 12;
    static constexpr std::uint32_t PageSize = 1u << PageShift;
    // Codes fit in three bytes (and code + 1 in a slot's 24 bits).
    static constexpr std::uint32_t MaxSize = (1u << 24) - 1;

    TextDictionary();

    // The text's code; a new text is added. Needs the lookup (not after
    // dropLookup) and room (size() < MaxSize).
    std::uint32_t add(std::string_view text);
    std::string_view text(std::uint32_t code) const
    {
        return pages_[code >> PageShift].text(code & (PageSize - 1));
    }
    std::uint32_t size() const { return size_; }

    // A number no other dictionary of the process has had: a code means the
    // same text for as long as the generation stays.
    std::uint64_t generation() const { return generation_; }
    // Forgets every text but the empty one, in a new generation.
    void reset();
    // Frees the hash table once no text is to be added: the texts stay
    // readable. reset() brings it back.
    void dropLookup();

    std::size_t memoryUsage() const;

private:
    void grow();
    void place(std::uint32_t code, std::uint64_t hash);

    std::vector<TextPage> pages_;
    // Open addressing, linear probing: 0 for a free slot, else the top byte
    // of the text's hash above code + 1 (24 bits), so that most probes of
    // other texts end without a look at their bytes.
    std::vector<std::uint32_t> slots_;
    std::uint32_t size_ = 0;
    std::uint64_t generation_ = 0;
};
