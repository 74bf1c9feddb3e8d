#pragma once
// Running a record query as the summarize command does; shared by the
// window's "汇总" and the headless exporter.
// Here rather than in database/: it opens the data module's connection
// for the record queries, which lie here.
#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

class RecordQuery;

// Closes the query, gives it its text line by line and, when from is given,
// the days from *from to *to as its parameters "rq1" and "rq2"
// (dateRangeParameters), over FormDM's connection: ready to open or stream.
void prepareRecordQuery(RecordQuery &query, const QStringList &lines, const QDate *from = nullptr,
                        const QDate *to = nullptr);

// Prepares the query as prepareRecordQuery does and opens it over FormDM's
// connection. Throws AppError; the query then stays closed.
void runRecordQuery(RecordQuery &query, const QStringList &lines, const QDate *from = nullptr,
                    const QDate *to = nullptr);

// One query of a summarize: its text, its days (none: no parameters) and
// the step the progress names while it runs ("采购记录").
struct RecordRun {
    RecordQuery *query = nullptr;
    QStringList lines;
    std::optional<std::pair<QDate, QDate>> days;
    QString step;
};

// Opens the queries of one summarize over FormDM's connection, which is
// open. The outcome is that of opening them one after another in the given
// order: at an error or a cancel the queries before the first one that did
// not open keep their rows, it and those after it are closed, and what it
// threw is thrown.
//
// On the copies of an Access file, while the Work in force waits in an
// event loop, they run side by side: the first on FormDM's connection, each
// other one on a connection of its own to the copy made for it (no one
// writes to them; a table that several read is the same in each copy), on a
// work thread of its own; those connections
// are closed before this returns, whatever happens. The first query's rows
// show as soon as it has ended. The progress names the first query in
// order that has not ended yet. Elsewhere (a SQLite business file, whose
// writers could commit between two connections' reads; SQL Server) they
// run one after another on FormDM's connection.
void runRecordQueries(const std::vector<RecordRun> &runs);
