#pragma once
// The purchase report straight from the database, for the headless
// exporter: each block of rows is written as it is read and then dropped,
// so memory stays flat in the range's size. The file is the one the
// window's export writes from the held rows, byte for byte: both go
// through PurchaseReportWriter::addRows.
#include <QDate>
#include <QString>

#include "core/work/AppError.h"

class RecordQuery;

// A failure of the report itself (its file, a character XML cannot carry),
// as against one of the query.
class ReportFailure : public AppError
{
public:
    using AppError::AppError;
};

// Runs the prepared purchase query (prepareRecordQuery) and writes its rows
// into folder as exportPurchaseReport does: the file of today's name, "Root"
// dated start to end. The query stays closed. Returns the file's full path.
// Throws AppError (ReportFailure for the report's own failures); the Work in
// force sees the rows counted and can stop between two rows (Cancelled).
// Either way the file of that name stays as it was.
QString streamPurchaseReport(RecordQuery &query, const QString &folder, const QDate &start, const QDate &end,
                             const QDate &today);
