#pragma once
// The rows of a query in memory, column by column: per field, blocks of
// 4096 rows; in each block a null bitmap and either 64-bit numbers
// (decimal units, date-time milliseconds) or the texts. A text column keeps
// its distinct texts once, in a dictionary, and a block holds each cell's
// code in one to three bytes, as many as its largest code needs. A column
// whose texts hardly repeat (batch numbers, say) stops paying for its
// dictionary: from the next block on, its blocks hold the UTF-8 bytes of
// their texts with end offsets. No per-cell objects, and blocks keep growth
// local: no large reallocation while rows arrive.
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/records/RecordFields.h"
#include "core/records/TextDictionary.h"

class ColumnStore
{
public:
    static constexpr int BlockShift = 12;
    static constexpr int BlockRows = 1 << BlockShift;

    // One column per field: its kind, and for texts the size in GBK bytes
    // that values are cut to. A plain text column keeps no dictionary: for
    // a store whose blocks are handed on at once.
    void addColumn(FieldKind kind, int size, bool plain = false);
    int columnCount() const { return int(columns_.size()); }
    int rows() const { return rows_; }

    bool isNull(int column, int row) const
    {
        const int i = row & (BlockRows - 1);
        return (block(column, row).nulls[std::size_t(i >> 6)] >> (i & 63)) & 1;
    }
    std::int64_t number(int column, int row) const
    {
        return block(column, row).numbers[std::size_t(row & (BlockRows - 1))];
    }
    // Valid until the next value is added.
    std::string_view text(int column, int row) const
    {
        const Block &b = block(column, row);
        const int i = row & (BlockRows - 1);
        return b.width == 0 ? b.texts.text(std::size_t(i))
                            : columns_[std::size_t(column)].dictionary->text(codeAt(b, i));
    }

    // For a reader that handles each distinct text once: the code of a
    // text cell (a NULL has the empty text's), or NoCode where the block
    // holds its texts plainly. Within one generation of the column an equal
    // code is an equal text; the generation changes when clear() drops the
    // dictionary, and no two dictionaries share one.
    static constexpr std::uint32_t NoCode = 0xFFFFFFFF;
    std::uint32_t textCode(int column, int row) const
    {
        const Block &b = block(column, row);
        return b.width == 0 ? NoCode : codeAt(b, row & (BlockRows - 1));
    }
    std::uint64_t textGeneration(int column) const
    {
        const Column &c = columns_[std::size_t(column)];
        return c.dictionary ? c.dictionary->generation() : 0;
    }

    // Filling: beginRow, then exactly one value for every column, then
    // endRow. Columns may be filled in any order.
    void beginRow();
    void endRow() { ++rows_; }
    // Drops the rows and keeps the first block of every column, emptied, to
    // be filled again: a store that is handed on block by block. A text
    // column keeps its dictionary while it is small (KeptDictionaryBytes),
    // so codes stay valid from block to block; a larger one starts over.
    void clear();
    static constexpr std::size_t KeptDictionaryBytes = 512 * 1024;
    void setNull(int column);
    void addNumber(int column, std::int64_t value)
    {
        columns_[std::size_t(column)].blocks.back()->numbers.push_back(value);
    }
    // Well-formed UTF-8, cut to the column's size.
    void addUtf8(int column, const char *s, std::size_t n);
    // UTF-16, cut to the column's size.
    void addUtf16(int column, const char16_t *s, std::size_t n);
    void addText(int column, const QString &s)
    {
        addUtf16(column, reinterpret_cast<const char16_t *>(s.constData()), std::size_t(s.size()));
    }

    // Bytes held by the rows.
    std::size_t memoryUsage() const;

private:
    struct Block {
        std::array<std::uint64_t, BlockRows / 64> nulls{};
        std::vector<std::int64_t> numbers;
        // Text: each cell's code in `width` bytes, low byte first (room for
        // a full block); or, with width 0, the texts themselves.
        std::vector<std::uint8_t> codes;
        int width = 0;
        TextPage texts;
    };
    struct Column {
        FieldKind kind = FieldKind::Text;
        int size = 0;
        std::vector<std::unique_ptr<Block>> blocks;
        // Text columns only.
        std::unique_ptr<TextDictionary> dictionary;
        // Whether new blocks hold their texts plainly.
        bool plain = false;
        // Bytes the dictionary saved so far against plain blocks; below zero
        // it does not pay.
        std::int64_t saved = 0;
        // The code added last: the lines of a bill repeat its number and
        // supplier, found again without a lookup.
        std::uint32_t lastCode = 0;
    };

    const Block &block(int column, int row) const
    {
        return *columns_[std::size_t(column)].blocks[std::size_t(row >> BlockShift)];
    }
    static std::uint32_t codeAt(const Block &b, int i)
    {
        const std::uint8_t *p = b.codes.data() + std::size_t(i) * std::size_t(b.width);
        std::uint32_t code = p[0];
        if (b.width > 1)
            code |= std::uint32_t(p[1]) << 8;
        if (b.width > 2)
            code |= std::uint32_t(p[2]) << 16;
        return code;
    }
    // Holds the text (already cut) in the column's last block.
    void addCut(Column &c, std::string_view text);
    // Puts the code of cell i, widening the block's codes when needed
    // (rare: at most twice a block).
    static void addCode(Block &b, int i, std::uint32_t code)
    {
        const int width = code < 0x100 ? 1 : code < 0x10000 ? 2 : 3;
        if (width > b.width)
            widen(b, i, width);
        std::uint8_t *p = b.codes.data() + std::size_t(i) * std::size_t(b.width);
        p[0] = std::uint8_t(code);
        if (b.width > 1)
            p[1] = std::uint8_t(code >> 8);
        if (b.width > 2)
            p[2] = std::uint8_t(code >> 16);
    }
    static void widen(Block &b, int i, int width);
    // Starts the column's texts in an empty block after `last` (if any).
    static void startTexts(Column &c, Block &b, Block *last);
    static void choosePlain(Column &c);

    std::vector<Column> columns_;
    int rows_ = 0;
    // A text cut or converted on its way in.
    std::string scratch_;
};
