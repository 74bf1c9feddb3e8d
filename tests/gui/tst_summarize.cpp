/*
 * Drives the real main window, TFormMain, over small SQLite business databases built by
 * makeBusinessDb. Settings go to a Tavrel.ini in a temporary program folder, and the form's clock
 * is pinned to 15 January 2024. Each test writes the ini with useDatabase, builds a TFormDM before
 * the TFormMain, sets the two date pickers and clicks btSUM. It then checks the three queries
 * SQL_CGJL, SQL_XSJL and SQL_KCJL, the grids bound to them and the messages caught by
 * MessageRecorder. Tests switch databases between two clicks on one form and expect the new file
 * to be used, so the settings are read on each summarize.
 */
#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>

#include "MainForm.h"
#include "core/database/DMForm.h"
#include "core/settings/ProgramFolder.h"
#include "core/settings/Settings.h"
#include "support/RecordFixture.h"
#include "support/TestSupport.h"

namespace
{

// Header text of every column of the grid's model, in column order, for comparing whole title rows
// at once.
QStringList titles(const QTableView *grid)
{
    QStringList out;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        out << grid->model()->headerData(c, Qt::Horizontal).toString();
    return out;
}

// Text of the named field in every row of the query, in row order, read through fieldByName rather
// than through a grid.
QStringList column(const RecordQuery *q, const char *field)
{
    QStringList out;
    for (int r = 0; r < q->rowCount(); ++r)
        out << q->fieldByName(field).text(r);
    return out;
}

} // namespace

// The summarize command, the grids and the period box on a real window over
// small SQLite business databases.
class TestSummarize : public QObject
{
    Q_OBJECT
    QTemporaryDir folder;
    // Path of the one good database, made in initTestCase and shared by every test; the
    // failing-query rows build their own bad-*.db files instead.
    QString good;

