/*
 * Tests the purchase report writer, which turns the rows of the purchase query into an XML file,
 * by checking the file it writes against golden bytes, a parser and the query it came from.
 * initTestCase builds one fixture database and opens FormDM's main connection on it. Tests then
 * run the shared query over a date range and export it, or feed texts straight to a
 * PurchaseReportWriter through its constructor, addRecord or addRows, and commit. Every file goes
 * into one temporary folder that cleanup empties after each test, so folder listings show only the
 * current test's files. Failure tests check the AppError message and that an earlier file at the
 * path is left byte for byte, with no leftover file beside it.
 */
#include <QDir>
#include <QFile>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "core/work/AppError.h"
#include "core/database/DMForm.h"
#include "core/records/ColumnStore.h"
#include "core/report/PurchaseReport.h"
#include "core/records/RecordQuery.h"
#include "core/text/Regional.h"
#include "core/records/Summarize.h"
#include "support/FileLimit.h"
#include "support/RecordFixture.h"
#include "support/ReportReader.h"
#include "support/TestSupport.h"

namespace
{

using Texts = std::array<QString, ReportFieldCount>;

// A record whose every field but the bill number holds value.
Texts recordOf(const QString &billNo, const QString &value)
{
    Texts t;
    t.fill(value);
    // Index 0 is stockbillno, as recordsHaveFourteenNamedFields shows, so the bill number differs
    // from the other thirteen fields.
    t[0] = billNo;
    return t;
}

// Returns a marker instead of empty bytes when the file cannot be opened, so a missing file never
// compares equal to an expected empty content.
QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Plants bytes at a path, used to stand for an earlier report that a failing write must leave as
// it was.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

QStringList entries(const QString &dir)
{
    // Hidden and system entries are listed too, so a leftover dot-named or hidden temporary file
    // would still make the listing comparisons fail.
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

// Parses the report (and has xmllint parse it); the test fails when either
// finds fault.
#define PARSE(path, report)                                                                                  \
    ParsedReport report;                                                                                     \
    do {                                                                                                     \
        QString parseError;                                                                                  \
        QVERIFY2(readCheckedReport(path, report, parseError), qPrintable(parseError));                       \
    } while (false)

} // namespace

// All slots share one query object; each test reruns summarize before it reads rows, so no test
// depends on the rows a previous test left in it.
class TestPurchaseReport : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    // Kept apart from dir because cleanup deletes everything in dir after each test, and the
    // database must outlive those deletions.
    QTemporaryDir dbDir;
    TFormDM dataModule;
    // Named query over the purchase fields; its field order is also the column order that
    // blocksGiveTheBytesOfTheirTexts gives the ColumnStore.
    RecordQuery cgjl{QStringLiteral("SQL_CGJL"), purchaseFields()};

    // The purchase query over the report fixture, as "汇总" runs it.
    void summarize(QDate from, QDate to)
    {
        runRecordQuery(cgjl, purchaseSql(), &from, &to);
    }

private slots:
    void initTestCase()
    {
        // Fixes the regional formats, so dates such as 2024-1-5 14:30:05 in the expected texts
        // come out the same on any machine.
        useTestRegionalSettings();
        QVERIFY(dir.isValid() && dbDir.isValid());
        const QString db = dbDir.filePath(QStringLiteral("report.db"));
        makeReportDb(db);
        // The connection stays open for every test, and each summarize call reads from it.
        FormDM->MainConnection.open(accessString(db));
    }

    void cleanup()
    {
        // QFile::remove fails on a directory, so a test that leaves a subfolder behind also fails
        // here.
        for (const QString &name : entries(dir.path()))
            QVERIFY(QFile::remove(dir.filePath(name)));
    }

