// Summarize on the Access fixtures, end to end: the settings point
// "Database_b" at the .mdb file, "汇总" connects through the mdbtools reader
// and the three grids' queries hold exactly the rows that the record rules
// select from the fixture's contents.md.
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "MainForm.h"
#include "core/DMForm.h"
#include "core/MdbImport.h"
#include "core/ProgramFolder.h"
#include "core/Settings.h"
#include "support/TestSupport.h"

namespace
{

QString fixture(const QString &name)
{
    return sourcePath(QStringLiteral("../shared/fixtures/access/") + name);
}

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
        if (!QFileInfo::exists(fixture(QStringLiteral("pharmacy.mdb"))))
            QSKIP("the Access fixtures (../shared/fixtures/access beside the repository) are missing");
        const QString reader = QStringLiteral(TAVREL_BINARY_DIR "/src/tavrel-mdb-reader");
        if (!QFileInfo(reader).isExecutable())
            QSKIP("tavrel-mdb-reader was not built (libmdb missing)");
        setAccessReaderProgram(reader);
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
    // Of the purchase headers only RK20240101001 counts: RK20240115002 is
    // "F", RK20240203003 has no SH, and RK20240229004 is dated 17:45:30 on
    // the end day, after the bound's midnight. Its line for YP0002 ("*") is
    // left out. Likewise the sales. Stock leaves out "*" drugs and the
    // unknown partner GYS888; the 60-byte name of GYS002 keeps 50 bytes.
    void summarizeFromJanuaryToFebruary()
    {
        QFETCH(QString, file);
        {
            IniSettings ini(folder_.filePath(QStringLiteral("Tavrel.ini")));
            ini.write(keys::SrcDBType, 1);
            ini.write(keys::SrcDatabaseB, fixture(file));
        }
        MessageRecorder recorder;
        TFormMain form;
        form.DateTimePicker1->setDate(QDate(2024, 1, 1));
        form.DateTimePicker2->setDate(QDate(2024, 2, 29));
        form.btSUMClick();
        if (!recorder.all().empty())
            QFAIL(qPrintable(recorder.all().front().text));
        QVERIFY(form.SQL_CGJL->isOpen() && form.SQL_XSJL->isOpen() && form.SQL_KCJL->isOpen());

        const QStringList lineFields = {"ID",   "RQ",   "DWMC", "YPMC", "YPGG", "JXMC",
                                        "PZWH", "SCCJ", "JLDW", "SL",   "SCPH", "YXQZ"};
        QCOMPARE(rowsOf(*form.SQL_CGJL, lineFields),
                 QStringList({"RK20240101001|2024-1-1|华康医药有限公司|阿莫西林胶囊|0.25g*24粒|胶囊剂|"
                              "国药准字H00000001|星河制药有限公司|盒|100|A240101|2026-12-31"}));
        QCOMPARE(rowsOf(*form.SQL_XSJL, QStringList(lineFields) << "DWBM"),
                 QStringList({"XS20240108001|2024-1-8|城东社区卫生服务中心|阿莫西林胶囊|0.25g*24粒|胶囊剂|"
                              "国药准字H00000001|星河制药有限公司|盒|12.5|A240101|2026-12-31|KH001"}));
        QCOMPARE(
            rowsOf(*form.SQL_KCJL,
                   {"YPMC", "YPGG", "JXMC", "PZWH", "SCCJ", "JLDW", "SL", "SCPH", "YXQZ", "DWMC", "RKRQ"}),
            QStringList({"阿莫西林胶囊|0.25g*24粒|胶囊剂|国药准字H00000001|星河制药有限公司|盒|84.5|A240101|"
                         "2026-12-31|华康医药有限公司|2024-1-1",
                         "维C&E<复合>\"金装\"咀嚼片|60片/瓶|片剂|国食健字G00000003|明湖保健品有限公司|瓶|0|"
                         "C240105|2025-7-4|江南省长河市第一人民医院药剂科联合采购中心华东医药|"
                         "2024-1-15 14:30:05",
                         "布洛芬缓释胶囊|0.3g*20粒|胶囊剂|国药准字H00000005|星河制药有限公司|盒|40|E240201|"
                         "2026-1-31|华康医药有限公司|2024-2-3 9:12:00"}));
    }
};

QTEST_MAIN(TestAccessSummarize)
#include "tst_accesssummarize.moc"
