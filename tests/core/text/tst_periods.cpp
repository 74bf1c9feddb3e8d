/*
 * Checks presetPeriod, which turns a period menu item and today's date into a start date, an end
 * date and an endFirst flag. It also checks periodItems, the menu list. The rows probe month ends,
 * leap years, year boundaries and days before a range has begun. Unknown text, the leading prompt
 * item, text with a trailing blank and empty text give no period. Every item after the prompt must
 * give a period.
 */
#include <QTest>

#include "core/text/Periods.h"

class TestPeriods : public QObject
{
    Q_OBJECT
private slots:
    void presets_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QDate>("start");
        QTest::addColumn<QDate>("end");
        // Wraps newRow so each row reads as name, item text, today, start and end.
        const auto row = [](const char *name, const char *item, QDate today, QDate start, QDate end) {
            QTest::newRow(name) << QString::fromUtf8(item) << today << start << end;
        };
        const QDate d(2024, 5, 15);
        row("today", "今天", d, d, d);
        row("yesterday", "昨天", d, QDate(2024, 5, 14), QDate(2024, 5, 14));
        row("yesterday on 1 January", "昨天", QDate(2024, 1, 1), QDate(2023, 12, 31), QDate(2023, 12, 31));
        row("yesterday on 1 March leap", "昨天", QDate(2024, 3, 1), QDate(2024, 2, 29), QDate(2024, 2, 29));
        row("first ten days end on the 10th", "上旬", d, QDate(2024, 5, 1), QDate(2024, 5, 10));
        row("first ten days in February", "上旬", QDate(2023, 2, 28), QDate(2023, 2, 1), QDate(2023, 2, 10));
        // The ten-day items ignore where today falls in the month. The middle ten days run from
        // the 11th to the 20th even on the 31st, and the last days run from the 21st to month end
        // even before they arrive, as on 5 June.
        row("middle ten days", "中旬", QDate(2024, 5, 31), QDate(2024, 5, 11), QDate(2024, 5, 20));
        row("last days of a 31-day month", "下旬", d, QDate(2024, 5, 21), QDate(2024, 5, 31));
        row("last days of a 30-day month", "下旬", QDate(2024, 4, 30), QDate(2024, 4, 21),
            QDate(2024, 4, 30));
        row("last days still to come", "下旬", QDate(2024, 6, 5), QDate(2024, 6, 21), QDate(2024, 6, 30));
        row("last days February common", "下旬", QDate(2023, 2, 3), QDate(2023, 2, 21), QDate(2023, 2, 28));
        row("last days February leap", "下旬", QDate(2024, 2, 3), QDate(2024, 2, 21), QDate(2024, 2, 29));
        row("last days December", "下旬", QDate(2024, 12, 1), QDate(2024, 12, 21), QDate(2024, 12, 31));
        // This month and this year end at today, not at the end of the month or year.
        row("this month", "本月", d, QDate(2024, 5, 1), d);
        row("this month on the 1st", "本月", QDate(2024, 5, 1), QDate(2024, 5, 1), QDate(2024, 5, 1));
        row("last month", "上月", d, QDate(2024, 4, 1), QDate(2024, 4, 30));
        row("last month in January", "上月", QDate(2024, 1, 20), QDate(2023, 12, 1), QDate(2023, 12, 31));
        row("last month in March leap", "上月", QDate(2024, 3, 31), QDate(2024, 2, 1), QDate(2024, 2, 29));
        row("last month in March common", "上月", QDate(2023, 3, 1), QDate(2023, 2, 1), QDate(2023, 2, 28));
        row("this year", "本年", d, QDate(2024, 1, 1), d);
        row("this year on 1 January", "本年", QDate(2024, 1, 1), QDate(2024, 1, 1), QDate(2024, 1, 1));
    }
    void presets()
    {
        QFETCH(QString, item);
        QFETCH(QDate, today);
        QFETCH(QDate, start);
        QFETCH(QDate, end);
        const auto p = presetPeriod(item, today);
        QVERIFY(p);
        QCOMPARE(p->start, start);
        QCOMPARE(p->end, end);
        // Of all the items tested, only the last-month one sets endFirst.
        QCOMPARE(p->endFirst, item == QStringLiteral("上月"));
    }

    void promptAndUnknownTextsSetNothing()
    {
        QVERIFY(!presetPeriod(QStringLiteral("时段选择"), QDate(2024, 5, 15)));
        // Matching is exact, so a trailing blank gives no period.
        QVERIFY(!presetPeriod(QStringLiteral("今天 "), QDate(2024, 5, 15)));
        QVERIFY(!presetPeriod(QString(), QDate(2024, 5, 15)));
    }

    void everyItemButThePromptIsAPreset()
    {
        const QStringList items = periodItems();
        // The prompt plus the eight items exercised in presets.
        QCOMPARE(items.size(), 9);
        QCOMPARE(items.first(), QStringLiteral("时段选择"));
        for (qsizetype i = 1; i < items.size(); ++i)
            QVERIFY2(presetPeriod(items[i], QDate(2024, 5, 15)), qPrintable(items[i]));
    }
};

QTEST_GUILESS_MAIN(TestPeriods)
#include "tst_periods.moc"
