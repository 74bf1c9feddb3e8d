/*
 * Keeps the raw bytes of the first row's text cells that are not valid UTF-8, before Qt's SQLite
 * driver converts them. keepFirstRowTexts records the statement for its connection and installs a
 * row trace. The trace callback copies the bad cells and removes itself. takeFirstRowTexts later
 * hands the copy out once and drops the entry. The shared map is guarded by one mutex.
 */
#include "core/database/SqliteFirstRow.h"

#include <QSqlQuery>
#include <QSqlResult>
#include <QVariant>
#include <mutex>
#include <unordered_map>

#include <sqlite3.h>

#include "core/text/GbkCut.h"

namespace
{

// The statement whose first row is awaited on a connection, and that row.
struct Awaited {
    sqlite3_stmt *stmt = nullptr;
    bool seen = false;
    RawTexts texts;
};

std::mutex mutex;
std::unordered_map<sqlite3 *, Awaited> awaited;

// Called by SQLite for each row a statement gives, before the caller sees
// it: keeps the awaited one and stops listening, so later rows cost nothing.
int onRow(unsigned type, void *, void *p, void *)
{
    // Only row events are of interest. Nothing else is registered for.
    if (type != SQLITE_TRACE_ROW)
        return 0;
    auto *stmt = static_cast<sqlite3_stmt *>(p);
    sqlite3 *db = sqlite3_db_handle(stmt);
    const std::lock_guard lock(mutex);
    const auto it = awaited.find(db);
    // Only the awaited statement's first row is copied. Rows of other statements on the connection
    // are passed over.
    if (it != awaited.end() && it->second.stmt == stmt && !it->second.seen) {
        it->second.seen = true;
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
            if (sqlite3_column_type(stmt, c) != SQLITE_TEXT)
                continue;
            const unsigned char *text = sqlite3_column_text(stmt, c);
            const auto n = std::size_t(sqlite3_column_bytes(stmt, c));
            // Only text cells whose bytes fail validUtf8 are kept, each with its 0-based column.
            if (text && !validUtf8(text, n))
                it->second.texts.emplace_back(c, std::string(reinterpret_cast<const char *>(text), n));
        }
    }
    // Removes the trace on the connection after this row event, so later rows run without the
    // callback.
    sqlite3_trace_v2(db, 0, nullptr, nullptr);
    return 0;
}

} // namespace

void keepFirstRowTexts(const QSqlQuery &query)
{
    const QVariant handle = query.result() ? query.result()->handle() : QVariant();
    // Other drivers give a handle of another type name, and then nothing is kept.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3_stmt*") != 0)
        return;
    sqlite3_stmt *stmt = *static_cast<sqlite3_stmt *const *>(handle.constData());
    if (!stmt)
        return;
    sqlite3 *db = sqlite3_db_handle(stmt);
    {
        const std::lock_guard lock(mutex);
        // One entry per connection: a second call on the same connection replaces the first.
        awaited[db] = Awaited{stmt, false, {}};
    }
    sqlite3_trace_v2(db, SQLITE_TRACE_ROW, onRow, nullptr);
}

RawTexts takeFirstRowTexts(sqlite3_stmt *stmt)
{
    const std::lock_guard lock(mutex);
    const auto it = awaited.find(sqlite3_db_handle(stmt));
    // Another statement gets nothing and leaves the entry in place.
    if (it == awaited.end() || it->second.stmt != stmt)
        return {};
    RawTexts texts = std::move(it->second.texts);
    // Erased, so a second call for the same statement returns empty.
    awaited.erase(it);
    return texts;
}
