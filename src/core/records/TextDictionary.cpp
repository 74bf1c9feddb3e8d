/*
 * Stores each distinct text once and gives it a dense code, with code 0 always the empty text that
 * reset adds. add hashes the text, probes the slot table linearly and compares a slot's stored
 * hash byte before reading any text. On a miss it appends the text to the last page and records
 * the code in a slot. The table stays a power of two in size and at most three quarters full.
 */
#include "core/records/TextDictionary.h"

#include <QString>
#include <atomic>
#include <cstring>
#include <limits>

#include "core/work/AppError.h"

namespace
{

// A power of two, so that slots_.size() - 1 works as the probe mask.
constexpr std::size_t FirstSlots = 64;

std::uint64_t nextGeneration()
{
    static std::atomic<std::uint64_t> next{1};
    // Relaxed order is enough: only distinct values matter. Counting from 1 keeps every generation
    // apart from the member's initial 0.
    return next.fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t load8(const char *p)
{
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

std::uint64_t load4(const char *p)
{
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

// A quick hash for short texts: eight bytes at a time, the last eight (or
// four) overlapping those before.
std::uint64_t hashOf(std::string_view text)
{
    constexpr std::uint64_t K = 0x9E3779B97F4A7C15u;
    const char *p = text.data();
    const std::size_t n = text.size();
    std::uint64_t h = n * K;
    auto mix = [&](std::uint64_t w) {
        h = (h ^ w) * K;
        h ^= h >> 29;
    };
    if (n >= 8) {
        // Loads every full word before the last eight bytes, then the last eight, which may
        // overlap. For n = 12 that is bytes 0..7, then 4..11; for n = 8 the loop is skipped and
        // one load covers all.
        for (std::size_t i = 0; i + 8 < n; i += 8)
            mix(load8(p + i));
        mix(load8(p + n - 8));
    } else if (n >= 4) {
        // For 4 to 7 bytes, the first and last four overlap and fill the high and low halves of
        // one word.
        mix(load4(p) << 32 | load4(p + n - 4));
    } else if (n > 0) {
        mix(std::uint64_t(static_cast<unsigned char>(p[0])) << 16 |
            std::uint64_t(static_cast<unsigned char>(p[n / 2])) << 8 | static_cast<unsigned char>(p[n - 1]));
    }
    h *= 0xFF51AFD7ED558CCDu;
    return h ^ (h >> 32);
}

// The slot's top byte: the hash's top byte.
std::uint32_t tagOf(std::uint64_t hash)
{
    return std::uint32_t(hash >> 56) << 24;
}

} // namespace

void TextPage::add(std::string_view s)
{
    // ends holds 32-bit offsets, so the page's whole buffer must stay within that range.
    if (chars.size() + s.size() > std::numeric_limits<std::uint32_t>::max())
        throw AppError(QStringLiteral("Too much text"));
    chars.append(s);
    ends.push_back(std::uint32_t(chars.size()));
}

TextDictionary::TextDictionary()
{
    reset();
}

void TextDictionary::reset()
{
    pages_.clear();
    slots_.assign(FirstSlots, 0);
    size_ = 0;
    generation_ = nextGeneration();
    // Gives the empty text code 0 and opens the first page.
    add({});
}

void TextDictionary::dropLookup()
{
    // Swapping with an empty vector releases the capacity, which clear() would keep.
    std::vector<std::uint32_t>().swap(slots_);
}

std::uint32_t TextDictionary::add(std::string_view text)
{
    const std::uint64_t hash = hashOf(text);
    const std::uint32_t tag = tagOf(hash);
    const std::size_t mask = slots_.size() - 1;
    // The table is never more than three quarters full, so a free slot always ends the probe.
    for (std::size_t i = std::size_t(hash) & mask;; i = (i + 1) & mask) {
        const std::uint32_t slot = slots_[i];
        if (slot == 0)
            break;
        if ((slot & 0xFF000000u) == tag) {
            const std::uint32_t code = (slot & 0xFFFFFFu) - 1;
            if (this->text(code) == text)
                return code;
        }
    }

    const std::uint32_t code = size_;
    // Codes 0, 4096, 8192, ... open a new page, so a code's page is code >> PageShift.
    if ((code & (PageSize - 1)) == 0) {
        // A full page sheds its spare room. The next one grows as texts
        // come, which may be slowly: a firm's new drugs are few.
        if (!pages_.empty())
            pages_.back().chars.shrink_to_fit();
        pages_.emplace_back();
    }
    pages_.back().add(text);
    ++size_;
    // With 64 slots, the 49th text gives 196 > 192. The table doubles to 128, and grow places
    // every code, this one included, so place is not called again here.
    if (std::size_t(size_) * 4 > slots_.size() * 3)
        grow();
    else
        place(code, hash);
    return code;
}

void TextDictionary::place(std::uint32_t code, std::uint64_t hash)
{
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = std::size_t(hash) & mask;
    while (slots_[i] != 0)
        i = (i + 1) & mask;
    slots_[i] = tagOf(hash) | (code + 1);
}

void TextDictionary::grow()
{
    slots_.assign(slots_.size() * 2, 0);
    for (std::uint32_t code = 0; code < size_; ++code)
        place(code, hashOf(text(code)));
}

std::size_t TextDictionary::memoryUsage() const
{
    std::size_t n = pages_.capacity() * sizeof(TextPage) + slots_.capacity() * sizeof(std::uint32_t);
    for (const TextPage &p : pages_)
        n += p.memoryUsage();
    return n;
}