    // The report of the fixture's January, byte for byte. On a difference
    // the actual file is left in the build folder for a look.
    void goldenReport()
    {
        // The fixture holds six purchase lines in January 2024; the row count guards the golden
        // file against a changed fixture.
        summarize(QDate(2024, 1, 1), QDate(2024, 1, 31));
        QCOMPARE(cgjl.rowCount(), 6);
        const QString path =
            exportPurchaseReport(cgjl, dir.path(), QDate(2024, 1, 1), QDate(2024, 1, 31), QDate(2024, 2, 5));
        // Today's date 2024-2-5 in the short date format yyyy-M-d gives the name 进货2024-2-5.XML,
        // with an upper-case extension.
        QCOMPARE(path, dir.filePath(QStringLiteral("进货2024-2-5.XML")));

        const QByteArray actual = contents(path);
        const QByteArray golden = contents(sourcePath(QStringLiteral("tests/data/purchase_report.xml")));
        if (actual != golden) {
            const QString kept = QStringLiteral(TAVREL_BINARY_DIR "/purchase_report.actual.xml");
            // QFile::copy does not overwrite an existing file, so a copy left by an earlier
            // failing run is removed first.
            QFile::remove(kept);
            QFile::copy(path, kept);
            QFAIL(qPrintable(QStringLiteral("report differs from tests/data/purchase_report.xml; see ") +
                             kept));
        }
        // Chinese in UTF-8, three bytes a character.
        QVERIFY(actual.contains("<field name=\"drugname\" type=\"string\">\xE9\x98\xBF\xE8\x8E\xAB"
                                "\xE8\xA5\xBF\xE6\x9E\x97\xE8\x83\xB6\xE5\x9B\x8A</field>"));

        // The report must parse before its values are compared; the macro declares report in this
        // scope.
        PARSE(path, report);
        QCOMPARE(report.startDate, QStringLiteral("2024-1-1"));
        // The range dates keep the short date format, with no zero padding, in the Root
        // attributes.
        QCOMPARE(report.endDate, QStringLiteral("2024-1-31"));
        QString error;
        // Cross-checks each parsed record against the matching query row, so the values are
        // checked as well as the golden bytes.
        QVERIFY2(reportMatchesQuery(report, cgjl, error), qPrintable(error));
    }

    // The text rules as they reach the report (fixture rows by bill and line).
    void reportTexts_data()
    {
        // The record is the row's position in query order over the January fixture, field is the
        // XML name and expected is the parsed text of that field.
        QTest::addColumn<int>("record");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        QTest::newRow("time of day") << 0 << "stockdate"
                                     << "2024-1-5 14:30:05";
        // A time of exactly midnight is dropped, so the date stands alone; record 0 shows that any
        // other time is kept as H:mm:ss.
        QTest::newRow("midnight") << 2 << "stockdate"
                                  << "2024-1-10";
        QTest::newRow("midnight with milliseconds") << 4 << "stockdate"
                                                    << "2024-1-20";
        QTest::newRow("expiry midnight with milliseconds") << 1 << "validity"
                                                           << "2025-12-31";
        QTest::newRow("expiry with time") << 4 << "validity"
                                          << "2026-1-1 8:05:00";
        QTest::newRow("qty 12.5") << 0 << "qty"
                                  << "12.5";
        // A stored zero prints as 0, while the NULL quantity of record 5 gives an empty text, so 0
        // and NULL stay apart.
        QTest::newRow("qty 0") << 1 << "qty"
                               << "0";
        QTest::newRow("qty 100") << 2 << "qty"
                                 << "100";
        QTest::newRow("qty -2.5") << 3 << "qty"
                                  << "-2.5";
        // Four decimals survive unrounded, and 12.5 and 100 show that no trailing zeros are added.
        QTest::newRow("qty 1.2345") << 4 << "qty"
                                    << "1.2345";
        QTest::newRow("qty NULL") << 5 << "qty"
                                  << "";
        QTest::newRow("supplier NULL") << 2 << "provider"
                                       << "";
        // An empty supplier and a NULL one (record 2) give the same empty text.
        QTest::newRow("supplier empty") << 4 << "provider"
                                        << "";
        QTest::newRow("packing empty") << 2 << "spec"
                                       << "";
        QTest::newRow("drug NULL") << 5 << "drugname"
                                   << "";
        QTest::newRow("expiry NULL") << 2 << "validity"
                                     << "";
        // The markup characters are escaped in the file; the parser gives back the original text,
        // quotes included.
        QTest::newRow("markup") << 0 << "provider"
                                << "石家庄医药&<供应>\"站\"'甲'";
        QTest::newRow("tab") << 3 << "drugname"
                             << "维生素C片\t(tab)";
        // Carriage returns, alone or before a line feed, must reach the parser unchanged rather
        // than being normalised to line feeds.
        QTest::newRow("CR LF and CR") << 3 << "mfr"
                                      << "第一行\r\n第二行\r末";
        QTest::newRow("same in prodarea") << 3 << "prodarea"
                                          << "第一行\r\n第二行\r末";
        QTest::newRow("blanks kept") << 3 << "spec"
                                     << "  0.1g*100  ";
        QTest::newRow("line feed") << 3 << "batchno"
                                   << "LF\nend";
        // The sequence that would end a CDATA section must come through as plain text.
        QTest::newRow("cdata end") << 4 << "batchno"
                                   << "]]>";
        QTest::newRow("approval from the drug") << 0 << "apprno"
                                                << "国药准字H13023964";
    }
    void reportTexts()
    {
        QFETCH(int, record);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        summarize(QDate(2024, 1, 1), QDate(2024, 1, 31));
        const QString path = dir.filePath(QStringLiteral("r.XML"));
        // The range texts are placeholders, since only the records are checked here.
        writePurchaseReport(cgjl, path, QStringLiteral("a"), QStringLiteral("b"));
        PARSE(path, report);
        QCOMPARE(report.values.size(), std::size_t(6));
        const QStringList &names = report.names.at(std::size_t(record));
        QCOMPARE(names.size(), ReportFieldCount);
        // drugname is written twice, at positions 1 and 2, so indexOf finds position 1 for it.
        QCOMPARE(names.count(QStringLiteral("drugname")), 2);
        const QStringList &values = report.values.at(std::size_t(record));
        QCOMPARE(values.at(names.indexOf(field)), expected);
        QCOMPARE(values.at(2), values.at(1)); // drugname twice
        // mfr and prodarea come from the same source, as the "same in prodarea" row shows.
        QCOMPARE(values.at(9), values.at(6)); // prodarea = mfr
    }

