#include "core/records/Summarize.h"

#include <QCoreApplication>
#include <algorithm>
#include <exception>
#include <memory>

#include "core/database/ConnectionString.h"
#include "core/database/DMForm.h"
#include "core/records/RecordQuery.h"
#include "core/records/RecordSql.h"
#include "core/work/Work.h"

namespace
{

void prepareOn(Connection &connection, RecordQuery &query, const QStringList &lines, const QDate *from,
               const QDate *to)
{
    query.setConnection(&connection);
    query.close();
    query.setSql({lines.first()});
    for (qsizetype i = 1; i < lines.size(); ++i)
        query.addSql(lines[i]);
    if (from)
        for (const auto &[name, value] : dateRangeParameters(*from, *to))
            query.setParameter(name, value);
}

void openOn(Connection &connection, const RecordRun &run)
{
    if (run.days)
        prepareOn(connection, *run.query, run.lines, &run.days->first, &run.days->second);
    else
        prepareOn(connection, *run.query, run.lines, nullptr, nullptr);
    run.query->open();
}

// The queries one after another on FormDM's connection.
void runInOrder(const std::vector<RecordRun> &runs, Progress *progress)
{
    for (const RecordRun &run : runs) {
        if (progress)
            progress->setStep(Progress::Activity::Reading, run.step);
        openOn(FormDM->MainConnection, run);
    }
}

// What became of one query run side by side.
struct Outcome {
    bool started = false;
    bool ended = false;
    std::exception_ptr error;
};

// The state the queued starts share with the caller; they may be handled
// after it has returned, and then do nothing.
struct SideBySide {
    std::vector<Outcome> outcomes;
    bool over = false;
};

} // namespace

void prepareRecordQuery(RecordQuery &query, const QStringList &lines, const QDate *from, const QDate *to)
{
    prepareOn(FormDM->MainConnection, query, lines, from, to);
}

void runRecordQuery(RecordQuery &query, const QStringList &lines, const QDate *from, const QDate *to)
{
    prepareRecordQuery(query, lines, from, to);
    query.open();
}

void runRecordQueries(const std::vector<RecordRun> &runs)
{
    Progress *progress = currentProgress();
    Work *work = Work::current();
    Connection &main = FormDM->MainConnection;
    // The copy of an Access file that each query reads: one for all, or one
    // each when they were made side by side.
    std::vector<QString> copies;
    bool onCopies = runs.size() > 1;
    for (const RecordRun &run : runs) {
        copies.push_back(onCopies ? main.accessCopyFor(run.lines.join(u' ')) : QString());
        onCopies = onCopies && !copies.back().isEmpty();
    }
    const QString source = QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=");
    // Side by side only where the waiting thread handles its events while it
    // waits: each query's wait is entered from within the one before.
    // Otherwise in order on the main connection, which attaches every copy:
    // each query finds its tables there.
    if (!onCopies || !work || !dynamic_cast<EventLoopWaiter *>(work->waiter())) {
        runInOrder(runs, progress);
        return;
    }

    const std::size_t n = runs.size();
    // Connections are closed (on their threads) before the threads end.
    std::vector<std::unique_ptr<WorkThread>> threads;
    std::vector<std::unique_ptr<Connection>> connections;
    struct Closer {
        std::vector<std::unique_ptr<Connection>> &connections;
        ~Closer()
        {
            for (auto &c : connections)
                if (c)
                    c->close();
            connections.clear();
        }
    } closer{connections};
    connections.reserve(n);
    threads.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (i == 0) {
            connections.push_back(nullptr);
            threads.push_back(nullptr);
            continue;
        }
        threads.push_back(std::make_unique<WorkThread>());
        connections.push_back(std::make_unique<Connection>());
        connections.back()->setThread(threads.back().get());
    }
    const auto connectionOf = [&](std::size_t i) -> Connection & { return i == 0 ? main : *connections[i]; };
    // No query keeps a connection of this call once it has ended.
    struct Restorer {
        const std::vector<RecordRun> &runs;
        Connection &main;
        ~Restorer()
        {
            for (const RecordRun &run : runs) {
                run.query->setConnection(&main);
                run.query->setProgressCounter(0);
            }
        }
    } restorer{runs, main};
    // Each query counts its rows in a counter of its own; the dialog shows
    // the first one not ended.
    for (std::size_t i = 0; i < n; ++i)
        runs[i].query->setProgressCounter(int(std::min<std::size_t>(i, Progress::Counters - 1)));

    if (progress)
        progress->setStep(Progress::Activity::Reading, runs.front().step);
    for (std::size_t i = 1; i < n; ++i) {
        connectionOf(i).open(source + quotedConnectionValue(copies[i]));
        if (progress)
            progress->check();
    }

    const auto state = std::make_shared<SideBySide>();
    state->outcomes.resize(n);
    // The progress names the first query that has not ended.
    const auto showStep = [&] {
        for (std::size_t i = 0; i < n; ++i)
            if (!state->outcomes[i].ended) {
                if (progress && progress->what() != runs[i].step)
                    progress->showStep(Progress::Activity::Reading, runs[i].step, int(i));
                return;
            }
    };
    const auto runOne = [&](std::size_t i) {
        Outcome &outcome = state->outcomes[i];
        outcome.started = true;
        try {
            openOn(connectionOf(i), runs[i]);
        } catch (...) {
            outcome.error = std::current_exception();
        }
        outcome.ended = true;
        showStep();
    };

    // The last query is run here; the others start from the events its
    // wait handles, each within the wait of the one started before it, so
    // that the first query is the innermost and its rows show first.
    QObject *context = QCoreApplication::instance();
    for (std::size_t i = n - 1; i-- > 0;) {
        QMetaObject::invokeMethod(
            context,
            [state, i, &runOne] {
                if (!state->over && !state->outcomes[i].started)
                    runOne(i);
            },
            Qt::QueuedConnection);
    }
    runOne(n - 1);
    // A start that no wait handled (the query here ended at once) runs now.
    for (std::size_t i = 0; i + 1 < n; ++i)
        if (!state->outcomes[i].started)
            runOne(i);
    state->over = true;

    // As in order: the first failure ends the summarize there.
    for (std::size_t i = 0; i < n; ++i) {
        if (!state->outcomes[i].error)
            continue;
        for (std::size_t j = i; j < n; ++j)
            runs[j].query->close();
        std::rethrow_exception(state->outcomes[i].error);
    }
}
