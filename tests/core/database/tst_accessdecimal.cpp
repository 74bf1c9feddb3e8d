// Exact decimals from Access: the fixture decimal.mdb (tests/fixtures/), in
// which the purchase lines' SL is a Decimal(18,4) column and further Currency
// and Decimal columns hold their extremes, read through the real reader, the
// purchase query and the report.
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include "core/database/DMForm.h"
#include "core/database/MdbImport.h"
#include "core/records/RecordQuery.h"
#include "core/records/RecordSql.h"
#include "core/records/Summarize.h"
#include "core/report/PurchaseReport.h"
#include "core/text/Regional.h"
#include "core/work/AppError.h"
#include "support/AccessFixture.h"
#include "support/RecordFixture.h"
#include "support/ReportReader.h"
#include "support/TestSupport.h"

namespace
{

// The purchase lines that the purchase query selects for 2024-01-01 to
// 2024-02-29, in its order: the template's first one, the added ones at the
// ends of Decimal(18,4) and with four places, then the template's line of
// RK20240229004 (17:45:30 on the end day).
const QStringList SelectedQuantities{QStringLiteral("100"), QStringLiteral("99999999999999.9999"),
                                     QStringLiteral("-99999999999999.9999"), QStringLiteral("-0.0001"),
                                     QStringLiteral("1234.5678"), QStringLiteral("12.5")};

// The purchase query with another column of RKD_MX in the place of SL.
QStringList purchaseSqlWithQuantity(const QString &column)
{
    QStringList sql = purchaseSql();
    sql[0].replace(QStringLiteral("M.SL"), QStringLiteral("M.%1 SL").arg(column));
    return sql;
}

} // namespace

class TestAccessDecimal : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    QString mdb;
    TFormDM dataModule;

    // Opens the file as the program does: the copy holds what the selects
    // read.
    void open(const QStringList &sql)
    {
        FormDM->MainConnection.close();
        FormDM->MainConnection.setAccessQueries({sql.join(u' ')});
        FormDM->MainConnection.open(accessString(mdb));
    }

    static void run(RecordQuery &query, const QStringList &sql)
    {
        const QDate from(2024, 1, 1), to(2024, 2, 29);
        runRecordQuery(query, sql, &from, &to);
    }