    // Rows handed on block by block as the headless export has them: texts
    // to escape among plain ones, batch numbers that never repeat, and
    // suppliers so many that their dictionary starts over on the way (its
    // codes then stand for other texts). The records are the bytes of the
    // same texts written one by one.
    void blocksGiveTheBytesOfTheirTexts()
    {
        // Each line's text depends only on field and line, so both writers get the same values.
        // IDs change every three lines and suppliers every two, so suppliers repeat inside a block
        // and need new dictionary entries across blocks.
        auto textOf = [](const QString &field, int line) -> QString {
            const int bill = line / 2;
            if (field == QLatin1String("ID"))
                return QStringLiteral("CG%1").arg(line / 3);
            if (field == QLatin1String("DWMC"))
                return bill % 3 == 0 ? QStringLiteral("A&B<%1>").arg(bill) + QString(18, QChar(0x836F))
                                     : QStringLiteral("医药%1").arg(bill) + QString(20, QChar(0x836F));
            if (field == QLatin1String("YPMC")) {
                const QStringList drugs{"维生素C片\t(tab)", "第一行\r\n第二行\r末", "阿莫西林胶囊", "x>y"};
                return drugs.at(line % 4);
            }
            if (field == QLatin1String("SCCJ"))
                return QStringList{"华北制药&", "石家庄四药"}.at(line % 2);
            if (field == QLatin1String("PZWH"))
                return QStringLiteral("国药准字H%1").arg(line % 50);
            // Unique on every line, so this column's dictionary never gets a repeat.
            if (field == QLatin1String("SCPH"))
                return QStringLiteral("P%1").arg(line);
            return QStringLiteral("盒");
        };
        const std::vector<FieldDef> fields = purchaseFields();
        ColumnStore store;
        for (const FieldDef &f : fields)
            store.addColumn(f.kind, f.size);
        // This index is used on the store, which relies on cgjl's field order matching the store's
        // column order.
        const int suppliers = cgjl.fieldByName(QStringLiteral("DWMC")).index();

        const QString viaStore = dir.filePath(QStringLiteral("store.XML"));
        const QString viaTexts = dir.filePath(QStringLiteral("texts.XML"));
        {
            PurchaseReportWriter fromStore(viaStore, QStringLiteral("a"), QStringLiteral("b"));
            PurchaseReportWriter fromTexts(viaTexts, QStringLiteral("a"), QStringLiteral("b"));
            // Only the store-fed writer is bound to the query; the texts-fed writer gets ready
            // report texts and needs no field mapping.
            fromStore.bind(cgjl);
            QSet<quint64> generations;
            int line = 0;
            for (int block = 0; block < 10; ++block) {
                for (int r = 0; r < ColumnStore::BlockRows; ++r, ++line) {
                    store.beginRow();
                    for (std::size_t c = 0; c < fields.size(); ++c) {
                        if (fields[c].kind == FieldKind::Text)
                            store.addText(int(c), textOf(fields[c].name, line));
                        else
                            store.setNull(int(c));
                    }
                    store.endRow();
                    Texts texts;
                    for (std::size_t i = 0; i < texts.size(); ++i) {
                        // Maps each report position to its source field, just as the writer must
                        // do for the store, including drugname at two positions.
                        const RecordField &f = cgjl.fieldByName(reportFields()[i].source);
                        if (f.kind() == FieldKind::Text)
                            texts[i] = textOf(f.name(), line);
                    }
                    fromTexts.addRecord(texts);
                }
                // The whole block is written before it is cleared, and the supplier dictionary's
                // generation is read before clear resets the rows.
                fromStore.addRows(store, 0, store.rows());
                generations.insert(store.textGeneration(suppliers));
                store.clear();
            }
            // With a single generation, the case where codes get new meanings after a reset would
            // never have been tested.
            QVERIFY2(generations.size() > 1, "the suppliers' dictionary never started over");
            // Both commits happen inside the scope, so both writers are destroyed before the files
            // are read.
            fromStore.commit();
            fromTexts.commit();
        }
        const QByteArray a = contents(viaStore), b = contents(viaTexts);
        if (a != b) {
            qsizetype at = 0;
            // Finds the first differing byte; the message shows 80 bytes from 40 before it,
            // starting at 0 near the start.
            while (at < a.size() && at < b.size() && a[at] == b[at])
                ++at;
            QFAIL(qPrintable(QStringLiteral("differ at byte %1: \"%2\" against \"%3\"")
                                 .arg(at)
                                 .arg(QString::fromUtf8(a.mid(std::max<qsizetype>(at - 40, 0), 80)),
                                      QString::fromUtf8(b.mid(std::max<qsizetype>(at - 40, 0), 80)))));
        }
    }

