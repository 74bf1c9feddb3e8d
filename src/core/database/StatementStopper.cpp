#include "core/database/StatementStopper.h"

#include "core/database/ServerSockets.h"

#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlResult>
#include <QVariant>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <sqlite3.h>

#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>

namespace
{

bool isOdbc(const QSqlQuery &query)
{
    const QSqlDriver *driver = query.driver();
    return driver && qstrcmp(driver->metaObject()->className(), "QODBCDriver") == 0;
}

SQLHANDLE connectionHandle(const QSqlQuery &query)
{
    const QVariant handle = query.driver() ? query.driver()->handle() : QVariant();
    if (!handle.isValid() || handle.metaType().sizeOf() != sizeof(SQLHANDLE))
        return nullptr;
    return *static_cast<const SQLHANDLE *>(handle.constData());
}

// How a cancel stops an ODBC statement. Where the connection's sockets are
// known, it is given up at once: the statement, the fetch or the freeing
// of the statement that waits on the server ends with an error on the work
// thread, and no call of the driver is made from another thread. (FreeTDS
// lets a cancel from another thread take over its network loop; a fetch
// waiting meanwhile on its packet condition, with no time limit, is then
// never woken once the connection fails: seen with a server cut off.)
// Elsewhere (Windows, the drivers of other systems) a thread repeats the
// cancel until the statement has returned (the last copy of the stopper
// goes). The connection is of no more use to stopped work; the next
// command opens its own.
class Repeater
{
public:
    Repeater(std::function<void()> cancel, const void *connection)
        : cancel_(std::move(cancel)), connection_(connection)
    {
    }
    ~Repeater()
    {
        {
            const std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        if (repeat_.joinable())
            repeat_.join();
    }
    Repeater(const Repeater &) = delete;
    Repeater &operator=(const Repeater &) = delete;

    void start()
    {
        const std::lock_guard lock(mutex_);
        if (started_ || done_)
            return;
        started_ = true;
        if (const unsigned long long number = serversockets::connectionNumber(connection_);
            number && serversockets::giveUpConnection(connection_, number))
            return;
        repeat_ = std::thread([this] { repeat(); });
    }

private:
    void repeat()
    {
        std::unique_lock lock(mutex_);
        while (!done_) {
            lock.unlock();
            cancel_();
            lock.lock();
            wake_.wait_for(lock, std::chrono::milliseconds(CancelRepeatMs), [this] { return done_; });
        }
    }

    std::function<void()> cancel_;
    const void *connection_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool started_ = false;
    bool done_ = false;
    std::thread repeat_;
};

} // namespace

std::function<void()> statementStopper(QSqlQuery &query)
{
    if (auto stop = sqliteStopper(query))
        return stop;
    if (auto stop = odbcStopper(query))
        return repeatingStopper(query, std::move(stop));
    return {};
}

std::function<void()> sqliteStopper(QSqlQuery &query)
{
    const QSqlResult *r = query.result();
    const QVariant handle = r ? r->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3_stmt*") != 0)
        return {};
    sqlite3_stmt *stmt = *static_cast<sqlite3_stmt *const *>(handle.constData());
    if (!stmt)
        return {};
    sqlite3 *db = sqlite3_db_handle(stmt);
    return [db] { sqlite3_interrupt(db); };
}

std::function<void()> odbcStopper(QSqlQuery &query)
{
    const QSqlResult *r = query.result();
    if (!isOdbc(query) || !r)
        return {};
    const QVariant handle = r->handle();
    if (!handle.isValid() || handle.metaType().sizeOf() != sizeof(SQLHANDLE))
        return {};
    const SQLHSTMT stmt = *static_cast<const SQLHANDLE *>(handle.constData());
    if (!stmt)
        return {};
    return [stmt] { SQLCancel(stmt); };
}

std::function<void()> repeatingStopper(QSqlQuery &query, std::function<void()> cancel)
{
    if (!cancel || !isOdbc(query))
        return cancel;
    // Shared by the copies of the stopper; the last one ends the thread.
    const auto repeater = std::make_shared<Repeater>(std::move(cancel), connectionHandle(query));
    return [repeater] { repeater->start(); };
}

std::function<void()> connectionStopper(const void *odbcConnection)
{
    if (!odbcConnection)
        return {};
    const auto repeater = std::make_shared<Repeater>([] {}, odbcConnection);
    return [repeater] { repeater->start(); };
}
