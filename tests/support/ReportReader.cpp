/*
 * Reads a generated purchase report back and checks its exact XML shape, runs xmllint over it,
 * builds the SQLite database that the report tests start from, and compares a parsed report with a
 * RecordQuery. readReport walks the token stream with readNext, so any token between elements
 * (whitespace text, a comment) fails the check. Every shape failure is thrown as Failure and
 * caught once at the end, where a parse error reported by the reader takes precedence over the
 * shape reason. readCheckedReport runs the shape check before xmllint.
 */
#include "support/ReportReader.h"

#include <QFile>
#include <QProcess>
#include <QXmlStreamReader>
#include <stdexcept>

#include "core/report/PurchaseReport.h"
#include "core/records/RecordQuery.h"
#include "support/SqliteFixture.h"
#include "support/TestSupport.h"

namespace
{

// Thrown to leave the nested read loops at once; readReport catches every one, so none leaves this
// file.
struct Failure {
    QString reason;
};

// Reads exactly one token, so the caller must be positioned just before the element it expects.
void expectStart(QXmlStreamReader &xml, const QString &name)
{
    // Only elements may follow each other: whitespace, comments and
    // processing instructions all count as a deviation.
    const auto token = xml.readNext();
    if (token != QXmlStreamReader::StartElement || xml.name() != name)
        throw Failure{QStringLiteral("expected <%1>, got token %2 '%3' at offset %4")
                          .arg(name, xml.tokenString(), xml.name().toString())
                          .arg(xml.characterOffset())};
    // Refuses both a declaration on the element itself and an inherited namespace, for example
    // <Root xmlns="x">.
    if (!xml.namespaceDeclarations().isEmpty() || !xml.namespaceUri().isEmpty())
        throw Failure{QStringLiteral("namespace on <%1>").arg(name)};
}

// Names come in document order, so comparing the result with a QStringList also checks order:
// endDate before startDate fails.
QStringList attributeNames(const QXmlStreamReader &xml)
{
    QStringList out;
    for (const auto &a : xml.attributes())
        out << a.qualifiedName().toString();
    return out;
}

} // namespace

bool readReport(const QString &path, ParsedReport &report, QString &error)
{
    // Cleared first so that a failed parse never leaves records from an earlier call in the
    // caller's report.
    report = {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    QXmlStreamReader xml(&file);
    try {
        if (xml.readNext() != QXmlStreamReader::StartDocument)
            throw Failure{QStringLiteral("no declaration")};
        // The comparisons are case-sensitive, so a declaration that says "utf-8" fails here.
        if (xml.documentVersion() != QLatin1String("1.0") || xml.documentEncoding() != QLatin1String("UTF-8"))
            throw Failure{
                QStringLiteral("declaration %1 %2").arg(xml.documentVersion(), xml.documentEncoding())};
        expectStart(xml, QStringLiteral("Root"));
        if (attributeNames(xml) != QStringList{QStringLiteral("startDate"), QStringLiteral("endDate")})
            throw Failure{QStringLiteral("Root attributes %1").arg(attributeNames(xml).join(u','))};
        report.startDate = xml.attributes().value(QStringLiteral("startDate")).toString();
        report.endDate = xml.attributes().value(QStringLiteral("endDate")).toString();
        expectStart(xml, QStringLiteral("table"));
        if (attributeNames(xml) != QStringList{QStringLiteral("name")})
            throw Failure{QStringLiteral("table attributes")};
        report.tableName = xml.attributes().value(QStringLiteral("name")).toString();
        // Each pass reads one record; the loop ends only at </table>, so a table without records
        // gives empty names and values.
        for (;;) {
            const auto token = xml.readNext();
            if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("table"))
                break;
            // Text between records, even a single newline, arrives as a Characters token and fails
            // here.
            if (token != QXmlStreamReader::StartElement || xml.name() != QLatin1String("record") ||
                !xml.attributes().isEmpty())
                throw Failure{QStringLiteral("expected <record>, got %1 at offset %2")
                                  .arg(xml.tokenString())
                                  .arg(xml.characterOffset())};
            QStringList names, values;
            for (;;) {
                const auto t = xml.readNext();
                if (t == QXmlStreamReader::EndElement && xml.name() == QLatin1String("record"))
                    break;
                if (t != QXmlStreamReader::StartElement || xml.name() != QLatin1String("field"))
                    throw Failure{QStringLiteral("expected <field>, got %1 at offset %2")
                                      .arg(xml.tokenString())
                                      .arg(xml.characterOffset())};
                if (attributeNames(xml) != QStringList{QStringLiteral("name"), QStringLiteral("type")} ||
                    xml.attributes().value(QStringLiteral("type")) != QLatin1String("string"))
                    throw Failure{QStringLiteral("field attributes %1").arg(attributeNames(xml).join(u','))};
                names << xml.attributes().value(QStringLiteral("name")).toString();
                // readElementText reads up to the field's end tag. A child element inside a field
                // sets a reader error, and that error is what the catch below reports.
                values << xml.readElementText();
            }
            // Pushed together, so both vectors always hold exactly one entry per record.
            report.names.push_back(names);
            report.values.push_back(values);
        }
        if (xml.readNext() != QXmlStreamReader::EndElement || xml.name() != QLatin1String("Root"))
            throw Failure{QStringLiteral("expected </Root>")};
        if (xml.readNext() != QXmlStreamReader::EndDocument)
            throw Failure{QStringLiteral("content after </Root>: %1").arg(xml.tokenString())};
        // Catches a reader error that the token checks above did not turn into a Failure.
        if (xml.hasError())
            throw Failure{xml.errorString()};
    } catch (const Failure &f) {
        // A reader error, such as malformed XML in a truncated file, is reported in place of the
        // shape reason that it caused.
        error = xml.hasError() ? xml.errorString() : f.reason;
        return false;
    }
    return true;
}

