#include "mdbreader/JetBounds.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>

#include "mdbreader/JetValue.h"
#include "mdbreader/ReaderError.h"

namespace jet
{
namespace
{

constexpr unsigned char kDataPage = 0x01;
constexpr unsigned char kDefinitionPage = 0x02;
constexpr int kDeletedRow = 0x4000;
constexpr int kOffsetMask = 0x1fff;

std::uint32_t le32(const unsigned char *p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
unsigned le16(const unsigned char *p)
{
    return p[0] | p[1] << 8;
}

std::string num(std::uint64_t n)
{
    return std::to_string(n);
}

[[noreturn]] void damaged(const std::string &what, const std::string &why)
{
    throw ReaderError(what + "已损坏（" + why + "），Access 数据库文件已损坏。");
}

// Column types that Access defines (1 to 0x14, 0x0e unused); anything else
// cannot come from Access.
bool knownType(unsigned type)
{
    return type >= MDB_BOOL && type <= 0x14 && type != 0x0e;
}

// The size the format gives a column of a fixed-size type; 0 for the
// others (yes/no lives in the null mask; text, binary, memo and OLE vary).
unsigned fixedTypeSize(unsigned type)
{
    switch (type) {
    case MDB_BYTE:
        return 1;
    case MDB_INT:
        return 2;
    case MDB_LONGINT:
    case MDB_FLOAT:
        return 4;
    case MDB_MONEY:
    case MDB_DOUBLE:
    case MDB_DATETIME:
        return 8;
    case MDB_REPID:
        return 16;
    case MDB_NUMERIC:
        return 17;
    default:
        return 0;
    }
}

struct TableFree {
    void operator()(MdbTableDef *t) const { mdb_free_tabledef(t); }
};
struct GFree {
    void operator()(char *p) const { g_free(p); }
};

} // namespace

PageBounds::PageBounds(MdbHandle *mdb, unsigned long pages) : mdb_(mdb), pages_(pages) {}

unsigned PageBounds::maxRowsPerPage() const
{
    const unsigned header = mdb_->fmt->row_count_offset + 2;
    return (static_cast<unsigned>(mdb_->fmt->pg_size) - header) / 3;
}

void PageBounds::checkDefinition(unsigned long page, const std::string &table) const
{
    const MdbFormatConstants *fmt = mdb_->fmt;
    const size_t pageSize = static_cast<size_t>(fmt->pg_size);
    const std::string what = table + " 的定义";

    // The chain of definition pages as one run of bytes: the first page
    // whole, every further one after its 8-byte header, followed only as far
    // as the definition needs (as mdbtools does). mdbtools counts positions
    // in the definition the same way.
    std::vector<unsigned char> def;
    std::set<unsigned long> seen;
    unsigned long next = page;
    const auto need = [&](size_t end) {
        while (def.size() < end) {
            const unsigned long pg = next;
            if (pg == 0 && !def.empty())
                damaged(what, "列的定义超出定义页");
            if (pg == 0 || pg >= pages_)
                damaged(what, "定义页 " + num(pg) + " 不在文件内");
            if (!seen.insert(pg).second)
                damaged(what, "定义页链回到第 " + num(pg) + " 页");
            if (seen.size() > kMaxDefinitionPages)
                damaged(what, "定义页链超过 " + num(kMaxDefinitionPages) + " 页");
            if (mdb_read_pg(mdb_, pg) != fmt->pg_size)
                damaged(what, "无法读取第 " + num(pg) + " 页");
            const unsigned char *buf = mdb_->pg_buf;
            if (buf[0] != kDefinitionPage)
                damaged(what, "第 " + num(pg) + " 页不是表定义页");
            def.insert(def.end(), buf + (def.empty() ? 0 : 8), buf + pageSize);
            next = le32(buf + 4);
        }
    };
    need(fmt->tab_cols_start_offset);
    const unsigned columns = le16(&def[fmt->tab_num_cols_offset]);
    const unsigned varColumns = le16(&def[fmt->tab_num_cols_offset - 2]);
    const std::uint32_t indexes = le32(&def[fmt->tab_num_idxs_offset]);
    const std::uint32_t realIndexes = le32(&def[fmt->tab_num_ridxs_offset]);
    if (columns == 0 || columns > kMaxColumns)
        damaged(what, "列数 " + num(columns));
    if (varColumns > columns)
        damaged(what, "变长列数 " + num(varColumns) + " 多于列数 " + num(columns));
    if (indexes > kMaxIndexes || realIndexes > kMaxIndexes)
        damaged(what, "索引数 " + num(std::max(indexes, realIndexes)));

    const bool jet3 = mdb_->f->jet_version == MDB_VER_JET3;
    const unsigned maxVarSize = jet3 ? 255 : 510;
    size_t pos = fmt->tab_cols_start_offset + size_t(realIndexes) * fmt->tab_ridx_entry_size;
    for (unsigned i = 0; i < columns; ++i, pos += fmt->tab_col_entry_size) {
        need(pos + fmt->tab_col_entry_size);
        const unsigned char *col = &def[pos];
        const unsigned type = col[0];
        const unsigned size = le16(col + fmt->col_size_offset);
        const std::string which = "第 " + num(i + 1) + " 列";
        if (!knownType(type))
            damaged(what, which + "的类型 " + num(type));
        const unsigned fixed = fixedTypeSize(type);
        if (fixed != 0 && size != fixed)
            damaged(what, which + "的长度 " + num(size));
        if ((type == MDB_TEXT || type == MDB_BINARY) && size > maxVarSize)
            damaged(what, which + "的长度 " + num(size));
        if ((col[fmt->col_flags_offset] & 0x01) && type != MDB_BOOL &&
            le16(col + fmt->tab_col_offset_fixed) + size_t(size) > pageSize)
            damaged(what, which + "的位置 " + num(le16(col + fmt->tab_col_offset_fixed)));
    }
    for (unsigned i = 0; i < columns; ++i) {
        const size_t width = jet3 ? 1 : 2;
        need(pos + width);
        const unsigned length = jet3 ? def[pos] : le16(&def[pos]);
        if (length == 0 || length > kMaxNameBytes)
            damaged(what, "第 " + num(i + 1) + " 列的名称长度 " + num(length));
        pos += width + length;
        need(pos);
    }
}

std::vector<unsigned long> PageBounds::dataPages(MdbTableDef *table) const
{
    const unsigned char *map = table->usage_map;
    const size_t size = map ? table->map_sz : 0;
    std::vector<unsigned long> out;
    // Page 0 is the file header, never a data page; bits for pages past the
    // end of the file name nothing that can hold rows (mdbtools stops at
    // the first of them; the bits come in order, so that is the same).
    const auto addBits = [&](const unsigned char *bits, size_t bytes, std::uint64_t first) {
        for (size_t i = 0; i < bytes && first + i * 8 < pages_; ++i)
            for (unsigned bit = 0; bits[i] >> bit; ++bit) {
                const std::uint64_t pg = first + i * 8 + bit;
                if ((bits[i] & (1u << bit)) && pg != 0 && pg < pages_)
                    out.push_back(static_cast<unsigned long>(pg));
            }
    };
    const auto everyPage = [&] {
        // A map mdbtools cannot follow: it then reads every page of the
        // file in turn, keeping those of the table; so does the scan.
        out.clear();
        for (unsigned long pg = 1; pg < pages_; ++pg)
            out.push_back(pg);
    };

    if (size >= 5 && map[0] == 0) {
        // Inline map: a first page number, then one bit per page.
        addBits(map + 5, size - 5, le32(map + 1));
    } else if (size >= 1 && map[0] == 1) {
        // Map pages: each holds the bits of (page size - 4) * 8 pages.
        const size_t bitsPerPage = (static_cast<size_t>(mdb_->fmt->pg_size) - 4) * 8;
        std::vector<unsigned char> bits(static_cast<size_t>(mdb_->fmt->pg_size) - 4);
        for (size_t index = 0; index < (size - 1) / 4 && index * bitsPerPage < pages_; ++index) {
            const std::uint32_t mapPage = le32(map + 1 + index * 4);
            // As mdbtools reads them: the page just past the end of the file
            // reads as zeros (no pages), one further on or unreadable makes
            // it fall back to reading every page.
            if (mapPage == 0 || mapPage == pages_)
                continue;
            if (mapPage > pages_ || mdb_read_alt_pg(mdb_, mapPage) != mdb_->fmt->pg_size) {
                everyPage();
                break;
            }
            std::memcpy(bits.data(), mdb_->alt_pg_buf + 4, bits.size());
            addBits(bits.data(), bits.size(), std::uint64_t(index) * bitsPerPage);
        }
    } else {
        everyPage();
    }
    return out;
}

void PageBounds::checkLongValue(int start, int size, const std::string &what) const
{
    if (size < MDB_MEMO_OVERHEAD)
        return;
    const unsigned char *value = mdb_->pg_buf + start;
    const std::uint32_t length = le32(value);
    if ((length & 0xff000000) != 0) // inline, on one page, or flags mdbtools refuses
        return;
    // Spread over several pages: each row starts with the page and row of
    // the next one. mdbtools stops when the length is reached or a row is
    // missing; a chain that comes back to a row would never end when its
    // rows are empty.
    std::set<std::uint32_t> seen;
    std::uint64_t gathered = 0;
    for (std::uint32_t pgRow = le32(value + 4); pgRow != 0;) {
        if (!seen.insert(pgRow).second)
            damaged(what, "长值的页链回到第 " + num(pgRow >> 8) + " 页");
        if ((pgRow >> 8) >= pages_)
            return; // mdbtools cannot read the page and stops
        void *buf = nullptr;
        int rowStart = 0;
        size_t rowSize = 0;
        if (mdb_find_pg_row(mdb_, static_cast<int>(pgRow), &buf, &rowStart, &rowSize) != 0 || rowSize < 4)
            return;
        gathered += rowSize - 4;
        if (gathered > length)
            return;
        pgRow = le32(static_cast<const unsigned char *>(buf) + rowStart);
    }
}

RowScan::RowScan(MdbTableDef *table, std::vector<unsigned long> pages, const PageBounds &bounds,
                 const std::string &name)
    : table_(table), mdb_(table->entry->mdb), pages_(std::move(pages)), bounds_(bounds), name_(name)
{
}

bool RowScan::next(std::vector<MdbField> &fields)
{
    if (fields.size() < table_->num_cols)
        fields.resize(table_->num_cols);
    for (;;) {
        while (!loaded_ || row_ >= rows_) {
            const size_t next = loaded_ ? page_ + 1 : 0;
            loaded_ = false;
            for (page_ = next; page_ < pages_.size(); ++page_) {
                if (mdb_read_pg(mdb_, pages_[page_]) != mdb_->fmt->pg_size)
                    damaged("数据表 " + name_, "无法读取第 " + num(pages_[page_]) + " 页");
                const unsigned char *buf = mdb_->pg_buf;
                if (buf[0] == kDataPage && le32(buf + 4) == table_->entry->table_pg) {
                    loaded_ = true;
                    break;
                }
            }
            if (!loaded_)
                return false;
            rows_ = le16(mdb_->pg_buf + mdb_->fmt->row_count_offset);
            row_ = 0;
            if (rows_ > bounds_.maxRowsPerPage())
                damaged("数据表 " + name_ + " 的第 " + num(pages_[page_]) + " 页",
                        "列出 " + num(rows_) + " 行，一页最多容纳 " + num(bounds_.maxRowsPerPage()) + " 行");
        }
        const int row = static_cast<int>(row_++);
        int start = 0;
        size_t size = 0;
        if (mdb_find_row(mdb_, row, &start, &size) != 0 || size == 0 || (start & kDeletedRow))
            continue;
        if (mdb_crack_row(table_, start & kOffsetMask, size, fields.data()) < 0)
            continue;
        return true;
    }
}

std::vector<MdbCatalogEntry> readTableCatalog(MdbHandle *mdb, const PageBounds &bounds)
{
    const std::string name = "MSysObjects";
    const auto unreadable = [] {
        return ReaderError("无法读取 Access 数据库的对象目录：文件已加密、格式不受支持或已损坏。");
    };
    bounds.checkDefinition(2, "对象目录 " + name);
    MdbCatalogEntry self{};
    self.mdb = mdb;
    self.object_type = MDB_TABLE;
    self.table_pg = 2;
    std::snprintf(self.object_name, sizeof self.object_name, "%s", name.c_str());
    std::unique_ptr<MdbTableDef, TableFree> table(mdb_read_table(&self));
    if (!table || !mdb_read_columns(table.get()) || !table->columns || table->columns->len < table->num_cols)
        throw unreadable();

    // The columns the catalog is read by, with the types Access gives them.
    struct Wanted {
        const char *name;
        int type;
        int index = -1;
    } id{"Id", MDB_LONGINT}, objectName{"Name", MDB_TEXT}, type{"Type", MDB_INT}, flags{"Flags", MDB_LONGINT};
    for (Wanted *w : {&id, &objectName, &type, &flags}) {
        for (unsigned i = 0; i < table->num_cols; ++i) {
            auto *col = static_cast<MdbColumn *>(g_ptr_array_index(table->columns, i));
            if (g_ascii_strcasecmp(col->name, w->name) == 0 && col->col_type == w->type)
                w->index = static_cast<int>(i);
        }
        if (w->index < 0)
            throw unreadable();
    }

    const long pageSize = mdb->fmt->pg_size;
    const auto value = [&](const std::vector<MdbField> &fields, const Wanted &w, int bytes) -> const MdbField * {
        const MdbField &f = fields[w.index];
        if (f.is_null || f.start < 0 || f.siz < bytes || f.start + long(f.siz) > pageSize)
            return nullptr;
        return &f;
    };
    const bool jet3 = mdb->f->jet_version == MDB_VER_JET3;
    std::vector<MdbCatalogEntry> out;
    std::vector<MdbField> fields(table->num_cols);
    RowScan scan(table.get(), bounds.dataPages(table.get()), bounds, name);
    while (scan.next(fields)) {
        const MdbField *fType = value(fields, type, 2);
        const MdbField *fId = value(fields, id, 4);
        const MdbField *fName = value(fields, objectName, 1);
        if (!fType || !fId || !fName || static_cast<std::int16_t>(le16(mdb->pg_buf + fType->start)) != MDB_TABLE)
            continue;
        MdbCatalogEntry entry{};
        entry.mdb = mdb;
        entry.object_type = MDB_TABLE;
        entry.table_pg = le32(mdb->pg_buf + fId->start) & 0x00ffffff;
        if (const MdbField *fFlags = value(fields, flags, 4))
            entry.flags = static_cast<int>(le32(mdb->pg_buf + fFlags->start));
        std::string text;
        if (jet3) {
            std::unique_ptr<char, GFree> converted(
                mdb_col_to_string(mdb, mdb->pg_buf, fName->start, MDB_TEXT, fName->siz));
            text = converted ? converted.get() : "";
        } else {
            text = textFromJet4(mdb->pg_buf + fName->start, static_cast<size_t>(fName->siz));
        }
        std::snprintf(entry.object_name, sizeof entry.object_name, "%s", text.c_str());
        out.push_back(entry);
    }
    return out;
}

} // namespace jet