    void emptyResultGivesEmptyTable()
    {
        // January 2023 has no purchases, and the query must still be open with zero rows.
        summarize(QDate(2023, 1, 1), QDate(2023, 1, 31));
        QVERIFY(cgjl.isOpen());
        const QString path =
            exportPurchaseReport(cgjl, dir.path(), QDate(2023, 1, 1), QDate(2023, 1, 31), QDate(2024, 1, 5));
        PARSE(path, report);
        QCOMPARE(report.startDate, QStringLiteral("2023-1-1"));
        QCOMPARE(report.endDate, QStringLiteral("2023-1-31"));
        // Even with no rows, the table element carries its fixed name.
        QCOMPARE(report.tableName, QStringLiteral("dynmmon_stock"));
        QVERIFY(report.values.empty());
    }

    // The walk leaves the cursor on the first row, after a complete report
    // and after one that a bad value ended early; the views heard of the
    // cursor at most once, at the end.
    void walkEndsOnFirstRow_data()
    {
        QTest::addColumn<int>("month");
        QTest::addColumn<QString>("failure");
        // February's second record has U+0001 in its drug name, bill CG0009, so the walk stops
        // partway.
        QTest::newRow("complete") << 1 << QString();
        QTest::newRow("ended by a bad value")
            << 2
            << QStringLiteral(
                   "第2条记录（单据编号“CG0009”）的字段“drugname”（YPMC）含有 XML 不能表示的字符 U+0001");
    }
    void walkEndsOnFirstRow()
    {
        QFETCH(int, month);
        QFETCH(QString, failure);
        // The range ends on day 28, so the same day is valid in both January and February.
        summarize(QDate(2024, month, 1), QDate(2024, month, 28));
        // Moving the cursor away first shows that the writer itself puts it back on row 0.
        cgjl.setCurrentRow(2);
        // The spy is attached after the setup move, so only moves made while the report is written
        // are counted.
        QSignalSpy moved(&cgjl, &RecordQuery::currentRowChanged);
        const QString path = dir.filePath(QStringLiteral("r.XML"));
        QString message;
        try {
            writePurchaseReport(cgjl, path, QStringLiteral("a"), QStringLiteral("b"));
        } catch (const AppError &e) {
            message = e.message();
        }
        QCOMPARE(message, failure);
        // A failed report leaves no file, since no earlier file exists at this path.
        QCOMPARE(QFile::exists(path), failure.isEmpty());
        if (failure.isEmpty()) {
            PARSE(path, report);
            QCOMPARE(report.values.size(), std::size_t(cgjl.rowCount()));
        }
        QCOMPARE(cgjl.currentRow(), 0);
        // The controls are enabled again on the failure path as well.
        QVERIFY(!cgjl.controlsDisabled());
        QVERIFY(moved.count() <= 1);
    }

