/*
 * Streams the purchase report straight from the query. query.stream drives ReportSink through
 * begin, rows and end: begin opens a PurchaseReportWriter and binds it to the query, each block
 * goes through addRows, and end commits. The writer's failures come out as ReportFailure, so a
 * caller can tell them from the query's own. If the stream stops before end, the uncommitted
 * writer is destroyed and the earlier file stays.
 */
#include "core/report/ReportStream.h"

#include <QDir>
#include <memory>

#include "core/records/ColumnStore.h"
#include "core/records/RecordQuery.h"
#include "core/records/RowSink.h"
#include "core/report/PurchaseReport.h"
#include "core/text/Regional.h"

namespace
{

// Writes the blocks as they come, on the connection's thread; the file is
// opened once the query has run and put in place after the last row.
class ReportSink : public RowSink
{
public:
    ReportSink(const RecordQuery &query, QString path, QString startDate, QString endDate)
        : query_(query), path_(std::move(path)), startDate_(std::move(startDate)),
          endDate_(std::move(endDate))
    {
    }

    void begin() override
    {
        report([&] {
            // The writer is made here, not in the constructor, so no temporary file exists until
            // the query has run. bind must come before any addRows.
            writer_ = std::make_unique<PurchaseReportWriter>(path_, startDate_, endDate_);
            writer_->bind(query_);
        });
    }
    void rows(const ColumnStore &block) override
    {
        // The whole block, rows 0 to block.rows(), is written before returning, so the block can
        // be dropped afterwards.
        report([&] { writer_->addRows(block, 0, block.rows()); });
    }
    void end() override
    {
        report([&] { writer_->commit(); });
    }

private:
    // An AppError from the writer is rethrown as ReportFailure with the same message. A
    // ReportFailure passes on unchanged, so it is not wrapped twice.
    template <typename F> static void report(F &&f)
    {
        try {
            f();
        } catch (const ReportFailure &) {
            throw;
        } catch (const AppError &e) {
            throw ReportFailure(e.message());
        }
    }

    // The sink holds only a reference, so the query must outlive it; streamPurchaseReport keeps
    // the sink local to meet this.
    const RecordQuery &query_;
    QString path_;
    QString startDate_;
    QString endDate_;
    // Null until begin runs.
    std::unique_ptr<PurchaseReportWriter> writer_;
};

} // namespace

QString streamPurchaseReport(RecordQuery &query, const QString &folder, const QDate &start, const QDate &end,
                             const QDate &today)
{
    const QString path = QDir(folder).filePath(reportFileName(today));
    ReportSink sink(query, path, shortDateText(start), shortDateText(end));
    query.stream(sink);
    return path;
}
