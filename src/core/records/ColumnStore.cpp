#include "core/records/ColumnStore.h"

#include <limits>

#include "core/work/AppError.h"
#include "core/text/GbkCut.h"

namespace
{

// What a dictionary entry costs beyond the text's bytes and end offset: its
// share of the hash table (between 5 and 11 bytes as the table fills).
constexpr std::int64_t EntryShare = 8;

} // namespace

void ColumnStore::addColumn(FieldKind kind, int size, bool plain)
{
    Column c;
    c.kind = kind;
    c.size = size;
    if (kind == FieldKind::Text) {
        c.dictionary = std::make_unique<TextDictionary>();
        if (plain) {
            c.plain = true;
            c.dictionary->dropLookup();
        }
    }
    columns_.push_back(std::move(c));
}

void ColumnStore::choosePlain(Column &c)
{
    // Decided between blocks: a block holds codes or texts, not both.
    if (c.plain || (c.saved >= 0 && c.dictionary->size() <= TextDictionary::MaxSize - BlockRows))
        return;
    c.plain = true;
    c.dictionary->dropLookup();
}

void ColumnStore::startTexts(Column &c, Block &b, Block *last)
{
    if (c.plain) {
        std::size_t lastChars = 0;
        if (last && last->width == 0) {
            lastChars = last->texts.chars.size();
            last->texts.chars.shrink_to_fit();
        }
        b.width = 0;
        b.texts.ends.reserve(BlockRows);
        b.texts.chars.reserve(lastChars + lastChars / 8);
    } else {
        // Codes only grow: the last block's width is the likely one.
        b.width = last && last->width > 0 ? last->width : 1;
        b.codes.resize(std::size_t(BlockRows * b.width));
    }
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
        auto b = std::make_unique<Block>();
        if (c.kind == FieldKind::Text) {
            choosePlain(c);
            startTexts(c, *b, c.blocks.empty() ? nullptr : c.blocks.back().get());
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
        if (c.kind != FieldKind::Text)
            continue;
        choosePlain(c);
        // No row refers to the dictionary any more: a large one starts over,
        // and a column that holds its texts plainly needs none.
        if (c.plain || c.dictionary->memoryUsage() > KeptDictionaryBytes) {
            c.dictionary->reset();
            c.saved = 0;
            c.lastCode = 0;
            if (c.plain)
                c.dictionary->dropLookup();
        }
        if (c.plain != (b.width == 0)) {
            b = Block();
            startTexts(c, b, nullptr);
        } else if (c.plain) {
            b.texts.clear();
        } else if (c.dictionary->size() == 1) {
            b.width = 1;
        }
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
        addCut(c, {});
    else
        b.numbers.push_back(0);
}

void ColumnStore::widen(Block &b, int i, int width)
{
    std::vector<std::uint8_t> wider(std::size_t(BlockRows * width));
    for (int j = 0; j < i; ++j) {
        const std::uint32_t c = codeAt(b, j);
        for (int k = 0; k < width; ++k)
            wider[std::size_t(j * width + k)] = std::uint8_t(c >> (8 * k));
    }
    b.codes = std::move(wider);
    b.width = width;
}

void ColumnStore::addCut(Column &c, std::string_view text)
{
    Block &b = *c.blocks.back();
    if (b.width == 0) {
        b.texts.add(text);
        return;
    }
    const std::uint32_t known = c.dictionary->size();
    const std::uint32_t code = c.dictionary->text(c.lastCode) == text ? c.lastCode : c.dictionary->add(text);
    c.lastCode = code;
    addCode(b, rows_ & (BlockRows - 1), code);
    // Against a plain block (the text's bytes and an end offset): the code,
    // and for a new text its entry.
    const auto plainBytes = std::int64_t(text.size() + sizeof(std::uint32_t));
    c.saved += plainBytes - b.width;
    if (code == known)
        c.saved -= plainBytes + EntryShare;
}

void ColumnStore::addUtf8(int column, const char *s, std::size_t n)
{
    Column &c = columns_[std::size_t(column)];
    if (n <= std::size_t(c.size) || gbkBound(s, n) <= std::size_t(c.size)) {
        addCut(c, std::string_view(s, n));
    } else if (const std::size_t keep = gbkKeep(s, n, c.size); keep != std::string::npos) {
        addCut(c, std::string_view(s, keep));
    } else {
        scratch_ = cutToGbk(std::string(s, n), c.size);
        addCut(c, scratch_);
    }
}

void ColumnStore::addUtf16(int column, const char16_t *s, std::size_t n)
{
    Column &c = columns_[std::size_t(column)];
    scratch_.clear();
    if (gbkBound(s, n) <= std::size_t(c.size)) {
        appendUtf8(scratch_, s, n);
    } else if (const std::size_t keep = gbkKeep(s, n, c.size); keep != std::string::npos) {
        appendUtf8(scratch_, s, keep);
    } else {
        std::string utf8;
        appendUtf8(utf8, s, n);
        scratch_ = cutToGbk(utf8, c.size);
    }
    addCut(c, scratch_);
}

std::size_t ColumnStore::memoryUsage() const
{
    std::size_t n = 0;
    for (const Column &c : columns_) {
        for (const auto &b : c.blocks)
            n += sizeof(Block) + b->numbers.capacity() * sizeof(std::int64_t) + b->codes.capacity() +
                 b->texts.memoryUsage();
        if (c.dictionary)
            n += sizeof(TextDictionary) + c.dictionary->memoryUsage();
    }
    return n;
}
