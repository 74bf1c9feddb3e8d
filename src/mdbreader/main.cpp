// tavrel-mdb-reader ACCESS-FILE SQLITE-FILE [TABLE[=COL,...] | TABLE@COL,... | TABLE?CONDITION |
//                                            TABLE!COL,... | TABLE<COL=OTHER.COL ...]
//
// Copies the tables that the record queries read from an Access (Jet/ACE)
// file into a new SQLite file with the same table and column names. The
// program runs it as a child process: mdbtools is not hardened against
// damaged files, and a crash or an endless loop here costs only this process.
//
// Without further arguments it copies every column of the seven record
// tables. Otherwise "TABLE" copies all of a table's columns, "TABLE=A,B"
// only those (in the table's order), and "TABLE@A,B" adds an index on those
// columns once the rows are written, so that the queries join and sort on
// keys. Names are compared without regard to letter case.
//
// Rows that the caller's queries cannot select may be left out:
// "TABLE?CONDITION" removes, once the rows are written, those for which the
// SQLite condition on the table's columns is not true, provided that the
// columns of "TABLE!A,B" are date-times in the file (the caller wrote the
// values compared with them as dates); "TABLE<COL=OTHER.OCOL" writes only
// rows whose COL equals OCOL of a row of OTHER, copied before (both columns
// text, or both integers, so that the comparison is the queries' own). A
// condition that SQLite refuses is dropped: the queries then meet the fault
// themselves and report it.
//
// Protocol on standard output, one line each: "PROGRESS <table> <rows>"
// while reading, then either "OK" (exit code 0) or "ERROR <reason>" (exit
// code 2; the reason is UTF-8 text for the user). Anything mdbtools itself
// prints goes to standard error.
// glib first: mdbtools.h includes it inside extern "C", where its C++
// parts do not compile.
#include <glib.h>
#include <mdbtools.h>
#include <sqlite3.h>
#include <unistd.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <memory>
#include <optional>
#include <unordered_set>
#include <stdexcept>
#include <string>
#include <vector>

#include "mdbreader/JetBounds.h"
#include "mdbreader/JetValue.h"
#include "mdbreader/ReaderError.h"

namespace
{

// The tables of the business database that the record queries read.
const char *const kRecordTables[] = {"RKD_ZB", "RKD_MX", "XSD_ZB", "XSD_MX", "BM_YP", "KC_KCDTB", "BM_WLDW"};

// Long texts (memo) are carried up to this many UTF-8 bytes; the record
// queries never read them.
constexpr size_t kBindSize = 64 * 1024;

// The text and bytes written for a file of N bytes stay below this many
// times N (plus a little): a value's text is at most about three times the
// bytes that hold it on its page (a Jet 3 code-page character becomes up to
// three UTF-8 bytes, a Currency's eight bytes at most 21 characters), and a
// real file stores each value once. Values that share one long-value chain
// or overlap on their page would exceed it; the file is then damaged.
constexpr long long kOutputPerFileByte = 4;
constexpr long long kOutputSlack = 1 << 20;

// What to copy of one table.
struct TableWish {
    std::string name;
    std::vector<std::string> columns;           // empty: all
    std::vector<std::vector<std::string>> keys; // indexes, built after the rows
    std::string filter;                         // rows kept where true
    std::vector<std::string> dateColumns;       // the filter holds only if these are date-times
    std::string matchColumn, matchTable, matchTableColumn;
};

FILE *protocol = stdout;

void report(const std::string &line)
{
    std::fputs(line.c_str(), protocol);
    std::fputc('\n', protocol);
    std::fflush(protocol);
}

std::string quoted(const std::string &name)
{
    std::string out = "\"";
    for (char c : name) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + '"';
}

struct MdbCloser {
    void operator()(MdbHandle *h) const { mdb_close(h); }
};
struct TableFree {
    void operator()(MdbTableDef *t) const { mdb_free_tabledef(t); }
};
struct SqliteClose {
    void operator()(sqlite3 *db) const { sqlite3_close(db); }
};
struct StmtFinalize {
    void operator()(sqlite3_stmt *s) const { sqlite3_finalize(s); }
};
struct GFree {
    void operator()(char *p) const { g_free(p); }
};
using GString = std::unique_ptr<char, GFree>;

// Checks what mdbtools would take on trust: the Jet/ACE signature, and that
// the file consists of whole pages (a cut-off file is not read half).
// Returns its size in bytes.
long checkFile(const char *path)
{
    FILE *f = std::fopen(path, "rb");
    if (!f)
        throw ReaderError(std::string("无法打开文件：") + std::strerror(errno));
    unsigned char head[0x20] = {};
    const size_t got = std::fread(head, 1, sizeof head, f);
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0)
        size = std::ftell(f);
    std::fclose(f);
    if (got < sizeof head || (std::memcmp(head + 4, "Standard Jet DB", 16) != 0 &&
                              std::memcmp(head + 4, "Standard ACE DB", 16) != 0))
        throw ReaderError("文件不是 Access 数据库（文件头没有 Jet/ACE 标识），或文件头已损坏。");
    const long pageSize = head[0x14] == 0 ? 2048 : 4096; // Jet 3 pages are 2 KB, later ones 4 KB
    if (size < 0 || size % pageSize != 0 || size < 3 * pageSize)
        throw ReaderError("Access 数据库文件不完整（长度 " + std::to_string(size) +
                          " 字节不是整页数），文件可能被截断或已损坏。");
    return size;
}