    // Points the settings at an Access-kind database file.
    void useDatabase(const QString &path)
    {
        // The ini lives in the folder given to setProgramFolder, and Truncate drops the previous
        // content, so only the last path written counts.
        QFile ini(folder.filePath(QStringLiteral("Tavrel.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write("[SRC]\r\nDBType=1\r\nDatabase_b=" + path.toLocal8Bit() + "\r\n");
    }

    // No check on order: a start after the end is allowed and tested in
    // secondSummarizeShowsSecondResult.
    static void setRange(TFormMain &form, QDate from, QDate to)
    {
        form.DateTimePicker1->setDate(from);
        form.DateTimePicker2->setDate(to);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(folder.isValid());
        setProgramFolder(folder.path());
        useTestRegionalSettings();
        // Period presets are worked out from this date; for example "this year" then gives
        // 2024-01-01 to 2024-01-15.
        TFormMain::setClock([] { return QDate(2024, 1, 15); });
        good = folder.filePath(QStringLiteral("good.db"));
        makeBusinessDb(good);
        openSettingsFile();
    }

    // Undoes the clock and the program folder so nothing set here outlives the suite.
    void cleanupTestCase()
    {
        TFormMain::setClock({});
        setProgramFolder({});
    }

    void gridsShowColumnsTitlesAndFormats()
    {
        MessageRecorder messages;
        useDatabase(good);
        TFormDM dm;
        TFormMain form;
        QCOMPARE(form.DBGridEh1->model(), form.DS_CGJL);
        QCOMPARE(form.DBGridEh2->model(), form.DS_XSJL);
        QCOMPARE(form.DBGridEh3->model(), form.DS_KCJL);
        // Building the form runs no query; the grids start empty.
        QCOMPARE(form.DS_CGJL->rowCount(), 0);

        setRange(form, QDate(2024, 1, 1), QDate(2024, 1, 31));
        form.btSUM->click();
        QVERIFY(messages.all().empty());
        // A successful run shows no message and leaves no busy cursor behind.
        QVERIFY(!QApplication::overrideCursor());

        QCOMPARE(titles(form.DBGridEh1),
                 QStringList({"单据编号", "供货商", "药品名称", "规格", "剂型", "批准文号", "生产厂家(产地)",
                              "单位", "数量", "生产批号", "有效期"}));
        QCOMPARE(titles(form.DBGridEh2),
                 QStringList({"单据编号", "客户", "药品名称", "规格", "剂型", "批准文号", "生产厂家(产地)",
                              "单位", "数量", "生产批号", "有效期"}));
        QCOMPARE(titles(form.DBGridEh3),
                 QStringList({"药品名称", "规格", "剂型", "批准文号", "生产厂家(产地)", "单位", "数量",
                              "生产批号", "有效期", "供货商", "入库日期"}));
        // Stored widths of DBGridEh1's eleven columns; -1 marks a column with none, whose width is
        // checked below against the field's display width.
        const QList<int> stored = {-1, 120, 120, 89, 89, 89, 120, -1, 61, 79, -1};
        for (int c = 0; c < stored.size(); ++c)
            if (stored[c] > 0)
                QCOMPARE(form.DBGridEh1->columnWidth(c), stored[c]);
        // Without a stored width: the field's display width in digits.
        const int digit = form.DBGridEh1->fontMetrics().horizontalAdvance(QLatin1Char('0'));
        QVERIFY(form.DBGridEh1->columnWidth(0) >= 16 * digit);
        QVERIFY(form.DBGridEh1->columnWidth(10) >= 10 * digit);
        // Column 6 of the stock grid is its quantity column, and it gets the same stored 61 as the
        // quantity column of DBGridEh1, index 8 there.
        QCOMPARE(form.DBGridEh3->columnWidth(6), 61);

        QAbstractItemModel *m = form.DBGridEh1->model();
        QCOMPARE(m->rowCount(), 5); // R006, at 08:00 on the end day, too
        // Quantity at column 8 is shown with two decimals, expiry at column 10 as a year-month-day
        // date.
        QCOMPARE(m->data(m->index(1, 8)).toString(), QStringLiteral("12.50"));
        QCOMPARE(m->data(m->index(1, 10)).toString(), QStringLiteral("2026-06-30"));
        QCOMPARE(m->data(m->index(0, 8)).toString(), QString()); // NULL quantity
        // Twenty-five characters of one kind come through whole, not cut.
        QCOMPARE(m->data(m->index(2, 1)).toString(), QString(25, QChar(0x4E2D)));
        // After a run the first row is current and the grid cannot be edited, neither from the
        // view nor through the model's flags.
        QCOMPARE(form.DBGridEh1->currentIndex().row(), 0);
        QCOMPARE(form.DBGridEh1->editTriggers(), QAbstractItemView::NoEditTriggers);
        QVERIFY(!(m->flags(m->index(0, 0)) & Qt::ItemIsEditable));
        // Stock does not depend on the period: three rows here and in every later run.
        QCOMPARE(form.DS_KCJL->rowCount(), 3);

        // The grid follows a walk only once controls are enabled again.
        form.DBGridEh1->setCurrentIndex(m->index(2, 0));
        // Picking a grid row moves the query's current row with it.
        QCOMPARE(form.SQL_CGJL->currentRow(), 2);
        form.SQL_CGJL->disableControls();
        for (form.SQL_CGJL->first(); !form.SQL_CGJL->eof(); form.SQL_CGJL->next())
            QCOMPARE(form.DBGridEh1->currentIndex().row(), 2);
        form.SQL_CGJL->first();
        form.SQL_CGJL->enableControls();
        // On enableControls the grid jumps to row 0, where first() left the query, after staying
        // on row 2 through the whole walk.
        QCOMPARE(form.DBGridEh1->currentIndex().row(), 0);

        form.close();
        // Closing the form closes all three queries and the data module's connection.
        QVERIFY(!form.SQL_CGJL->isOpen() && !form.SQL_XSJL->isOpen() && !form.SQL_KCJL->isOpen());
        QVERIFY(!dm.MainConnection.connected());
    }

    // A second click replaces the first result: five purchase rows for the month, then only R002
    // for 10 January, no sales that day, and still three stock rows.
    void secondSummarizeShowsSecondResult()
    {
        MessageRecorder messages;
        useDatabase(good);
        TFormDM dm;
        TFormMain form;
        setRange(form, QDate(2024, 1, 1), QDate(2024, 1, 31));
        form.btSUM->click();
        QCOMPARE(form.DBGridEh1->model()->rowCount(), 5);
        setRange(form, QDate(2024, 1, 10), QDate(2024, 1, 10));
        form.btSUM->click();
        QCOMPARE(column(form.SQL_CGJL, "ID"), QStringList({"R002"}));
        QCOMPARE(form.DBGridEh1->model()->rowCount(), 1);
        QCOMPARE(form.DBGridEh2->model()->rowCount(), 0);
        QCOMPARE(form.DBGridEh3->model()->rowCount(), 3);
        // Start after end: no purchases or sales, stock as always.
        setRange(form, QDate(2024, 1, 31), QDate(2024, 1, 1));
        form.btSUM->click();
        QCOMPARE(form.SQL_CGJL->rowCount(), 0);
        QCOMPARE(form.SQL_XSJL->rowCount(), 0);
        QCOMPARE(form.SQL_KCJL->rowCount(), 3);
        QVERIFY(messages.all().empty());
    }

    // Each row breaks exactly one query. typeOverride turns a column's type into integer, extra is
    // an SQL statement run on the new database, and failing names the query expected to fail.
    void failingQueryStopsTheCommand_data()
    {
        QTest::addColumn<QString>("typeOverride");
        QTest::addColumn<QString>("extra");
        QTest::addColumn<QString>("failing");
        QTest::newRow("unreadable expiry date in purchases")
            << QString() << "update RKD_MX set YXQZ='31.12.2026' where ID='R002'"
            << "SQL_CGJL";
        QTest::newRow("integer sales quantity") << "XSD_MX.SL" << QString() << "SQL_XSJL";
        QTest::newRow("missing stock table") << QString() << "drop table KC_KCDTB"
                                             << "SQL_KCJL";
    }
    void failingQueryStopsTheCommand()
    {
        QFETCH(QString, typeOverride);
        QFETCH(QString, extra);
        QFETCH(QString, failing);
        // Each row gets its own file, removed first so that a database left from an earlier run is
        // not reused.
        const QString bad = folder.filePath(QStringLiteral("bad-%1.db").arg(failing));
        QFile::remove(bad);
        QHash<QString, QString> types;
        if (!typeOverride.isEmpty())
            types.insert(typeOverride, QStringLiteral("integer"));
        makeBusinessDb(bad, types, extra.isEmpty() ? QStringList() : QStringList{extra});

        MessageRecorder messages;
        TFormDM dm;
        TFormMain form;
        // A first run on the good database over the first week.
        useDatabase(good);
        setRange(form, QDate(2024, 1, 1), QDate(2024, 1, 7));
        // The first run succeeds, so the failing run has earlier results to clear: R001 twice in
        // purchases and S001 in sales.
        form.btSUM->click();
        QCOMPARE(column(form.SQL_CGJL, "ID"), QStringList({"R001", "R001"}));
        QCOMPARE(column(form.SQL_XSJL, "ID"), QStringList({"S001"}));

        // The second run, over the whole month, fails at one query.
        useDatabase(bad);
        setRange(form, QDate(2024, 1, 1), QDate(2024, 1, 31));
        form.btSUM->click();
        QVERIFY(!QApplication::overrideCursor());
        // Exactly one error box, with caption Meridane and the error icon. Its text starts with
        // the failing query's name and ": ", except for SQL_KCJL, whose text is not checked.
        QCOMPARE(messages.all().size(), std::size_t(1));
        const RecordedMessage &shown = messages.all().front();
        QCOMPARE(shown.caption, QStringLiteral("Meridane"));
        QCOMPARE(shown.flags, mb::IconError);
        QVERIFY2(shown.text.startsWith(failing + QStringLiteral(": ")) || failing == "SQL_KCJL",
                 qPrintable(shown.text));

        const QList<RecordQuery *> queries = {form.SQL_CGJL, form.SQL_XSJL, form.SQL_KCJL};
        const QStringList names = {"SQL_CGJL", "SQL_XSJL", "SQL_KCJL"};
        // The queries run in the order CGJL, XSJL, KCJL and stop at the first failure. For failing
        // SQL_XSJL, at is 1: SQL_CGJL stays open with rows, and SQL_XSJL and SQL_KCJL are closed
        // and empty.
        const qsizetype at = names.indexOf(failing);
        for (qsizetype i = 0; i < queries.size(); ++i) {
            if (i < at)
                QVERIFY2(queries[i]->isOpen() && queries[i]->rowCount() != 0, qPrintable(names[i]));
            else // the failing query, and the later ones that did not run
                QVERIFY2(!queries[i]->isOpen() && queries[i]->rowCount() == 0, qPrintable(names[i]));
        }
        // When sales fail, purchases hold the whole month's five rows, not the first week's two.
        if (at == 1)
            QCOMPARE(column(form.SQL_CGJL, "ID"), QStringList({"R001", "R001", "R002", "R005", "R006"}));
        // The grid keeps following the query's row count after a failure too.
        QCOMPARE(form.DBGridEh1->model()->rowCount(), form.SQL_CGJL->rowCount());
    }

    // A missing database file gives one message and opens no query, and the rows of the run before
    // are gone.
    void connectionFailureRunsNoQuery()
    {
        MessageRecorder messages;
        TFormDM dm;
        TFormMain form;
        useDatabase(good);
        setRange(form, QDate(2024, 1, 1), QDate(2024, 1, 31));
        form.btSUM->click();
        useDatabase(folder.filePath(QStringLiteral("missing.db")));
        setRange(form, QDate(2024, 1, 10), QDate(2024, 1, 10));
        form.btSUM->click();
        QCOMPARE(messages.all().size(), std::size_t(1));
        QCOMPARE(messages.all().front().text, QStringLiteral("数据库文件不存在！"));
        // The earlier run's rows are gone with its connection.
        for (const RecordQuery *query : {form.SQL_CGJL, form.SQL_XSJL, form.SQL_KCJL})
            QVERIFY(!query->isOpen() && query->rowCount() == 0);
        QCOMPARE(form.DBGridEh1->model()->rowCount(), 0);
        QVERIFY(!QApplication::overrideCursor());
    }

    // The prompt item leaves the dates as the test set them. The other items work from the pinned
    // 15 January 2024: days 1 to 10, all of December 2023, or 1 January to 15 January.
    void periodBoxSetsTheDates_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QDate>("start");
        QTest::addColumn<QDate>("end");
        QTest::newRow("prompt") << "时段选择" << QDate(2023, 6, 1) << QDate(2023, 6, 2);
        QTest::newRow("first ten days") << "上旬" << QDate(2024, 1, 1) << QDate(2024, 1, 10);
        QTest::newRow("last month") << "上月" << QDate(2023, 12, 1) << QDate(2023, 12, 31);
        QTest::newRow("this year") << "本年" << QDate(2024, 1, 1) << QDate(2024, 1, 15);
    }
    void periodBoxSetsTheDates()
    {
        QFETCH(QString, item);
        QFETCH(QDate, start);
        QFETCH(QDate, end);
        MessageRecorder messages;
        useDatabase(good);
        TFormDM dm;
        TFormMain form;
        // One run first, so that a later change in the row count would show that choosing a period
        // had summarized again.
        form.btSUM->click();
        const int rows = form.SQL_CGJL->rowCount();
        setRange(form, QDate(2023, 6, 1), QDate(2023, 6, 2));
        form.ComboBox_sd->setCurrentIndex(form.ComboBox_sd->findText(item));
        // setCurrentIndex alone does not emit activated, which Qt sends only for a user's choice,
        // so the test emits it itself.
        emit form.ComboBox_sd->activated(form.ComboBox_sd->currentIndex());
        QCOMPARE(form.DateTimePicker1->date(), start);
        QCOMPARE(form.DateTimePicker2->date(), end);
        // No query runs.
        QCOMPARE(form.SQL_CGJL->rowCount(), rows);
        QVERIFY(messages.all().empty());
    }

    // A preset and 汇总 in the window take the preset's days whole: on
    // 31 January, 今天 shows the bills of that day at midnight and at 08:00.
    void presetThenSummarizeTakesWholeDays()
    {
        MessageRecorder messages;
        useDatabase(good);
        TFormDM dm;
        // 31 January for this test only; the scope guard puts back the suite's 15 January even
        // when a check returns early.
        TFormMain::setClock([] { return QDate(2024, 1, 31); });
        const auto restore = qScopeGuard([] { TFormMain::setClock([] { return QDate(2024, 1, 15); }); });
        TFormMain form;
        form.ComboBox_sd->setCurrentIndex(form.ComboBox_sd->findText(QStringLiteral("今天")));
        emit form.ComboBox_sd->activated(form.ComboBox_sd->currentIndex());
        form.btSUM->click();
        QVERIFY(messages.all().empty());
        // Both bills of 31 January come back, R006 at 08:00 included, so the end day counts up to
        // its end.
        QCOMPARE(column(form.SQL_CGJL, "ID"), QStringList({"R005", "R006"}));
    }
};

// A full QApplication, since the tests build real widgets.
QTEST_MAIN(TestSummarize)
#include "tst_summarize.moc"
