#pragma once
// The purchase report the drug administration receives: one XML 1.0 file in
// UTF-8, streamed straight to disk while the purchase rows are walked, and
// put in place only when it is complete. Memory does not grow with the rows,
// and a failed export leaves an earlier file of the same name as it was.
//
// <?xml version="1.0" encoding="UTF-8"?><Root startDate=".." endDate="..">
// <table name="dynmmon_stock"><record><field name="stockbillno"
// type="string">..</field>...14 fields...</record>...</table></Root>
#include <QDate>
#include <QLatin1StringView>
#include <QString>
#include <QStringView>
#include <array>
#include <memory>

class ColumnStore;
class RecordQuery;
class WorkThread;

constexpr int ReportFieldCount = 14;

// One "field" of a record: its "name" attribute and the purchase query
// field whose plain text it carries.
struct ReportField {
    QLatin1StringView name;
    QLatin1StringView source;
};

// The fields of a record, in document order ("drugname" stands twice, and
// "mfr" and "prodarea" both carry SCCJ).
const std::array<ReportField, ReportFieldCount> &reportFields();

// The report's file name for a day: "进货", the day as short date text, and
// ".XML". Characters of the date text that cannot stand in a file name on
// Windows or Linux (\ / : * ? " < > |) become "-", so a format such as
// "yyyy/M/d" gives "进货2024-1-5.XML" instead of a path into subfolders.
QString reportFileName(const QDate &day);

// Streams one report into a file. The file of that name is replaced only
// when commit() succeeds; a writer destroyed before that leaves no trace.
// Every method throws AppError; after a failure the writer accepts nothing
// more.
class PurchaseReportWriter
{
public:
    // Opens a temporary file beside path and starts the document with the
    // two dates of "Root" as given.
    PurchaseReportWriter(const QString &path, const QString &startDate, const QString &endDate);
    ~PurchaseReportWriter();
    PurchaseReportWriter(const PurchaseReportWriter &) = delete;
    PurchaseReportWriter &operator=(const PurchaseReportWriter &) = delete;

    // One record from the texts of its 14 fields in document order; the
    // first is the bill number. A text holding a character that XML 1.0
    // cannot carry fails the report, naming the bill number and the field.
    void addRecord(const std::array<QStringView, ReportFieldCount> &texts);
    void addRecord(const std::array<QString, ReportFieldCount> &texts);

    // Records straight from rows of the purchase query: the query's fields
    // say which store column each record field comes from (bind once), and
    // addRows writes rows [first, end) of a store of those columns, held or
    // handed on block by block. Each record is the bytes addRecord writes
    // for the fields' plain texts (RecordField::text), each text checked,
    // escaped and copied once; a text the store codes is checked and
    // escaped at its code's first cell only.
    void bind(const RecordQuery &query);
    void addRows(const ColumnStore &rows, int first, int end);

    // Ends the document and moves it over the file of the final name.
    void commit();

    qint64 recordCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Writes every row of the purchase query, first to last, as the report at
// path. The views bound to the query are not updated per row; afterwards,
// also after a failure, the query stands on its first row. Throws AppError.
// With a work thread the rows are walked and written there, the caller
// waiting as the Work in force says; the Work sees the records counted and
// can stop the walk between two records (Cancelled, no file written).
void writePurchaseReport(RecordQuery &query, const QString &path, const QString &startDate,
                         const QString &endDate, WorkThread *thread = nullptr);

// The export of the purchase rows into folder: the file of today's name,
// "Root" dated start to end (the dates the rows were fetched for). Returns
// the file's full path. Throws AppError.
QString exportPurchaseReport(RecordQuery &query, const QString &folder, const QDate &start, const QDate &end,
                             const QDate &today, WorkThread *thread = nullptr);