// The folder of a file path, for messages.
std::string folderOf(const std::string &path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

class Sqlite
{
public:
    explicit Sqlite(const char *path) : folder_(folderOf(path))
    {
        sqlite3 *raw = nullptr;
        // One thread uses the copy: no mutexes.
        const int rc = sqlite3_open_v2(path, &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                       nullptr);
        db_.reset(raw);
        if (rc != SQLITE_OK)
            fail("无法创建临时数据库");
        exec("PRAGMA journal_mode=OFF");
        exec("PRAGMA synchronous=OFF");
    }
    void exec(const std::string &sql)
    {
        if (sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            fail("写入临时数据库失败");
    }
    // A statement, or none when SQLite refuses the text.
    std::unique_ptr<sqlite3_stmt, StmtFinalize> tryPrepare(const std::string &sql)
    {
        sqlite3_stmt *raw = nullptr;
        if (sqlite3_prepare_v2(db_.get(), sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
            sqlite3_finalize(raw);
            raw = nullptr;
        }
        return std::unique_ptr<sqlite3_stmt, StmtFinalize>(raw);
    }
    std::unique_ptr<sqlite3_stmt, StmtFinalize> prepare(const std::string &sql)
    {
        sqlite3_stmt *raw = nullptr;
        if (sqlite3_prepare_v2(db_.get(), sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
            fail("写入临时数据库失败");
        return std::unique_ptr<sqlite3_stmt, StmtFinalize>(raw);
    }
    [[noreturn]] void fail(const char *what)
    {
        const int code = db_ ? sqlite3_extended_errcode(db_.get()) : SQLITE_NOMEM;
        if (code == SQLITE_FULL)
            throw ReaderError("临时文件夹 " + folder_ +
                              " 所在的磁盘已满，无法写入 Access 数据库文件的副本。");
        if (code == SQLITE_IOERR_WRITE || code == SQLITE_IOERR_FSYNC || code == SQLITE_IOERR_TRUNCATE)
            throw ReaderError("无法在临时文件夹 " + folder_ +
                              " 中写入 Access 数据库文件的副本（磁盘已满或不可写）：" +
                              sqlite3_errmsg(db_.get()));
        throw ReaderError(std::string(what) + "：" + (db_ ? sqlite3_errmsg(db_.get()) : "out of memory"));
    }
    void close()
    {
        if (sqlite3_close(db_.release()) != SQLITE_OK)
            throw ReaderError("关闭临时数据库失败。");
    }

private:
    std::string folder_;
    std::unique_ptr<sqlite3, SqliteClose> db_;
};

// The declared SQLite type of a Jet column, chosen so that the provider layer
// gives the kind the record fields expect (text, date-time, currency,
// double, integer), and so that text compares without regard to letter case
// as Jet does. Empty for columns that are not carried (OLE objects,
// attachments): the record queries never read them.
std::string declaredType(const MdbColumn *col, bool jet3)
{
    switch (col->col_type) {
    case MDB_BOOL:
        return "BOOLEAN";
    case MDB_BYTE:
        return "TINYINT";
    case MDB_INT:
        return "SMALLINT";
    case MDB_LONGINT:
        return "INTEGER";
    case MDB_MONEY:
        // Exact text, kept as written: BLOB affinity converts nothing, where
        // CURRENCY (numeric affinity) would round 19 digits to a double.
        return "CURRENCY BLOB";
    case MDB_FLOAT:
        return "REAL";
    case MDB_DOUBLE:
        return "DOUBLE";
    case MDB_DATETIME:
        return "DATETIME";
    case MDB_BINARY:
        return "VARBINARY(" + std::to_string(col->col_size) + ")";
    case MDB_TEXT:
        // Jet 4 sizes count UTF-16 bytes; the declared size counts characters.
        return "VARCHAR(" + std::to_string(jet3 ? col->col_size : col->col_size / 2) + ") COLLATE NOCASE";
    case MDB_MEMO:
        // A long-text type: not one the record queries' text fields accept.
        return "MEMO COLLATE NOCASE";
    case MDB_REPID:
        return "GUID";
    case MDB_NUMERIC:
        // As for Currency, exact text. libmdb reads the precision into
        // col_scale and the scale into col_prec.
        return "DECIMAL BLOB(" + std::to_string(col->col_scale) + "," + std::to_string(col->col_prec) + ")";
    default:
        return {};
    }
}

// Bytes that the value of a fixed-size column needs on the page.
int fixedSize(int colType)
{
    switch (colType) {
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
    case MDB_NUMERIC:
        return 16;
    default:
        return 0;
    }
}

bool sameName(const std::string &a, const char *b)
{
    return g_ascii_strcasecmp(a.c_str(), b) == 0;
}

struct Carried {
    int index; // in table->columns
    MdbColumn *col;
};

using KeySet = std::unordered_set<std::string>;

// A table already in the copy, with its columns' Jet types.
struct Copied {
    std::string name;
    std::vector<std::pair<std::string, int>> columns;
};

// Two Jet column types whose values SQLite compares as the queries' join
// does whichever side is bound: both text, or both integers.
bool comparableKeys(int a, int b)
{
    const auto integral = [](int t) { return t == MDB_BYTE || t == MDB_INT || t == MDB_LONGINT; };
    return (a == MDB_TEXT && b == MDB_TEXT) || (integral(a) && integral(b));
}

class Copier
{
public:
    Copier(MdbHandle *mdb, Sqlite &out, const jet::PageBounds &bounds, long long outputLimit)
        : mdb_(mdb), out_(out), bounds_(bounds), outputLeft_(outputLimit)
    {
    }

    void copy(MdbCatalogEntry *entry, const TableWish &wish)
    {
        const std::string name = entry->object_name;
        bounds_.checkDefinition(entry->table_pg, "数据表 " + name);
        std::unique_ptr<MdbTableDef, TableFree> table(mdb_read_table(entry));
        if (!table || !mdb_read_columns(table.get()) || table->num_cols == 0 || !table->columns ||
            table->columns->len < table->num_cols)
            throw ReaderError("无法读取数据表 " + name + " 的定义，Access 数据库文件已损坏。");

        const bool jet3 = mdb_->f->jet_version == MDB_VER_JET3;
        std::vector<Carried> carried;
        std::string create = "CREATE TABLE " + quoted(name) + " (";
        std::string insert = "INSERT INTO " + quoted(name) + " VALUES (";
        for (unsigned i = 0; i < table->num_cols; ++i) {
            auto *col = static_cast<MdbColumn *>(g_ptr_array_index(table->columns, i));
            const std::string type = declaredType(col, jet3);
            if (type.empty())
                continue;
            if (!wish.columns.empty()) {
                bool wanted = false;
                for (const std::string &w : wish.columns)
                    wanted = wanted || sameName(w, col->name);
                if (!wanted)
                    continue;
            }
            if (!carried.empty()) {
                create += ", ";
                insert += ", ";
            }
            create += quoted(col->name) + " " + type;
            insert += "?";
            carried.push_back({static_cast<int>(i), col});
        }
        if (carried.empty())
            throw ReaderError("数据表 " + name + " 没有可读取的列。");
        out_.exec(create + ")");
        auto stmt = out_.prepare(insert + ")");
        // Rows that match no row of an earlier table are not written.
        const Carried *matchKey = nullptr;
        const std::optional<KeySet> match = matchKeys(wish, carried, matchKey);
        // Each parameter's text lives in a buffer of its own until the row
        // is written: bound without a copy, no allocation once they have
        // grown to the column's longest value.
        texts_.assign(carried.size() + 1, std::string());

        std::vector<MdbField> fields(table->num_cols);
        const unsigned expected = table->num_rows;
        unsigned rows = 0;
        // Bounded: each data page once, each lists no more rows than fit.
        jet::RowScan scan(table.get(), bounds_.dataPages(table.get()), bounds_, name);
        while (scan.next(fields)) {
            if (++rows > expected)
                throw ReaderError("数据表 " + name + " 读出的行数多于表定义记载的 " +
                                  std::to_string(expected) + " 行，Access 数据库文件已损坏。");
            if (rows % 2000 == 0)
                report("PROGRESS " + name + " " + std::to_string(rows));
            if (match && (!keyOf(*matchKey, fields[matchKey->index], name, key_) || !match->contains(key_)))
                continue;
            for (size_t k = 0; k < carried.size(); ++k)
                bind(stmt.get(), static_cast<int>(k) + 1, carried[k], fields[carried[k].index], name);
            // Every parameter is bound anew for each row.
            if (sqlite3_step(stmt.get()) != SQLITE_DONE)
                out_.fail("写入临时数据库失败");
            sqlite3_reset(stmt.get());
        }
        if (rows != expected)
            throw ReaderError("数据表 " + name + " 只读出 " + std::to_string(rows) + " 行，表定义记载 " +
                              std::to_string(expected) + " 行，Access 数据库文件已损坏或不完整。");
        report("PROGRESS " + name + " " + std::to_string(rows));
        filter(name, wish, carried);
        for (size_t k = 0; k < wish.keys.size(); ++k)
            index(name, carried, wish.keys[k], k);
        Copied done{name, {}};
        for (const Carried &c : carried)
            done.columns.emplace_back(c.col->name, c.col->col_type);
        copied_.push_back(std::move(done));
    }

private:
    // The values of the other table's column that the wish's rows must
    // match, as keyOf writes them; none when the other table is not in the
    // copy or the columns' types differ. At most one per row of that table.
    std::optional<KeySet> matchKeys(const TableWish &wish, const std::vector<Carried> &carried,
                                    const Carried *&key)
    {
        if (wish.matchTable.empty())
            return std::nullopt;
        for (const Carried &c : carried)
            if (sameName(wish.matchColumn, c.col->name))
                key = &c;
        for (const Copied &other : copied_) {
            if (!key || !sameName(wish.matchTable, other.name.c_str()))
                continue;
            for (const auto &[column, type] : other.columns) {
                if (!sameName(wish.matchTableColumn, column.c_str()) || !comparableKeys(key->col->col_type, type))
                    continue;
                auto values = out_.prepare("SELECT " + quoted(column) + " FROM " + quoted(other.name));
                KeySet keys;
                int step;
                while ((step = sqlite3_step(values.get())) == SQLITE_ROW) {
                    const int kind = sqlite3_column_type(values.get(), 0);
                    if (kind == SQLITE_INTEGER) {
                        keys.insert(std::to_string(sqlite3_column_int64(values.get(), 0)));
                    } else if (kind == SQLITE_TEXT) {
                        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(values.get(), 0));
                        std::string folded(text, static_cast<size_t>(sqlite3_column_bytes(values.get(), 0)));
                        foldCase(folded);
                        keys.insert(std::move(folded));
                    } else if (kind != SQLITE_NULL) {
                        return std::nullopt; // not as the copy writes it: compared by SQLite alone
                    }
                }
                if (step != SQLITE_DONE)
                    out_.fail("读取临时数据库失败");
                return keys;
            }
        }
        return std::nullopt;
    }

    // A key value as the other table's values are kept for matching: an
    // integer's digits, or text as SQLite's NOCASE compares it (the copy's
    // text columns compare with it): A-Z folded to a-z, nothing else.
    // False for null, which matches nothing.
    bool keyOf(const Carried &c, const MdbField &f, const std::string &table, std::string &out)
    {
        const int type = c.col->col_type;
        if (f.is_null)
            return false;
        const long pageSize = mdb_->fmt->pg_size;
        if (f.start < 0 || f.siz < 0 || f.start + static_cast<long>(f.siz) > pageSize || f.siz < fixedSize(type))
            damaged(table, c);
        const unsigned char *p = mdb_->pg_buf + f.start;
        out.clear();
        switch (type) {
        case MDB_BYTE:
            out = std::to_string(p[0]);
            return true;
        case MDB_INT:
            out = std::to_string(static_cast<std::int16_t>(mdb_get_int16(mdb_->pg_buf, f.start)));
            return true;
        case MDB_LONGINT:
            out = std::to_string(static_cast<std::int32_t>(mdb_get_int32(mdb_->pg_buf, f.start)));
            return true;
        default: // text, as comparableKeys allows
            if (mdb_->f->jet_version != MDB_VER_JET3)
                jet::appendTextFromJet4(out, p, static_cast<size_t>(f.siz));
            else
                out = GString(mdb_col_to_string(mdb_, mdb_->pg_buf, f.start, type, f.siz)).get();
            foldCase(out);
            return true;
        }
    }

    static void foldCase(std::string &text)
    {
        // NOCASE also stops at a U+0000: texts of one length that agree up
        // to it compare equal, whatever follows.
        if (const size_t nul = text.find('\0'); nul != std::string::npos) {
            const size_t length = text.size();
            text.resize(nul + 1);
            text += std::to_string(length);
        }
        for (char &ch : text)
            if (ch >= 'A' && ch <= 'Z')
                ch = static_cast<char>(ch - 'A' + 'a');
    }

    // Removes the rows for which the wish's condition is not true: a row is
    // kept exactly where a WHERE clause of the condition would keep it.
    void filter(const std::string &table, const TableWish &wish, const std::vector<Carried> &carried)
    {
        if (wish.filter.empty())
            return;
        for (const std::string &date : wish.dateColumns) {
            bool isDate = false;
            for (const Carried &c : carried)
                isDate = isDate || (sameName(date, c.col->name) && c.col->col_type == MDB_DATETIME);
            if (!isDate)
                return;
        }
        auto remove = out_.tryPrepare("DELETE FROM " + quoted(table) + " WHERE CASE WHEN (" + wish.filter +
                                      ") THEN 0 ELSE 1 END");
        if (remove && sqlite3_step(remove.get()) != SQLITE_DONE)
            out_.fail("写入临时数据库失败");
    }

    // An index on columns of the copied table; one on a column that was not
    // copied is left out (the query then fails on the column, as it would).
    void index(const std::string &table, const std::vector<Carried> &carried,
               const std::vector<std::string> &columns, size_t number)
    {
        std::string list;
        for (const std::string &wanted : columns) {
            const Carried *found = nullptr;
            for (const Carried &c : carried)
                if (sameName(wanted, c.col->name))
                    found = &c;
            if (!found)
                return;
            list += (list.empty() ? "" : ", ") + quoted(found->col->name);
        }
        if (list.empty())
            return;
        out_.exec("CREATE INDEX " + quoted(table + "_key" + std::to_string(number + 1)) + " ON " +
                  quoted(table) + " (" + list + ")");
    }

    // Counts what a value adds to the copy against the file's bound.
    void spend(size_t bytes, const std::string &table)
    {
        outputLeft_ -= static_cast<long long>(bytes);
        if (outputLeft_ < 0)
            throw ReaderError(
                "数据表 " + table +
                " 读出的数据远多于文件所能容纳的（许多值指向同一处数据），Access 数据库文件已损坏。");
    }

    void bind(sqlite3_stmt *stmt, int param, const Carried &c, const MdbField &f, const std::string &table)
    {
        const int type = c.col->col_type;
        table_ = table;
        spend(1, table); // every value, a null too, takes a byte or more of the copy
        if (type == MDB_BOOL) {
            // A Jet yes/no value lives in the null mask: set means yes (-1).
            sqlite3_bind_int(stmt, param, f.is_null ? 0 : -1);
            return;
        }
        if (f.is_null) {
            sqlite3_bind_null(stmt, param);
            return;
        }
        const long pageSize = mdb_->fmt->pg_size;
        if (f.start < 0 || f.siz < 0 || f.start + static_cast<long>(f.siz) > pageSize ||
            f.siz < fixedSize(type))
            damaged(table, c);
        const unsigned char *p = mdb_->pg_buf + f.start;
        switch (type) {
        case MDB_BYTE:
            sqlite3_bind_int(stmt, param, p[0]);
            break;
        case MDB_INT:
            sqlite3_bind_int(stmt, param, static_cast<std::int16_t>(mdb_get_int16(mdb_->pg_buf, f.start)));
            break;
        case MDB_LONGINT:
            sqlite3_bind_int64(stmt, param, static_cast<std::int32_t>(mdb_get_int32(mdb_->pg_buf, f.start)));
            break;
        case MDB_FLOAT:
            sqlite3_bind_double(stmt, param, mdb_get_single(mdb_->pg_buf, f.start));
            break;
        case MDB_DOUBLE:
            sqlite3_bind_double(stmt, param, mdb_get_double(mdb_->pg_buf, f.start));
            break;
        case MDB_MONEY:
            bindText(stmt, param, jet::currencyText(jet::int64FromLittleEndian(p)));
            break;
        case MDB_DATETIME: {
            const auto text = jet::dateTimeText(mdb_get_double(mdb_->pg_buf, f.start));
            if (!text)
                damaged(table, c);
            bindText(stmt, param, *text);
            break;
        }
        case MDB_BINARY:
            spend(static_cast<size_t>(f.siz), table);
            sqlite3_bind_blob(stmt, param, p, f.siz, SQLITE_TRANSIENT);
            break;
        case MDB_REPID:
            bindText(stmt, param, GString(mdb_uuid_to_string(mdb_->pg_buf, f.start)).get());
            break;
        case MDB_NUMERIC:
            bindText(stmt, param,
                     GString(mdb_numeric_to_string(mdb_, f.start, c.col->col_scale, c.col->col_prec)).get());
            break;
        case MDB_TEXT:
            if (mdb_->f->jet_version != MDB_VER_JET3) {
                std::string &text = texts_[param];
                text.clear();
                jet::appendTextFromJet4(text, p, static_cast<size_t>(f.siz));
                bindOwnText(stmt, param);
                break;
            }
            [[fallthrough]]; // Jet 3 text is in a code page: mdbtools converts it
        default:             // and memo, which mdbtools gathers from its pages, as UTF-8
            if (type == MDB_MEMO)
                bounds_.checkLongValue(f.start, f.siz, "数据表 " + table + " 的列 " + c.col->name + " 的值");
            bindText(stmt, param, GString(mdb_col_to_string(mdb_, mdb_->pg_buf, f.start, type, f.siz)).get());
            break;
        }
    }

    void bindText(sqlite3_stmt *stmt, int param, const std::string &text)
    {
        texts_[param].assign(text);
        bindOwnText(stmt, param);
    }
    // The parameter's own buffer, which stays as it is until the row is written.
    void bindOwnText(sqlite3_stmt *stmt, int param)
    {
        const std::string &text = texts_[param];
        spend(text.size(), table_);
        sqlite3_bind_text(stmt, param, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    }
    void bindText(sqlite3_stmt *stmt, int param, const char *text)
    {
        bindText(stmt, param, std::string(text ? text : ""));
    }

    [[noreturn]] static void damaged(const std::string &table, const Carried &c)
    {
        throw ReaderError("数据表 " + table + " 的列 " + c.col->name +
                          " 有无法读取的值，Access 数据库文件已损坏。");
    }

    MdbHandle *mdb_;
    Sqlite &out_;
    const jet::PageBounds &bounds_;
    long long outputLeft_;
    std::string table_;
    std::vector<std::string> texts_; // by parameter number
    std::vector<Copied> copied_;
    std::string key_; // the current row's key, when rows are matched
};

std::vector<std::string> splitNames(const std::string &list)
{
    std::vector<std::string> names;
    size_t from = 0;
    while (from <= list.size()) {
        const size_t comma = std::min(list.find(',', from), list.size());
        if (comma > from)
            names.push_back(list.substr(from, comma - from));
        from = comma + 1;
    }
    return names;
}

// The tables to copy, from the arguments after the two file names.
std::vector<TableWish> wishes(int count, char **arguments)
{
    std::vector<TableWish> out;
    if (count == 0) {
        for (const char *table : kRecordTables)
            out.emplace_back().name = table;
        return out;
    }
    for (int i = 0; i < count; ++i) {
        const std::string arg = arguments[i];
        const size_t mark = arg.find_first_of("=@?!<");
        const std::string name = arg.substr(0, mark);
        if (name.empty())
            throw ReaderError("参数无法识别：" + arg);
        TableWish *wish = nullptr;
        for (TableWish &w : out)
            if (sameName(w.name, name.c_str()))
                wish = &w;
        if (!wish) {
            wish = &out.emplace_back();
            wish->name = name;
        }
        if (mark == std::string::npos)
            continue;
        const std::string rest = arg.substr(mark + 1);
        if (arg[mark] == '?') {
            wish->filter = rest;
            continue;
        }
        if (arg[mark] == '<') {
            const size_t equals = rest.find('=');
            const size_t dot = rest.find('.', equals == std::string::npos ? 0 : equals);
            if (equals == std::string::npos || dot == std::string::npos || equals == 0 || dot == equals + 1 ||
                dot + 1 == rest.size())
                throw ReaderError("参数无法识别：" + arg);
            wish->matchColumn = rest.substr(0, equals);
            wish->matchTable = rest.substr(equals + 1, dot - equals - 1);
            wish->matchTableColumn = rest.substr(dot + 1);
            continue;
        }
        const std::vector<std::string> names = splitNames(rest);
        if (arg[mark] == '=')
            wish->columns.insert(wish->columns.end(), names.begin(), names.end());
        else if (arg[mark] == '!')
            wish->dateColumns.insert(wish->dateColumns.end(), names.begin(), names.end());
        else if (!names.empty())
            wish->keys.push_back(names);
    }
    return out;
}

void run(const char *mdbPath, const char *sqlitePath, const std::vector<TableWish> &tables)
{
    const long size = checkFile(mdbPath);
    // Text must come as UTF-8 whatever the caller's environment says.
#ifdef _WIN32
    _putenv_s("MDBICONV", "UTF-8");
#else
    setenv("MDBICONV", "UTF-8", 1);
#endif
    std::unique_ptr<MdbHandle, MdbCloser> mdb(mdb_open(mdbPath, MDB_NOFLAGS));
    if (!mdb)
        throw ReaderError("mdbtools 无法打开此文件：Access 版本不受支持，或文件已损坏。");
    mdb_set_bind_size(mdb.get(), kBindSize);
    if (size % mdb->fmt->pg_size != 0)
        throw ReaderError("Access 数据库文件不完整（长度 " + std::to_string(size) +
                          " 字节不是整页数），文件可能被截断或已损坏。");
    // Every walk over the file is bounded by its pages; the catalog is read
    // by the reader itself (mdb_read_catalog parses property records
    // without bounds).
    const jet::PageBounds bounds(mdb.get(), static_cast<unsigned long>(size / mdb->fmt->pg_size));
    std::vector<MdbCatalogEntry> catalog = jet::readTableCatalog(mdb.get(), bounds);
    if (catalog.empty())
        throw ReaderError("无法读取 Access 数据库的对象目录：文件已加密、格式不受支持或已损坏。");

    Sqlite out(sqlitePath);
    out.exec("BEGIN");
    Copier copier(mdb.get(), out, bounds, kOutputPerFileByte * size + kOutputSlack);
    for (const TableWish &wanted : tables) {
        for (MdbCatalogEntry &entry : catalog) {
            if (sameName(wanted.name, entry.object_name)) {
                copier.copy(&entry, wanted);
                break;
            }
        }
    }
    out.exec("COMMIT");
    out.close();
}

#ifdef _WIN32
// Windows hands main() its arguments in the ANSI code page. SQLite takes
// its file name in UTF-8; libmdb opens its file by the ANSI name, or by the
// short name where the ANSI code page cannot hold the path.
bool windowsArguments(std::string &mdbPath, std::string &sqlitePath, std::vector<std::string> &rest)
{
    int count = 0;
    LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide || count < 3) {
        if (wide)
            LocalFree(wide);
        return false;
    }
    const auto convert = [](UINT codePage, const wchar_t *text, BOOL *lost) {
        const int n = WideCharToMultiByte(codePage, 0, text, -1, nullptr, 0, nullptr, lost);
        std::string out(n > 0 ? n - 1 : 0, '\0');
        if (n > 1)
            WideCharToMultiByte(codePage, 0, text, -1, out.data(), n, nullptr, lost);
        return out;
    };
    BOOL lost = FALSE;
    mdbPath = convert(CP_ACP, wide[1], &lost);
    if (lost) {
        wchar_t shortPath[MAX_PATH] = {};
        const DWORD n = GetShortPathNameW(wide[1], shortPath, MAX_PATH);
        if (n > 0 && n < MAX_PATH)
            mdbPath = convert(CP_ACP, shortPath, nullptr);
    }
    sqlitePath = convert(CP_UTF8, wide[2], nullptr);
    for (int i = 3; i < count; ++i)
        rest.push_back(convert(CP_UTF8, wide[i], nullptr));
    LocalFree(wide);
    return true;
}
#endif

} // namespace

int main(int argc, char **argv)
{
#ifdef _WIN32
    std::string mdbArgument, sqliteArgument;
    std::vector<std::string> rest;
    if (argc >= 3 && windowsArguments(mdbArgument, sqliteArgument, rest) &&
        rest.size() == static_cast<size_t>(argc - 3)) {
        argv[1] = mdbArgument.data();
        argv[2] = sqliteArgument.data();
        for (size_t i = 0; i < rest.size(); ++i)
            argv[3 + i] = rest[i].data();
    }
#endif
    // The protocol keeps standard output to itself; whatever mdbtools prints
    // goes to standard error instead.
    const int protocolFd = dup(1);
    if (protocolFd < 0 || dup2(2, 1) < 0 || !(protocol = fdopen(protocolFd, "w")))
        return 3;
#ifdef _WIN32
    // Protocol lines end in "\n" alone, as the program reads them.
    _setmode(protocolFd, _O_BINARY);
#endif
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s ACCESS-FILE SQLITE-FILE [TABLE[=COL,...] | TABLE@COL,... ...]\n",
                     argv[0]);
        return 64;
    }
#ifdef SIGXFSZ
    // A file-size limit then fails the write (reported as such) rather than
    // ending the reader.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    // No counting of SQLite's memory: it takes a lock on every allocation.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    try {
        run(argv[1], argv[2], wishes(argc - 3, argv + 3));
    } catch (const std::exception &e) {
        report(std::string("ERROR ") + e.what());
        return 2;
    }
    report("OK");
    return 0;
}
