#pragma once
// A select that a test waits for with a limit, cancelled at the seam just
// before the statement executes. A cancel that gets lost lets the statement
// run far past the limit: the test then fails at the limit and leaves the
// statement, its connection and its thread behind, so that nothing waits
// for the server in the test's teardown.
#include <QCoreApplication>
#include <QString>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

#include "core/database/Connection.h"
#include "core/work/AppError.h"
#include "core/work/Work.h"
#include "support/TestSupport.h"

enum class SelectEnd { Cancelled, Failed, Returned, StillRunning };

struct BoundedSelect {
    SelectEnd end = SelectEnd::StillRunning;
    QString error;
    QString next; // the first value of `next` after the cancel, if asked
};

// On a thread of its own (the connection's): opens `connectionString`,
// runs `sql` with the Work in force cancelled by the seam, and closes the
// connection; waits at most `limitMs` for all of it. With `next`, runs
// that select on the same connection after the cancel, without a cancel.
inline BoundedSelect cancelAtTheSeam(const QString &connectionString, const QString &sql, int limitMs,
                                     const QString &next = {}, const QString &user = {},
                                     const QString &password = {})
{
    auto outcome = std::make_shared<std::promise<BoundedSelect>>();
    std::future<BoundedSelect> ended = outcome->get_future();
    std::thread([connectionString, sql, next, user, password, outcome] {
        BoundedSelect r;
        {
            Work work;
            Connection connection;
            try {
                connection.open(connectionString, user, password);
                connection.setBeforeExecute([&work] { work.progress().cancel(); });
                connection.select(sql);
                r.end = SelectEnd::Returned;
            } catch (const Cancelled &) {
                r.end = SelectEnd::Cancelled;
                if (!next.isEmpty()) {
                    connection.setBeforeExecute({});
                    Work again;
                    try {
                        QueryResult result = connection.select(next);
                        const std::vector<QStringList> rows = resultTexts(result);
                        if (!rows.empty())
                            r.next = rows.front().value(0);
                    } catch (const std::exception &e) {
                        r.error = QString::fromUtf8(e.what());
                    }
                }
            } catch (const std::exception &e) {
                r.end = SelectEnd::Failed;
                r.error = QString::fromUtf8(e.what());
            }
        }
        outcome->set_value(r);
    }).detach();
    // A thread still running past the limit is left to itself; the test
    // program then ends without the application's cleanup, which would
    // close every connection and so wait for the statement.
    if (ended.wait_for(std::chrono::milliseconds(limitMs)) != std::future_status::ready) {
        const auto endNow = [] {
            std::fflush(nullptr);
            std::_Exit(1);
        };
        qAddPostRoutine(endNow);
        std::atexit(endNow);
        return {};
    }
    return ended.get();
}