private slots:
    void initTestCase()
    {
        if (!QFileInfo(builtAccessReader()).isExecutable())
            QSKIP("tavrel-mdb-reader was not built (libmdb missing)");
        setAccessReaderProgram(builtAccessReader());
        QVERIFY(dir.isValid());
        mdb = sourcePath(QStringLiteral("tests/fixtures/access/decimal.mdb"));
        QVERIFY2(QFileInfo::exists(mdb), qPrintable(mdb));
        useTestRegionalSettings();
    }

    void cleanup() { FormDM->MainConnection.close(); }

    // The copy that the reader writes: the declared types carry precision
    // and scale the right way round, and every value is the exact text,
    // never a double.
    void readerCopiesExactText()
    {
        const QString copy = dir.filePath(QStringLiteral("copy.sqlite"));
        importAccessFile(mdb, copy);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("copy"));
            db.setDatabaseName(copy);
            QVERIFY(db.open());
            QSqlQuery q(db);

            QStringList types;
            QVERIFY(q.exec(QStringLiteral("select name, type from pragma_table_info('RKD_MX') "
                                          "where name in ('SL', 'CUR', 'D28', 'D18', 'D9') order by cid")));
            while (q.next())
                types << q.value(0).toString() + u' ' + q.value(1).toString();
            QCOMPARE(types,
                     (QStringList{"SL DECIMAL BLOB(18,4)", "CUR CURRENCY BLOB", "D28 DECIMAL BLOB(28,0)",
                                  "D18 DECIMAL BLOB(18,2)", "D9 DECIMAL BLOB(9,0)"}));

            // Each cell as "value:storage class".
            const QString cell = QStringLiteral("ifnull(%1, '') || ':' || typeof(%1)");
            QStringList rows;
            QVERIFY(q.exec(
                QStringLiteral("select ID || ' ' || %1 || ' ' || %2 || ' ' || %3 || ' ' || %4 || ' ' "
                               "|| %5 from RKD_MX where ID like 'EXTREME-%' order by XH")
                    .arg(cell.arg("SL"), cell.arg("CUR"), cell.arg("D28"), cell.arg("D18"), cell.arg("D9"))));
            while (q.next())
                rows << q.value(0).toString();
            QCOMPARE(rows, (QStringList{
                               "EXTREME-MAX 99999999999999.9999:text 922337203685477.5807:text "
                               "9999999999999999999999999999:text 9999999999999999.99:text 999999999:text",
                               "EXTREME-MIN -99999999999999.9999:text -922337203685477.5808:text "
                               "-9999999999999999999999999999:text -9999999999999999.99:text -999999999:text",
                               "EXTREME-ZERO 0.0000:text 0.0000:text 0:text 0.00:text 0:text",
                               "EXTREME-SMALL 0.0001:text -0.0001:text 1:text -0.01:text -1:text",
                               "EXTREME-NULL :null :null :null :null :null",
                           }));

            // The template's quantities, Currency there, as Decimal(18,4).
            QVERIFY(q.exec(QStringLiteral("select group_concat(SL, ' ') from (select SL from RKD_MX "
                                          "order by rowid limit 9)")));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toString(), QStringLiteral("100.0000 12.5000 0.0000 36.0000 240.0000 60.0000 "
                                                           "-2.5000 48.0000 12.5000"));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("copy"));
    }

    // A Numeric value is 17 bytes. A column whose definition says fewer is
    // a damaged file: its values would take bytes of the next column.
    void shortNumericColumnIsDamaged()
    {
        QFile in(mdb);
        QVERIFY(in.open(QIODevice::ReadOnly));
        QByteArray bytes = in.readAll();
        // RKD_MX's definition is page 36; SL is its ninth column, the
        // descriptors are 25 bytes from offset 63, the size at 23.
        const qsizetype size = 36 * 4096 + 63 + 8 * 25 + 23;
        QCOMPARE(int(bytes.at(size)), 17);
        bytes[size] = 16;
        const QString damaged = dir.filePath(QStringLiteral("short.mdb"));
        QFile out(damaged);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(bytes), bytes.size());
        out.close();
        try {
            importAccessFile(damaged, dir.filePath(QStringLiteral("short.sqlite")));
            QFAIL("read without an error");
        } catch (const AppError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("数据表 RKD_MX 的定义已损坏（第 9 列的长度 16）")),
                     qPrintable(e.message()));
        }
    }

    // The purchase query holds the Decimal(18,4) quantities exactly, and the
    // report carries them as the query holds them.
    void purchaseReportKeepsQuantities()
    {
        open(purchaseSql());
        RecordQuery cgjl(QStringLiteral("SQL_CGJL"), purchaseFields());
        run(cgjl, purchaseSql());
        QStringList quantities;
        for (int row = 0; row < cgjl.rowCount(); ++row)
            quantities << cgjl.fieldByName("SL").decimal(row).toPlainText();
        QCOMPARE(quantities, SelectedQuantities);

        const QString path =
            exportPurchaseReport(cgjl, dir.path(), QDate(2024, 1, 1), QDate(2024, 2, 29), QDate(2024, 3, 1));
        ParsedReport report;
        QString error;
        // Well-formed to Qt's parser, and to xmllint where it is installed
        // (not on Windows).
#ifdef _WIN32
        QVERIFY2(readReport(path, report, error), qPrintable(error));
#else
        QVERIFY2(readCheckedReport(path, report, error), qPrintable(error));
#endif
        QVERIFY2(reportMatchesQuery(report, cgjl, error), qPrintable(error));
        int qty = -1;
        for (int i = 0; i < int(reportFields().size()); ++i)
            if (reportFields()[std::size_t(i)].name == QLatin1String("qty"))
                qty = i;
        QVERIFY(qty >= 0);
        QStringList reported;
        for (const QStringList &values : report.values)
            reported << values.at(qty);
        QStringList expected;
        for (const QString &q : SelectedQuantities)
            expected << QString(q).replace(u'.', regionalSettings().decimalSeparator);
        QCOMPARE(reported, expected);
    }

    // The quantity field takes the Access column as it takes the same type
    // from SQL Server: a Decimal without places and of fewer than 10 digits
    // counts as an integer and is refused.
    void quantityTypeCheck_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("error");
        const QString mismatch =
            QStringLiteral("SQL_CGJL: Type mismatch for field 'SL', expecting: Decimal actual: Integer");
        QTest::newRow("Decimal(18,4)") << "SL" << QString();
        QTest::newRow("Decimal(18,2)") << "D18" << QString();
        QTest::newRow("Decimal(28,0)") << "D28" << QString();
        QTest::newRow("Currency") << "CUR" << QString();
        QTest::newRow("Decimal(9,0)") << "D9" << mismatch;
        QTest::newRow("Long Integer") << "XH" << mismatch;
    }
    void quantityTypeCheck()
    {
        QFETCH(QString, column);
        QFETCH(QString, error);
        const QStringList sql = purchaseSqlWithQuantity(column);
        open(sql);
        RecordQuery cgjl(QStringLiteral("SQL_CGJL"), purchaseFields());
        try {
            run(cgjl, sql);
            QVERIFY2(error.isEmpty(), "opened");
            QCOMPARE(cgjl.rowCount(), SelectedQuantities.size());
        } catch (const AppError &e) {
            QCOMPARE(e.message(), error);
            QVERIFY(!cgjl.isOpen());
        }
    }

    // Currency's extremes fill a quantity exactly; a Decimal beyond what a
    // quantity holds is refused with its value, never rounded.
    void extremesInQuantity_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Currency max") << "CUR"
                                      << "EXTREME-MAX"
                                      << "922337203685477.5807";
        QTest::newRow("Currency min") << "CUR"
                                      << "EXTREME-MIN"
                                      << "-922337203685477.5808";
        QTest::newRow("Decimal(18,2) places") << "D18"
                                              << "EXTREME-SMALL"
                                              << "-0.01";
        QTest::newRow("Decimal(18,2) max")
            << "D18"
            << "EXTREME-MAX"
            << "SQL_CGJL: '9999999999999999.99' is not a valid value for field 'SL'";
        QTest::newRow("Decimal(28,0) min")
            << "D28"
            << "EXTREME-MIN"
            << "SQL_CGJL: '-9999999999999999999999999999' is not a valid value for field 'SL'";
    }
    void extremesInQuantity()
    {
        QFETCH(QString, column);
        QFETCH(QString, id);
        QFETCH(QString, expected);
        const QStringList sql{QStringLiteral("select M.%1 SL from RKD_MX M where M.ID='%2'").arg(column, id)};
        open(sql);
        std::vector<FieldDef> quantity;
        for (const FieldDef &f : purchaseFields())
            if (f.name == QLatin1String("SL"))
                quantity.push_back(f);
        RecordQuery q(QStringLiteral("SQL_CGJL"), quantity);
        try {
            runRecordQuery(q, sql);
            QCOMPARE(q.rowCount(), 1);
            QCOMPARE(q.field(0).decimal(0).toPlainText(), expected);
        } catch (const AppError &e) {
            QCOMPARE(e.message(), expected);
        }
    }
};

QTEST_GUILESS_MAIN(TestAccessDecimal)
#include "tst_accessdecimal.moc"
