// Summarize on the Access fixtures, end to end: the settings point
// "Database_b" at the .mdb file, "汇总" connects through the mdbtools reader
// and the three grids' queries hold exactly the rows that the record rules
// select from the fixture's contents.md.
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "MainForm.h"
#include "core/database/DMForm.h"
#include "core/database/MdbImport.h"
#include "core/settings/ProgramFolder.h"
#include "core/settings/Settings.h"
#include "support/AccessFixture.h"
#include "support/TestSupport.h"

namespace
{

// The rows of a query as text, one line per row: the named fields' plain
// texts joined with "|".
QStringList rowsOf(const RecordQuery &query, const QStringList &names)
{
    QStringList rows;
    for (int row = 0; row < query.rowCount(); ++row) {
        QStringList values;
        for (const QString &name : names)
            values << query.fieldByName(name).text(row);
        rows << values.join(QLatin1Char('|'));
    }
    return rows;
}

} // namespace

class TestAccessSummarize : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir folder_;
    TFormDM dataModule_;

private slots:
    void initTestCase()
    {
        if (const QString missing = accessFixtureMissing(); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        setAccessReaderProgram(builtAccessReader());
        QVERIFY(folder_.isValid());
        setProgramFolder(folder_.path());
        useTestRegionalSettings();
    }
    void cleanupTestCase()
    {
        setProgramFolder({});
        setAccessReaderProgram({});
    }

    void summarizeFromJanuaryToFebruary_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("no password") << "pharmacy.mdb";
        QTest::newRow("database password") << "pharmacy-password.mdb";
    }
    // The rows are those of support/AccessFixture.h.
    void summarizeFromJanuaryToFebruary()
    {
        QFETCH(QString, file);
        {
            IniSettings ini(folder_.filePath(QStringLiteral("Tavrel.ini")));
            ini.write(keys::SrcDBType, 1);
            ini.write(keys::SrcDatabaseB, accessFixture(file));
        }
        MessageRecorder recorder;
        TFormMain form;
        form.DateTimePicker1->setDate(QDate(2024, 1, 1));
        form.DateTimePicker2->setDate(QDate(2024, 2, 29));
        form.btSUMClick();
        if (!recorder.all().empty())
            QFAIL(qPrintable(recorder.all().front().text));
        QVERIFY(form.SQL_CGJL->isOpen() && form.SQL_XSJL->isOpen() && form.SQL_KCJL->isOpen());

        QCOMPARE(rowsOf(*form.SQL_CGJL, accessPurchaseRows().fields), plainRows(accessPurchaseRows()));
        QCOMPARE(rowsOf(*form.SQL_XSJL, accessSalesRows().fields), plainRows(accessSalesRows()));
        QCOMPARE(rowsOf(*form.SQL_KCJL, accessStockRows().fields), plainRows(accessStockRows()));
    }
};

QTEST_MAIN(TestAccessSummarize)
#include "tst_accesssummarize.moc"
