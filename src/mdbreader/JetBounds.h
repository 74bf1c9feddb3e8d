#pragma once
// Bounded walks over the pages of an Access file.
//
// mdbtools follows page numbers, row counts and lengths from the file on
// trust: a damaged file can send it round a page chain for ever, make it
// parse the same property record again and again, or read rows that are not
// there. The reader therefore checks every structure before it hands it to
// mdbtools (table definitions, long-value chains), and walks the data pages
// and the object catalog itself, so that all its work is bounded by the size
// of the file: no page is visited twice in a chain, no page lists more rows
// than fit on it, no table yields more rows than its pages can hold.
//
// Every failure is a ReaderError with a reason for the user.
// glib first: mdbtools.h includes it inside extern "C".
#include <glib.h>
#include <mdbtools.h>

#include <string>
#include <vector>

namespace jet
{

// What the Access format allows (255 fields and 32 indexes per table, names
// of up to 64 characters), with room to spare for the indexes; anything
// beyond is damage.
constexpr unsigned kMaxColumns = 255;
constexpr unsigned kMaxIndexes = 255;
constexpr unsigned kMaxNameBytes = 128;
// A table definition of 255 columns with long names and 32 indexes takes a
// few pages; a longer chain is damage.
constexpr unsigned kMaxDefinitionPages = 32;

class PageBounds
{
public:
    // pages: how many whole pages the file holds.
    PageBounds(MdbHandle *mdb, unsigned long pages);

    unsigned long pages() const { return pages_; }

    // Checks the definition of a table before mdb_read_table and
    // mdb_read_columns read it: the chain of definition pages (each one a
    // definition page inside the file, none twice, at most
    // kMaxDefinitionPages), the counts of columns and indexes, each
    // column's type and size, and that the column entries and names end
    // inside the chain.
    void checkDefinition(unsigned long page, const std::string &table) const;

    // The pages that may hold the rows of a table that mdb_read_table has
    // read, in file order, each once: from its usage map (a bitmap inline,
    // or bitmap pages), else, for a map mdbtools cannot follow, every page
    // of the file (the scan keeps those that say they belong to the table).
    // Never more than the file has pages.
    std::vector<unsigned long> dataPages(MdbTableDef *table) const;

    // The most rows one data page can list: its row offsets (two bytes
    // each) and at least one byte of every row fit on the page.
    unsigned maxRowsPerPage() const;

    // Checks a memo or OLE value on the current page (mdb->pg_buf) before
    // mdb_col_to_string follows it: a value spread over several pages must
    // name rows inside the file, none twice.
    void checkLongValue(int start, int size, const std::string &what) const;

private:
    MdbHandle *mdb_;
    unsigned long pages_;
};

// The rows of a table, read page by page from the pages that
// PageBounds::dataPages gave, as mdb_fetch_row would read them (rows marked
// deleted and rows mdbtools cannot crack are passed over), but with a bound:
// a page that lists more rows than it can hold is an error. The current
// row's page stays in mdb->pg_buf and its fields in the vector.
class RowScan
{
public:
    RowScan(MdbTableDef *table, std::vector<unsigned long> pages, const PageBounds &bounds,
            const std::string &name);

    // The next row: true with its fields cracked, false at the end.
    bool next(std::vector<MdbField> &fields);

private:
    MdbTableDef *table_;
    MdbHandle *mdb_;
    std::vector<unsigned long> pages_;
    const PageBounds &bounds_;
    std::string name_;
    size_t page_ = 0;    // index into pages_ of the loaded page
    bool loaded_ = false;
    unsigned row_ = 0;   // next row on the loaded page
    unsigned rows_ = 0;  // rows the loaded page lists
};

// The tables listed in the object catalog (MSysObjects, definition page 2),
// read with the walks above instead of mdb_read_catalog, which follows
// long-value chains and parses property records without bounds. Properties
// are not read: the reader formats every value itself. Each entry's mdb is
// set; object_type is MDB_TABLE.
std::vector<MdbCatalogEntry> readTableCatalog(MdbHandle *mdb, const PageBounds &bounds);

} // namespace jet