bool xmllintAccepts(const QString &path, QString &error)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path});
    // False both when xmllint cannot be started and after 60 seconds; errorString tells these
    // apart.
    if (!p.waitForFinished(60000)) {
        error = QStringLiteral("xmllint did not run: %1").arg(p.errorString());
        return false;
    }
    // With merged channels, the diagnostics xmllint writes to stderr land here; error is
    // overwritten even on success.
    error = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool readCheckedReport(const QString &path, ParsedReport &report, QString &error)
{
    // xmllint runs only after the shape check passes, so error keeps the shape reason when that
    // check fails.
    return readReport(path, report, error) && xmllintAccepts(path, error);
}

void makeReportDb(const QString &path)
{
    QFile script(sourcePath(QStringLiteral("tests/data/purchase_report.sql")));
    if (!script.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read purchase_report.sql");
    QStringList statements;
    QString current;
    // A statement ends only at a line whose trimmed text ends in ';'. Lines that start with "--"
    // are dropped whole, and trailing text with no closing ';' is never added.
    for (const QString &line : QString::fromUtf8(script.readAll()).split(u'\n')) {
        if (line.startsWith(QLatin1String("--")))
            continue;
        current += line + u'\n';
        if (line.trimmed().endsWith(u';')) {
            // The trailing ';' is chopped after trimming, so each entry is a bare statement.
            statements << current.trimmed().chopped(1);
            current.clear();
        }
    }
    writeSqliteDatabase(path, statements);
}

bool reportMatchesQuery(const ParsedReport &report, const RecordQuery &query, QString &error)
{
    // The counts are checked first, so the loop below can index report.values by r within bounds.
    if (report.values.size() != std::size_t(query.rowCount())) {
        error = QStringLiteral("%1 records for %2 rows").arg(report.values.size()).arg(query.rowCount());
        return false;
    }
    for (int r = 0; r < query.rowCount(); ++r) {
        QStringList expected, names;
        // Each report field's text is taken from the query field named by its source, in
        // reportFields order, so the report must use exactly those names in that order.
        for (const ReportField &f : reportFields()) {
            names << f.name;
            expected << query.fieldByName(f.source).text(r);
        }
        if (report.names[std::size_t(r)] != names || report.values[std::size_t(r)] != expected) {
            // Only values go into the message, so a mismatch in names alone shows two identical
            // lists.
            error = QStringLiteral("record %1: %2 | expected %3")
                        .arg(r)
                        .arg(report.values[std::size_t(r)].join(u'|'), expected.join(u'|'));
            return false;
        }
    }
    return true;
}
