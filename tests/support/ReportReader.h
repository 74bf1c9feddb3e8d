#pragma once
// Reads a purchase report back with QXmlStreamReader and checks its shape
// strictly: the declaration, Root with its two dates, one table, records of
// fields with "name" and type="string", and nothing else (no whitespace
// text, no comments). Also runs xmllint on it.
#include <QString>
#include <QStringList>
#include <vector>

struct ParsedReport {
    QString startDate;
    QString endDate;
    QString tableName;
    // Per record, the "name" attribute and the text of each field in order.
    std::vector<QStringList> names;
    std::vector<QStringList> values;
};

// Parses the file; on any deviation from the report's shape returns false
// and puts the reason in error.
bool readReport(const QString &path, ParsedReport &report, QString &error);

// Runs `xmllint --noout` on the file; true when it parses. Output goes to
// error.
bool xmllintAccepts(const QString &path, QString &error);

// Both: readReport, then xmllint.
bool readCheckedReport(const QString &path, ParsedReport &report, QString &error);

class RecordQuery;

// Writes the report fixture database (tests/data/purchase_report.sql) into
// a new SQLite file: purchases of January 2024 that exercise the text rules
// and the escaping, and in February one bill whose second line holds a
// control character.
void makeReportDb(const QString &path);

// Whether the report holds, record by record, exactly the plain texts of
// the purchase query's rows in the order of the report's fields.
bool reportMatchesQuery(const ParsedReport &report, const RecordQuery &query, QString &error);
