#pragma once
// Running a record query as the summarize command does; shared by the
// window's "汇总" and the headless exporter.
// Here rather than in database/: it opens the data module's connection
// for the record queries, which lie here.
#include <QDate>
#include <QString>
#include <QStringList>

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
