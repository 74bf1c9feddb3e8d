#pragma once
// The rows of a query in memory, column by column: per field, blocks of
// 4096 rows; in each block a null bitmap and either 64-bit numbers
// (decimal units, date-time milliseconds) or the UTF-8 bytes of the texts
// in one buffer with their end offsets. No per-cell objects, and blocks
// keep growth local: no large reallocation while rows arrive.
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/records/RecordFields.h"

class ColumnStore
{
public:
    static constexpr int BlockShift = 12;
    static constexpr int BlockRows = 1 << BlockShift;

    // One column per field: its kind, and for texts the size in GBK bytes
    // that values are cut to.
    void addColumn(FieldKind kind, int size);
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
    std::string_view text(int column, int row) const;

    // Filling: beginRow, then exactly one value for every column, then
    // endRow. Columns may be filled in any order.
    void beginRow();
    void endRow() { ++rows_; }
    // Drops the rows and keeps the first block of every column, emptied, to
    // be filled again: a store that is handed on block by block.
    void clear();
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
        std::vector<std::uint32_t> ends;
        std::string chars;
    };
    struct Column {
        FieldKind kind = FieldKind::Text;
        int size = 0;
        std::vector<std::unique_ptr<Block>> blocks;
    };

    const Block &block(int column, int row) const
    {
        return *columns_[std::size_t(column)].blocks[std::size_t(row >> BlockShift)];
    }
    void endText(Block &b);

    std::vector<Column> columns_;
    int rows_ = 0;
};