    void fileNameKeepsDateInOneFolder_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("expected");
        // Each short date format applied to 2024-1-5 and the file name it gives; slashes become
        // hyphens, while padding and dots stay.
        QTest::newRow("hyphens") << "yyyy-M-d"
                                 << "进货2024-1-5.XML";
        QTest::newRow("slashes") << "yyyy/M/d"
                                 << "进货2024-1-5.XML";
        QTest::newRow("zero-padded slashes") << "yyyy/MM/dd"
                                             << "进货2024-01-05.XML";
        QTest::newRow("dots stay") << "d.M.yyyy"
                                   << "进货5.1.2024.XML";
        QTest::newRow("every reserved character") << "yyyy'\\/:*?\"<>|'M"
                                                  << "进货2024---------1.XML";
        QTest::newRow("Chinese") << "yyyy'年'M'月'd'日'"
                                 << "进货2024年1月5日.XML";
    }
    void fileNameKeepsDateInOneFolder()
    {
        QFETCH(QString, format);
        QFETCH(QString, expected);
        RegionalSettings s = regionalSettings();
        s.shortDateFormat = format;
        setRegionalSettings(s);
        QCOMPARE(reportFileName(QDate(2024, 1, 5)), expected);
        // Restores the test settings so that later tests format dates as before.
        useTestRegionalSettings();
    }

    void emptyReportHasRootAndEmptyTable()
    {
        const QString path = dir.filePath(QStringLiteral("r.XML"));
        PurchaseReportWriter w(path, QStringLiteral("2024-1-1"), QStringLiteral("2024-1-31"));
        w.commit();
        // The exact bytes: XML declaration, no whitespace between elements, an empty table that
        // still has a closing tag, and one final newline.
        QCOMPARE(contents(path),
                 QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?><Root startDate="2024-1-1" )"
                            R"(endDate="2024-1-31"><table name="dynmmon_stock"></table></Root>)"
                            "\n"));
        PARSE(path, r);
        QCOMPARE(r.tableName, QStringLiteral("dynmmon_stock"));
        QCOMPARE(r.values.size(), std::size_t(0));
    }

    // Every text comes back unchanged from a parser, in element text and in
    // the attributes of Root.
    void valuesReadBackUnchanged_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("empty") << QString();
        // Both kinds of quote and every markup character appear, in text and in attributes.
        QTest::newRow("markup") << "A&B <药> \"C\" 'D' x>y";
        // Ampersands are escaped, so entity-like text is read back literally instead of being
        // expanded.
        QTest::newRow("entity look-alike") << "&amp; &#13; &lt;";
        QTest::newRow("cdata end") << "]]>";
        QTest::newRow("tab") << "a\tb";
        QTest::newRow("line feed") << "a\nb";
        // A lone carriage return is kept, in attributes too, where a parser would otherwise turn
        // whitespace into spaces.
        QTest::newRow("carriage return") << "a\rb";
        QTest::newRow("CR LF") << "a\r\nb\r";
        QTest::newRow("blanks kept") << "  两边空格  ";
        QTest::newRow("Chinese") << "阿莫西林胶囊（华北制药）";
        // A character outside the BMP, given as four UTF-8 bytes, must stay one character and not
        // become a pair of surrogate escapes.
        QTest::newRow("supplementary plane") << QString::fromUtf8("\xF0\xA0\xAE\xB7野家");
        // DEL and C1 control characters are allowed by XML 1.0, so they must pass, unlike the C0
        // controls rejected later.
        QTest::newRow("C1 and DEL") << QString::fromUtf8("\x7F\xC2\x85\xC2\x9F");
    }
    void valuesReadBackUnchanged()
    {
        QFETCH(QString, value);
        const QString path = dir.filePath(QStringLiteral("r.XML"));
        // The range texts go into the Root attributes; the added ! tells the end date apart from
        // the start date.
        PurchaseReportWriter w(path, value, value + QStringLiteral("!"));
        w.addRecord(recordOf(value, value));
        w.addRecord(recordOf(QStringLiteral("X2"), value));
        w.commit();

        PARSE(path, r);
        QCOMPARE(r.startDate, value);
        QCOMPARE(r.endDate, value + QStringLiteral("!"));
        QCOMPARE(r.values.size(), std::size_t(2));
        const Texts first = recordOf(value, value);
        QCOMPARE(r.values[0], QStringList(first.begin(), first.end()));
        QCOMPARE(r.values[1].at(0), QStringLiteral("X2"));
        // Index 13 is the last field, validity, so the second record carries the value in a
        // position other than the bill number.
        QCOMPARE(r.values[1].at(13), value);
    }

    void recordsHaveFourteenNamedFields()
    {
        const QString path = dir.filePath(QStringLiteral("r.XML"));
        PurchaseReportWriter w(path, QStringLiteral("a"), QStringLiteral("b"));
        Texts t;
        // Each position holds its own index, so the value list shows the writing order and the
        // name list shows the names at each position.
        for (int i = 0; i < ReportFieldCount; ++i)
            t[std::size_t(i)] = QString::number(i);
        w.addRecord(t);
        w.commit();
        PARSE(path, r);
        QCOMPARE(r.names.at(0), (QStringList{"stockbillno", "drugname", "drugname", "apprno", "batchno",
                                             "spec", "mfr", "stockdate", "prepstyle", "prodarea", "drugunit",
                                             "qty", "provider", "validity"}));
        QCOMPARE(r.values.at(0),
                 (QStringList{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13"}));
    }

    // A character XML 1.0 cannot carry fails the whole report, naming the
    // record's bill number and the field; nothing is written and an earlier
    // file stays.
    void unrepresentableCharacterFailsTheReport_data()
    {
        QTest::addColumn<QString>("billNo");
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("bad");
        QTest::addColumn<QString>("message");
        // Each expected text is a fragment of the message. The first row gives it in full: the
        // record's position among those added, the bill number, the XML name, the source column
        // and the code point in four hex digits.
        const QString noSuchChar = QStringLiteral("含有 XML 不能表示的字符 ");
        QTest::newRow("U+0001 in batch")
            << "CG0007" << 4 << QString(QChar(0x01))
            << "第3条记录（单据编号“CG0007”）的字段“batchno”（SCPH）" + noSuchChar + "U+0001";
        QTest::newRow("NUL in provider")
            << "CG0007" << 12 << QString(QChar(0)) << "的字段“provider”（DWMC）" + noSuchChar + "U+0000";
        QTest::newRow("vertical tab")
            << "CG0007" << 1 << QString(QChar(0x0B)) << "“drugname”（YPMC）" + noSuchChar + "U+000B";
        QTest::newRow("escape") << "CG0007" << 6 << QString(QChar(0x1B))
                                << "“mfr”（SCCJ）" + noSuchChar + "U+001B";
        QTest::newRow("U+FFFE") << "CG0007" << 13 << QString(QChar(0xFFFE))
                                << "“validity”（YXQZ）" + noSuchChar + "U+FFFE";
        QTest::newRow("U+FFFF") << "CG0007" << 5 << QString(QChar(0xFFFF)) << noSuchChar + "U+FFFF";
        // Lone surrogates are rejected on their own and reported by their own code unit.
        QTest::newRow("lone high surrogate")
            << "CG0007" << 3 << QString(QChar(0xD840)) << noSuchChar + "U+D840";
        QTest::newRow("lone low surrogate")
            << "CG0007" << 3 << QString(QChar(0xDFB7)) << noSuchChar + "U+DFB7";
        QTest::newRow("in the bill number")
            << "CG" << 0 << QString(QChar(0x02))
            << "（单据编号“CGx[U+0002]y”）的字段“stockbillno”（ID）" + noSuchChar + "U+0002";
    }
    void unrepresentableCharacterFailsTheReport()
    {
        QFETCH(QString, billNo);
        QFETCH(int, field);
        QFETCH(QString, bad);
        QFETCH(QString, message);
        const QString path = dir.filePath(QStringLiteral("进货2024-1-5.XML"));
        const QByteArray earlier = "earlier report";
        // A file already at the name the export would use, which must survive.
        writeFile(path, earlier);
        try {
            PurchaseReportWriter w(path, QStringLiteral("a"), QStringLiteral("b"));
            w.addRecord(recordOf(QStringLiteral("CG0001"), QStringLiteral("ok")));
            w.addRecord(recordOf(QStringLiteral("CG0002"), QStringLiteral("ok")));
            Texts t = recordOf(billNo, QStringLiteral("good"));
            t[std::size_t(field)] += QStringLiteral("x") + bad + QStringLiteral("y");
            // The throw is expected from addRecord itself, before any commit, and it unwinds the
            // writer.
            w.addRecord(t);
            QFAIL("no error");
        } catch (const AppError &e) {
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        }
        // Only the planted file remains, so the failed writer left no temporary file behind.
        QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("进货2024-1-5.XML")});
        QCOMPARE(contents(path), earlier);
    }

    void unrepresentableDateFailsBeforeWriting()
    {
        const QString path = dir.filePath(QStringLiteral("r.XML"));
        QVERIFY_THROWS_EXCEPTION(AppError,
                                 PurchaseReportWriter(path, QStringLiteral("2024\x01"), QStringLiteral("b")));
        QVERIFY(entries(dir.path()).isEmpty());
    }

    void secondReportReplacesFirst()
    {
        const QString path = dir.filePath(QStringLiteral("r.XML"));
        // The first report has three records and the second one record, so reading back one record
        // shows that the file was replaced, not appended to.
        for (int n : {3, 1}) {
            PurchaseReportWriter w(path, QStringLiteral("a"), QStringLiteral("b"));
            for (int i = 0; i < n; ++i)
                w.addRecord(recordOf(QString::number(n), QStringLiteral("v")));
            w.commit();
        }
        PARSE(path, r);
        QCOMPARE(r.values.size(), std::size_t(1));
        // No temporary file from either report remains.
        QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("r.XML")});
    }

    // A write that fails while the records stream out, or only in the last
    // write at commit, leaves the earlier file byte for byte and no
    // temporary file.
    void failedWriteKeepsEarlierFile_data()
    {
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("limit");
        // Each row gives the records to write and the file-size cap in bytes; zero means no write
        // succeeds at all.
        QTest::newRow("while streaming") << 2000 << 70000;
        QTest::newRow("at the final write") << 3 << 200;
        QTest::newRow("nothing fits") << 3 << 0;
    }
    void failedWriteKeepsEarlierFile()
    {
        QFETCH(int, records);
        QFETCH(int, limit);
        const QString path = dir.filePath(QStringLiteral("r.XML"));
        QByteArray earlier;
        // About 98,890 bytes, larger than any cap in the rows, so a partial overwrite would show
        // in the comparison.
        for (int i = 0; i < 5000; ++i)
            earlier += "earlier report " + QByteArray::number(i) + '\n';
        writeFile(path, earlier);

        QString message;
        {
            // The cap applies only inside this scope, so the checks below read and list files
            // without it.
            FileSizeLimit limited{std::uint64_t(limit)};
            QVERIFY(limited.active());
            try {
                PurchaseReportWriter w(path, QStringLiteral("a"), QStringLiteral("b"));
                for (int i = 0; i < records; ++i)
                    w.addRecord(recordOf(QString::number(i), QStringLiteral("阿莫西林胶囊 0.25g*24")));
                w.commit();
            } catch (const AppError &e) {
                message = e.message();
            }
        }
        // The message opens with the cannot-write prefix and the native-separator path, then the
        // colon before the reason.
        QVERIFY2(message.startsWith(QStringLiteral("无法写入文件“") + QDir::toNativeSeparators(path) +
                                    QStringLiteral("”：")),
                 qPrintable(message));
        QCOMPARE(contents(path), earlier);
        QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("r.XML")});
    }

    void missingFolderFailsWithPathAndReason()
    {
        const QString path = dir.filePath(QStringLiteral("missing/r.XML"));
        try {
            // The folder does not exist, so the constructor must throw at once.
            PurchaseReportWriter w(path, QStringLiteral("a"), QStringLiteral("b"));
            QFAIL("no error");
        } catch (const AppError &e) {
            QVERIFY2(e.message().startsWith(QStringLiteral("无法写入文件“") + QDir::toNativeSeparators(path)),
                     qPrintable(e.message()));
            // A reason must follow the colon, so the message must not end with it.
            QVERIFY2(!e.message().endsWith(QStringLiteral("：")), qPrintable(e.message()));
        }
        QVERIFY(entries(dir.path()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestPurchaseReport)
#include "tst_purchasereport.moc"
