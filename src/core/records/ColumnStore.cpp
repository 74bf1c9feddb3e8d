#include "core/records/ColumnStore.h"

#include <limits>

#include "core/work/AppError.h"
#include "core/text/GbkCut.h"

void ColumnStore::addColumn(FieldKind kind, int size)
{
    Column c;
    c.kind = kind;
    c.size = size;
    columns_.push_back(std::move(c));
}

std::string_view ColumnStore::text(int column, int row) const
{
    const Block &b = block(column, row);
    const int i = row & (BlockRows - 1);
    const std::uint32_t start = i == 0 ? 0 : b.ends[std::size_t(i - 1)];
    return std::string_view(b.chars).substr(start, b.ends[std::size_t(i)] - start);
}

void ColumnStore::beginRow()
{
    // A new block in every column when the last one is full (a cleared
    // store fills its kept block again).
    if ((rows_ & (BlockRows - 1)) != 0 || (rows_ == 0 && !columns_.empty() && !columns_[0].blocks.empty()))
        return;
    if (rows_ == std::numeric_limits<int>::max() - BlockRows)
        throw AppError(QStringLiteral("Too many rows"));
    for (Column &c : columns_) {
        std::size_t lastChars = 0;
        if (!c.blocks.empty()) {
            Block &last = *c.blocks.back();
            lastChars = last.chars.size();
            last.chars.shrink_to_fit();
        }
        auto b = std::make_unique<Block>();
        if (c.kind == FieldKind::Text) {
            b->ends.reserve(BlockRows);
            b->chars.reserve(lastChars + lastChars / 8);
        } else {
            b->numbers.reserve(BlockRows);
        }
        c.blocks.push_back(std::move(b));
    }
}

void ColumnStore::clear()
{
    for (Column &c : columns_) {
        if (c.blocks.size() > 1)
            c.blocks.resize(1);
        if (c.blocks.empty())
            continue;
        Block &b = *c.blocks.front();
        b.nulls.fill(0);
        b.numbers.clear();
        b.ends.clear();
        b.chars.clear();
    }
    rows_ = 0;
}

void ColumnStore::setNull(int column)
{
    Column &c = columns_[std::size_t(column)];
    Block &b = *c.blocks.back();
    const int i = rows_ & (BlockRows - 1);
    b.nulls[std::size_t(i >> 6)] |= std::uint64_t(1) << (i & 63);
    if (c.kind == FieldKind::Text)
        b.ends.push_back(std::uint32_t(b.chars.size()));
    else
        b.numbers.push_back(0);
}

void ColumnStore::endText(Block &b)
{
    if (b.chars.size() > std::numeric_limits<std::uint32_t>::max())
        throw AppError(QStringLiteral("Too much text"));
    b.ends.push_back(std::uint32_t(b.chars.size()));
}

void ColumnStore::addUtf8(int column, const char *s, std::size_t n)
{
    Column &c = columns_[std::size_t(column)];
    Block &b = *c.blocks.back();
    if (n <= std::size_t(c.size) || gbkBound(s, n) <= std::size_t(c.size))
        b.chars.append(s, n);
    else if (const std::size_t keep = gbkKeep(s, n, c.size); keep != std::string::npos)
        b.chars.append(s, keep);
    else
        b.chars += cutToGbk(std::string(s, n), c.size);
    endText(b);
}

void ColumnStore::addUtf16(int column, const char16_t *s, std::size_t n)
{
    Column &c = columns_[std::size_t(column)];
    Block &b = *c.blocks.back();
    if (gbkBound(s, n) <= std::size_t(c.size)) {
        appendUtf8(b.chars, s, n);
    } else if (const std::size_t keep = gbkKeep(s, n, c.size); keep != std::string::npos) {
        appendUtf8(b.chars, s, keep);
    } else {
        std::string utf8;
        appendUtf8(utf8, s, n);
        b.chars += cutToGbk(utf8, c.size);
    }
    endText(b);
}

std::size_t ColumnStore::memoryUsage() const
{
    std::size_t n = 0;
    for (const Column &c : columns_)
        for (const auto &b : c.blocks)
            n += sizeof(Block) + b->numbers.capacity() * sizeof(std::int64_t) +
                 b->ends.capacity() * sizeof(std::uint32_t) + b->chars.capacity();
    return n;
}
